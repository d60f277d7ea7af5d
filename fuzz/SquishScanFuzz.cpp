// The Squish data scan on arbitrary bytes as the data file, checked against a model of the
// stream rules made straight from them: every origin line found, nothing else, with the cuts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/Paths.h"
#include "scan/Scan.h"

namespace zantu::fuzz {
namespace {

void StoreModelOrigin(std::vector<ModelEntry>& model, std::string_view text) {
  model.push_back({(" " + std::string(text)).substr(0, OriginTextCapacity), 1});
}

std::vector<ModelEntry> ModelSquishScan(std::string_view bytes, bool nodeNumbersOnly) {
  std::vector<ModelEntry> model;
  std::string line;
  for (unsigned char byte : bytes) {
    bool lineEnd = byte == 10 || byte == 13;
    if (!lineEnd && (byte < 32 || byte > 126)) continue;
    if (!lineEnd) {
      if (line.size() < 255) line += static_cast<char>(byte);
      continue;
    }
    std::string_view taken = line;
    if (!nodeNumbersOnly && taken.size() > 79) taken = taken.substr(0, 79);
    if (!taken.empty() && taken[0] == ' ') taken.remove_prefix(1);
    if (taken.substr(0, 10) == "# Origin: ") {
      taken.remove_prefix(10);
      StoreModelOrigin(model, taken);
    }
    if (taken.substr(0, 10) == "* Origin: ") {
      taken.remove_prefix(10);
      StoreModelOrigin(model, taken);
    }
    line.clear();
  }
  return model;
}

}  // namespace
}  // namespace zantu::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zantu::fuzz::PrepareHarness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zantu;
  using namespace zantu::fuzz;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool nodeNumbersOnly = size % 2 == 1;
  WriteSandboxFile("ECHO.SQD", bytes);
  int descriptors = OpenDescriptors();

  RunState state;
  AllocateTables(state);
  state.SquishMode = true;
  state.NodeNumbersOnly = nodeNumbersOnly;
  state.MsgPath = SandboxPath("echo");
  state.SquishDataPath = ExpandPath(state.MsgPath + ".SQD");
  int code = 0;
  bool returned = RunsThrough([&] { ScanSquishData(state); }, code);

  std::vector<ModelEntry> model = ModelSquishScan(bytes, nodeNumbersOnly);
  CheckTable(state, model, "the Squish scan differs from the model", bytes);
  Check(state.MsgCount == state.OriginCount, "MsgCount is not OriginCount", bytes);
  Check(returned == !model.empty(), "the scan stopped with origins found, or went on without",
        bytes);
  if (!returned) Check(code == ExitNoOrigins, "no origins found, but not exit code 1", bytes);
  ReleaseRun(state);
  Check(OpenDescriptors() == descriptors, "the scan left a descriptor open", bytes);
  return 0;
}
