#include "platform/system/System.h"

#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>
#include <thread>
#include <vector>

namespace zantu {

namespace {

AllocationFilter Filter = nullptr;

bool Allowed(std::size_t size) { return Filter == nullptr || Filter(size); }

}  // namespace

void* AllocateBlock(std::size_t size) {
  if (!Allowed(size)) return nullptr;
  // aligned_alloc takes whole multiples of the alignment, at least one.
  if (size > SIZE_MAX - (ReadBufferAlignment - 1)) return nullptr;
  std::size_t rounded = (std::max<std::size_t>(size, 1) + ReadBufferAlignment - 1) /
                        ReadBufferAlignment * ReadBufferAlignment;
  return std::aligned_alloc(ReadBufferAlignment, rounded);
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

namespace {

// The files that must not outlive the process: the unfinished report and the lock file held.
// Read by the signal handler, so kept in plain storage and published through Armed last.
enum FileSlot { UnfinishedSlot, HeldLockSlot, FileSlotCount };
volatile sig_atomic_t Armed[FileSlotCount] = {};
int SlotDirectory[FileSlotCount] = {-1, -1};
char SlotName[FileSlotCount][NAME_MAX + 1] = {};

// Those that end a run from outside, and the one a write past the file size limit raises.
constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ};

// Async-signal-safe: unlinkat is, and nothing else is called.
void RemoveSlotFile(FileSlot slot) {
  if (Armed[slot] == 0) return;
  Armed[slot] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  ::unlinkat(SlotDirectory[slot], SlotName[slot], 0);
}

void RemoveFilesLeft() {
  RemoveSlotFile(UnfinishedSlot);
  RemoveSlotFile(HeldLockSlot);
}

extern "C" void EndBySignal(int signalNumber) {
  RemoveFilesLeft();
  struct sigaction usual {};
  usual.sa_handler = SIG_DFL;
  ::sigaction(signalNumber, &usual, nullptr);
  // Blocked while the handler runs: the signal ends the process as it returns, as if no
  // handler had been there.
  ::raise(signalNumber);
}

// Signals that are ignored (nohup, background jobs) stay so; only the usual action is replaced.
void CatchEndingSignals() {
  for (int signalNumber : EndingSignals) {
    struct sigaction previous {};
    if (::sigaction(signalNumber, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = EndBySignal;
    sigfillset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
  }
}

void ArmSlot(FileSlot slot, int directory, std::string_view name) {
  Armed[slot] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (directory < 0 || name.empty() || name.size() > NAME_MAX) return;
  CatchEndingSignals();
  SlotDirectory[slot] = directory;
  std::memcpy(SlotName[slot], name.data(), name.size());
  SlotName[slot][name.size()] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  Armed[slot] = 1;
}

void DisarmSlot(FileSlot slot) {
  Armed[slot] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

}  // namespace

void SetUnfinishedFile(int directory, std::string_view name) {
  ArmSlot(UnfinishedSlot, directory, name);
}

void ForgetUnfinishedFile() { DisarmSlot(UnfinishedSlot); }

void SetHeldLockFile(int directory, std::string_view name) {
  ArmSlot(HeldLockSlot, directory, name);
}

void ForgetHeldLockFile() { DisarmSlot(HeldLockSlot); }

void EndProcess(int code) {
  // An action that ends the process itself (a failed flush) must not run the others twice.
  static bool running = false;
  if (!running) {
    running = true;
    for (int at = EndActionCount - 1; at >= 0; --at) EndActions[at]();
  }
  running = false;
  RemoveFilesLeft();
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

unsigned ProcessorsAvailable() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return 1;
}

namespace {

// A new thread that starts on its creator's processor (home) moves to the index-th other
// processor it may run on, and may then run anywhere again. In a virtual machine whose idle
// processors look taken, the kernel leaves it there until the next balancing, milliseconds
// later: two threads share one processor while the other idles.
void StartOnProcessorOfItsOwn(unsigned index, int home) {
  cpu_set_t allowed;
  if (::sched_getcpu() != home || ::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  unsigned seen = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed) || cpu == home || ++seen != index) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    if (::sched_setaffinity(0, sizeof one, &one) == 0) {
      ::sched_setaffinity(0, sizeof allowed, &allowed);
    }
    return;
  }
}

}  // namespace

void RunOnThreads(unsigned count, const std::function<void(unsigned)>& work) {
  std::vector<std::thread> threads;
  int home = ::sched_getcpu();
  for (unsigned index = 1; index < count; ++index) {
    try {
      threads.emplace_back([&work, index, home] {
        StartOnProcessorOfItsOwn(index, home);
        work(index);
      });
    } catch (const std::system_error&) {
      break;  // the threads already started, and this one, share the work
    }
  }
  work(0);
  for (std::thread& thread : threads) thread.join();
}

}  // namespace zantu
