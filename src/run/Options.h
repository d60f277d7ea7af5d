// The command line: every option, its checks and messages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/RunState.h"

namespace zantu {

// What the command line asks for. The help forms (--help, /? or -?, /H or -H in either case)
// and --version count only as the one word given; any other line is a run, its words parsed
// by ParseOptions.
enum class CommandLineRequest { Run, Help, Version };
CommandLineRequest RequestOf(const std::vector<std::string>& words);

// Allocates the tables, gives every setting its default, applies each word in turn (a report
// file is prepared as its option is read, and changes when the report is complete), then
// derives the Squish data path, checks and frames the title and shows the single-spacing
// notice. Returns only when every word was valid; otherwise ends the run through
// StopWithError or StopOutOfMemory.
void ParseOptions(RunState& state, const std::vector<std::string>& words);

// The custom title framed to width (40 with /N, 78 without): underscores to blanks, "( ",
// the title, " )" or "  )", and "=" on both sides; lengths in the columns the title takes
// (with /C, where a wide character takes two).
std::string FrameTitle(std::string_view title, int width, TextMeasure measure = TextMeasure::Bytes);

}  // namespace zantu
