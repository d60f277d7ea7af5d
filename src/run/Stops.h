// The stops, for a run that cannot go on, and allocation that stops the run when memory runs
// out. Every stage may call them; they end the process.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "run/RunState.h"

namespace zantu {

// The program's name and version as the banner and the report's frame show it.
constexpr std::string_view ProgramName = "[ ZANTU ] v2.2";
// The banner line: the name, then the date and the maker's notice.
constexpr std::string_view ProgramNotice = "(01/06/94) FidoNet origin line statistics";

// The usage screen that StopWithError and help show, one line each; its last line sends the
// reader to the manual where it is installed.
const std::vector<std::string>& UsageLines();
// "  Please read ", manualPath, " for greater detail.", its words wrapped to fit 79 columns
// behind an indent of two blanks (a path wider than that stands alone on its line).
std::vector<std::string> ManualNoticeLines(std::string_view manualPath);

// The run whose tables the stops give back before the process ends.
void BeginRun(RunState& state);

// "ERROR: " with message, then the usage screen; ends with ExitFailure.
[[noreturn]] void StopWithError(std::string_view message);
// "Can't read " and the path of a base file that a read failed in, below the progress line
// (what was read before stands as it shows it); ends with ExitFailure.
[[noreturn]] void StopWithReadError(std::string_view path);
// "Not enough memory!" without a line end; ends with ExitFailure.
[[noreturn]] void StopOutOfMemory();
// Ends the run with code after giving back the run's tables (for the stages' own stops).
[[noreturn]] void EndRun(int code);

// A block of size bytes from the platform allocator; StopOutOfMemory when it yields nothing.
void* AllocateOrStop(std::size_t size);
// The block resized to size bytes, keeping its first bytes (a null block is allocated);
// StopOutOfMemory when the memory cannot be had.
void* ResizeOrStop(void* block, std::size_t size);

}  // namespace zantu
