/*
 * Puts a filter into the platform allocator that adds up the bytes granted and refuses a request
 * larger than what is left.
 */
#include "support/MemoryLimit.h"

#include <mutex>

#include "platform/system/System.h"

namespace zantu::testing {

namespace {

std::size_t Budget = 0;
std::size_t HandedOut = 0;
// The scans' threads allocate at once.
std::mutex Counting;

bool WithinBudget(std::size_t size) {
  std::lock_guard<std::mutex> counting(Counting);
  // HandedOut never exceeds Budget, so the subtraction cannot wrap; adding size could.
  if (size > Budget - HandedOut) return false;
  HandedOut += size;
  return true;
}

}  // namespace

void LimitMemory(std::size_t budget) {
  std::lock_guard<std::mutex> counting(Counting);
  Budget = budget;
  HandedOut = 0;
  SetAllocationFilter(WithinBudget);
}

void UnlimitMemory() { SetAllocationFilter(nullptr); }

}  // namespace zantu::testing
