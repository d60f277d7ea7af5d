// The report: to a file or to the screen, and its timestamp.
#pragma once

#include <string>

#include "platform/System.h"
#include "run/RunState.h"

namespace zantu {

// Writes the report (file or screen) and "Finished!". Returns false when the report file
// could not be written in full (the user has been told).
bool WriteReport(RunState& state);

// "07 Mar 09:05:03" for the current time.
std::string ReportTimestamp();
std::string FormatTimestamp(const ClockReading& reading);

}  // namespace zantu
