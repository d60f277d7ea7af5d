// Placeholder; replaced by the real scans.
#include "scan/Scan.h"

#include "platform/Console.h"
#include "run/Driver.h"

namespace zantu {

void ListMessageFiles(RunState&) {}
void ScanFidoMessages(RunState& state) {
  if (state.OriginCount < 1) {
    WriteLine("No Origin lines found!");
    EndRun(ExitNoOrigins);
  }
}
void ScanSquishData(RunState& state) { ScanFidoMessages(state); }

}  // namespace zantu
