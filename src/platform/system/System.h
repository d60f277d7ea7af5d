// The rest of the host: memory, process end, the clock, and interrupted system calls.
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string_view>

namespace zantu {

// Some processors (AMD's among them) copy a file's bytes into a buffer several times slower
// where the buffer lies 1 to 32 bytes further into a page than the bytes lie in theirs: the
// buffers that reads fill are aligned to this, and reads start at whole multiples of it where
// they can. Blocks from AllocateBlock are aligned to it, so that such buffers can live in them.
constexpr std::size_t ReadBufferAlignment = 64;

// A block of size bytes, aligned to ReadBufferAlignment, or nullptr when it cannot be had;
// never ends the program itself.
void* AllocateBlock(std::size_t size);
// The block resized to size bytes, keeping its first bytes; nullptr when it cannot be had, and
// the block is then as it was. A null block is allocated.
void* ResizeBlock(void* block, std::size_t size);
void ReleaseBlock(void* block);

// Test seam: while a filter is set, an allocation or resize of size bytes that it refuses
// yields nothing, as an exhausted host would. Pass nullptr to remove it.
using AllocationFilter = bool (*)(std::size_t size);
void SetAllocationFilter(AllocationFilter allows);

// Work that must be done however the process ends through EndProcess (the console's output
// flushed). Actions run latest first; one added twice runs once. Room for four: the program
// has one.
using EndAction = void (*)();
void AddEndAction(EndAction action);

// Runs the end actions, removes the unfinished file and the held lock file, then ends the
// process with code.
[[noreturn]] void EndProcess(int code);

// The one file that the process is writing and that must not outlive it unfinished: it is
// removed should the process end through EndProcess, or by SIGINT, SIGTERM, SIGHUP, SIGQUIT or
// SIGXFSZ, which then take their usual course (one that is ignored, as under nohup, stays so).
// name (a single component) lies in the directory open as directory. Set it before the file
// is created, so that no signal comes between; a later call takes its place.
void SetUnfinishedFile(int directory, std::string_view name);
// The file is finished (or gone): nothing is removed any more.
void ForgetUnfinishedFile();
// The same for the lock file whose lock the process holds (ReportLock.h): removed, like the
// unfinished file, should the process end while it holds the lock. Never set for a lock file
// the process does not hold, which another run may hold.
void SetHeldLockFile(int directory, std::string_view name);
void ForgetHeldLockFile();

// Test seam, never set by the program itself: while a hook is set, EndProcess runs the end
// actions and then calls it instead of ending the process, so that a harness can run a stage
// that stops and regain control (the hook throws or jumps back into the harness). Should the
// hook return, the process ends as usual. Pass nullptr to remove it.
using ProcessEndHook = void (*)(int code);
void SetProcessEndHook(ProcessEndHook hook);

// The number of processors this process may run on (at least 1).
unsigned ProcessorsAvailable();
// Runs work(0) to work(count - 1) at once: work(0) on the calling thread, the others on
// threads of their own, each moved off the calling thread's processor if it starts there (it
// may run anywhere afterwards); returns when all have returned. Where a thread cannot be started,
// its work is not done: work must be shared out as it goes (work(0) always runs).
void RunOnThreads(unsigned count, const std::function<void(unsigned)>& work);

// The local date and time, read as one instant.
struct ClockReading {
  int Year = 0;
  int Month = 0;  // 1 to 12
  int Day = 0;    // 1 to 31
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Hundredths = 0;
};
ClockReading ReadClock();

// Calls a system call again while it fails with EINTR (a signal arrived); its last result.
template <typename Call>
auto RetriedOnInterrupt(Call call) {
  auto result = call();
  while (result < 0 && errno == EINTR) result = call();
  return result;
}

}  // namespace zantu
