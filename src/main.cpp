// The driver: start-up, the banner, the stages in their fixed order, the end of the run.
#include <string>
#include <vector>

#include "platform/console/Console.h"
#include "platform/system/CommandLine.h"
#include "report/Report.h"
#include "run/Options.h"
#include "run/RunState.h"
#include "run/Stops.h"
#include "scan/Scan.h"
#include "tally/Tally.h"

namespace zantu {
namespace {

void ShowBanner() {
  WriteText(ProgramName);
  WriteText(" ");
  WriteLine(ProgramNotice);
}

[[noreturn]] void RunProgram(const std::vector<std::string>& words) {
  StartConsole();
  ClearWindow();
  GoToPosition(1, CurrentRow() + 1);
  ShowBanner();

  RunState state;
  BeginRun(state);
  ParseOptions(state, words);
  if (state.SquishMode) {
    ScanSquishData(state);
  } else {
    ListMessageFiles(state);
    ScanFidoMessages(state);
  }
  if (state.Descending) OrderByLatestOrigin(state);
  if (state.NodeNumbersOnly) ExtractNetNodes(state);
  SortOrigins(state, "Origin_Sort");
  MergeDuplicates(state);
  if (!state.SortByOrigin) SortOrigins(state, "Activity_Sort");
  bool reportWritten = WriteReport(state);
  bool complete = reportWritten && state.UnreadableFiles.empty();
  EndRun(complete ? ExitReportWritten : ExitFailure);
}

}  // namespace
}  // namespace zantu

int main(int argc, char** argv) { zantu::RunProgram(zantu::CommandLineWords(argc, argv)); }
