#include "support/MemoryLimit.h"

#include "platform/system/System.h"

namespace zantu::testing {

namespace {

std::size_t Budget = 0;
std::size_t HandedOut = 0;

bool WithinBudget(std::size_t size) {
  if (size > Budget - HandedOut) return false;
  HandedOut += size;
  return true;
}

}  // namespace

void LimitMemory(std::size_t budget) {
  Budget = budget;
  HandedOut = 0;
  SetAllocationFilter(WithinBudget);
}

void UnlimitMemory() { SetAllocationFilter(nullptr); }

}  // namespace zantu::testing
