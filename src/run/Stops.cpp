/*
 * Ends a run that cannot go on, and builds the usage text shown with an error. The stops write
 * their message first and then go through EndRun, which gives back the tables of the run
 * registered with BeginRun and ends the process. The allocation wrappers turn a null block into
 * StopOutOfMemory, so their callers need no check of their own.
 */
#include "run/Stops.h"

#include <string>
#include <vector>

#include "platform/console/Console.h"
#include "platform/system/System.h"

namespace zantu {

namespace {

// Not owned: the state given to BeginRun must live until the process ends. Null before that call,
// when EndRun has no tables to release.
RunState* CurrentRun = nullptr;

// The widest line that an 80-column screen shows without moving the cursor to the next row.
constexpr std::size_t UsageWidth = 79;

// The classic synopsis line, then the options that came later, so that it lists them all.
constexpr std::string_view UsageHead[] = {
    "Zantu [/P<path>] [/F<-|+><file>] [/L<#>] [/T<title>] [/N] [/S<a|o><+|->] [/$]",
    "      [/J] [/C<set>]",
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
};

}  // namespace

std::vector<std::string> ManualNoticeLines(std::string_view manualPath) {
  std::vector<std::string> lines;
  const std::string words[] = {"Please", "read",    std::string(manualPath),
                               "for",    "greater", "detail."};
  // One blank here and the one put before each word make the indent of two.
  std::string line = " ";
  for (const std::string& word : words) {
    // Wraps before a word that would pass column 79: "  Please read" takes 13 columns, so a path
    // of 65 still fits (13 + 1 + 65) and one of 66 starts a new line.
    if (line.size() > 1 && line.size() + 1 + word.size() > UsageWidth) {
      lines.push_back(line);
      line = ' ';
    }
    line += " " + word;
  }
  lines.push_back(line);
  return lines;
}

const std::vector<std::string>& UsageLines() {
  // Built on the first call and kept, so the reference returned stays valid afterwards.
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> usage(std::begin(UsageHead), std::end(UsageHead));
    // Where the manual is installed: the build sets it from its install prefix.
    for (std::string& line : ManualNoticeLines(ZANTU_MANUAL_PATH)) usage.push_back(line);
    return usage;
  }();
  return lines;
}

void BeginRun(RunState& state) { CurrentRun = &state; }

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

void* AllocateOrStop(std::size_t size) {
  void* block = AllocateBlock(size);
  if (block == nullptr) StopOutOfMemory();
  return block;
}

// The block may move: callers must use the returned pointer in place of the old one.
void* ResizeOrStop(void* block, std::size_t size) {
  void* resized = ResizeBlock(block, size);
  if (resized == nullptr) StopOutOfMemory();
  return resized;
}

}  // namespace zantu
