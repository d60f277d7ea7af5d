/*
 * The error stops print their message and then go through EndRun, which gives back the tables of
 * the run registered with BeginRun and ends the process with the exit code. The allocation helpers
 * turn a null block into an out-of-memory stop, so their callers need no null check of their own.
 */
#include "run/Stops.h"

#include <string>

#include "platform/console/Console.h"
#include "platform/system/System.h"

namespace zantu {

namespace {

// Null until BeginRun; a stop before that ends the process without giving back any tables.
RunState* CurrentRun = nullptr;

constexpr std::string_view Usage[] = {
    "Zantu [/P<path>] [/F<-|+><file>] [/L<#>] [/T<title>] [/N] [/S<a|o><+|->] [/$]",
    "",
    "    /P   = Path to fido style (*.msg) messages",
    "    /F-  = Name of output file (overwrites)",
    "    /F+  = Name of output file (appends)",
    "    /T   = Text of custom title for output file",
    "    /N   = Extract Net/Node numbers only",
    "    /L#  = Line spacing for output file (# = 0 to 10)",
    "    /Sa+ = Sort by activity in ascending order",
    "    /Sa- = Sort by activity in descending order",
    "    /So+ = Sort by origin in ascending order",
    "    /So- = Sort by origin in descending order",
    "    /$   = SQUISH format message base",
    "    /J   = JAM format message base",
    "    /C   = Character set of messages without a CHRS kludge (CP866, UTF-8 ...)",
    "",
    "  Please read Zantu.Doc for greater detail.",
};

}  // namespace

std::span<const std::string_view> UsageLines() { return Usage; }

// Keeps only the address, so state must outlive any later stop.
void BeginRun(RunState& state) { CurrentRun = &state; }

// The tables go first, since nothing after EndProcess runs.
void EndRun(int code) {
  if (CurrentRun != nullptr) ReleaseTables(*CurrentRun);
  EndProcess(code);
}

void StopWithError(std::string_view message) {
  WriteLine();
  WriteLine();
  WriteText("ERROR: ");
  WriteLine(message);
  WriteLine();
  for (std::string_view line : UsageLines()) WriteLine(line);
  EndRun(ExitFailure);
}

void StopWithReadError(std::string_view path) {
  WriteLine();
  WriteLine();
  WriteLine("Can't read " + std::string(path));
  EndRun(ExitFailure);
}

void StopOutOfMemory() {
  WriteLine();
  WriteText("Not enough memory!");
  EndRun(ExitFailure);
}

// StopOutOfMemory never comes back, so a null block can't reach the return.
void* AllocateOrStop(std::size_t size) {
  void* block = AllocateBlock(size);
  if (block == nullptr) StopOutOfMemory();
  return block;
}

void* ResizeOrStop(void* block, std::size_t size) {
  void* resized = ResizeBlock(block, size);
  if (resized == nullptr) StopOutOfMemory();
  return resized;
}

}  // namespace zantu
