#include "ScanTestSupport.h"

#include <gtest/gtest.h>

#include "platform/console/Console.h"

namespace zantu::testing {

namespace {

struct ConsoleEnvironment : ::testing::Environment {
  void SetUp() override { StartConsole(); }
};

const ::testing::Environment* const Console =
    ::testing::AddGlobalTestEnvironment(new ConsoleEnvironment);

}  // namespace

TableState::TableState() { AllocateTables(State); }
TableState::~TableState() { ReleaseTables(State); }

std::vector<std::string> CollectedOrigins(const RunState& state) {
  std::vector<std::string> texts;
  for (std::int32_t k = 1; k <= state.OriginCount; ++k) {
    EXPECT_GE(state.OriginTable[k].Count, 1) << "entry " << k;
    for (std::int32_t copy = 0; copy < state.OriginTable[k].Count; ++copy) {
      texts.emplace_back(state.OriginTable[k].Text.View());
    }
  }
  EXPECT_EQ(std::int32_t(texts.size()), state.OriginsCollected);
  return texts;
}

}  // namespace zantu::testing
