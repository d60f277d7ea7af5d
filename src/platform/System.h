// The rest of the host: command line, clock, memory and process exit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zantu {

// The words of the command line: each argument split again at bytes 0 to 32, empty words
// dropped (no quoting, as on DOS).
std::vector<std::string> CommandLineWords(int argc, char** argv);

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

// A block of size bytes, or nullptr when it cannot be had; never ends the program itself.
void* AllocateBlock(std::size_t size);
void ReleaseBlock(void* block);
// Tells the host that bytes [from, to) of a block will all be written soon: where it can, it
// brings their pages in at once, which costs about half of faulting them in one by one on a
// virtual machine. Changes no byte; does nothing where the host cannot.
void PrepareBlock(void* block, std::size_t from, std::size_t to);
// A block for a table that grows as it fills, of size bytes, zero-filled. Growing keeps its
// bytes without copying them (the host moves its pages), so a table that doubles touches each
// page once. size is always what the block was last given; nullptr when the memory cannot be
// had, and the block is then as it was.
void* AllocateTableBlock(std::size_t size);
void* GrowTableBlock(void* block, std::size_t size, std::size_t newSize);
void ReleaseTableBlock(void* block, std::size_t size);
// Tunes the host's allocator for the program's large, short-lived blocks; called once at start.
void PrepareMemory();
// Test seam: the allocation after the next `allocationsToPass` ones yields nothing.
void FailAllocationAfter(int allocationsToPass);

// Flushes standard output and the screen, then ends the process with code.
[[noreturn]] void EndProcess(int code);

// Test seam, never set by the program itself: while a hook is set, EndProcess flushes and then
// calls it instead of ending the process, so that a harness can run a stage that stops and
// regain control (the hook throws or jumps back into the harness). Should the hook return,
// the process ends as usual. Pass nullptr to remove it.
using ProcessEndHook = void (*)(int code);
void SetProcessEndHook(ProcessEndHook hook);

}  // namespace zantu
