#include "platform/system/System.h"

#include <time.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

namespace zantu {

namespace {

AllocationFilter Filter = nullptr;

bool Allowed(std::size_t size) { return Filter == nullptr || Filter(size); }

}  // namespace

void* AllocateBlock(std::size_t size) {
  if (!Allowed(size)) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* ResizeBlock(void* block, std::size_t size) {
  if (!Allowed(size)) return nullptr;
  return std::realloc(block, size == 0 ? 1 : size);
}

void ReleaseBlock(void* block) { std::free(block); }

void SetAllocationFilter(AllocationFilter allows) { Filter = allows; }

namespace {

constexpr int EndActionLimit = 4;
EndAction EndActions[EndActionLimit] = {};
int EndActionCount = 0;
ProcessEndHook EndHook = nullptr;

}  // namespace

void AddEndAction(EndAction action) {
  for (int at = 0; at < EndActionCount; ++at) {
    if (EndActions[at] == action) return;
  }
  // The program has a fixed few; one more would be lost without a sign.
  if (EndActionCount == EndActionLimit) std::abort();
  EndActions[EndActionCount++] = action;
}

void EndProcess(int code) {
  // An action that ends the process itself (a failed flush) must not run the others twice.
  static bool running = false;
  if (!running) {
    running = true;
    for (int at = EndActionCount - 1; at >= 0; --at) EndActions[at]();
  }
  running = false;
  if (EndHook != nullptr) EndHook(code);
  std::_Exit(code);
}

void SetProcessEndHook(ProcessEndHook hook) { EndHook = hook; }

ClockReading ReadClock() {
  // One reading for date and time: two could pair the old date with the new time at midnight.
  auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  std::time_t whole = static_cast<std::time_t>(seconds.count());
  auto fraction = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
  std::tm local{};
  local.tm_mday = 1;  // stays a valid date should the conversion fail
  localtime_r(&whole, &local);
  ClockReading reading;
  reading.Year = local.tm_year + 1900;
  reading.Month = local.tm_mon + 1;
  reading.Day = local.tm_mday;
  reading.Hour = local.tm_hour;
  reading.Minute = local.tm_min;
  reading.Second = local.tm_sec;
  reading.Hundredths = static_cast<int>(fraction.count() / 10);
  return reading;
}

}  // namespace zantu
