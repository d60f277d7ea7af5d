// Placeholder; replaced by the real report.
#include "report/Report.h"

#include "platform/Console.h"

namespace zantu {

bool WriteReport(RunState&) {
  WriteLine("Finished!");
  return true;
}
std::string ReportTimestamp() { return FormatTimestamp(ReadClock()); }
std::string FormatTimestamp(const ClockReading&) { return std::string(); }

}  // namespace zantu
