// The program driver: start-up, the fixed sequence of stages, and the stops.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "run/RunState.h"

namespace zantu {

// Runs the whole program on the command line's words and ends the process.
[[noreturn]] void RunProgram(const std::vector<std::string>& words);

void ShowBanner();

// "ERROR: " with message, then the usage screen; ends with ExitFailure.
[[noreturn]] void StopWithError(std::string_view message);
// "Not enough memory!" without a line end; ends with ExitFailure.
[[noreturn]] void StopOutOfMemory();
// Ends the run with code after giving back the run's memory (for the stages' own stops).
[[noreturn]] void EndRun(int code);

}  // namespace zantu
