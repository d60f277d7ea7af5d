// The driver: start-up, help and the version, the banner, the stages in their fixed order,
// the end of the run.
#include <string>
#include <string_view>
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

// Help and the version come before the screen is cleared: asking for them leaves the
// terminal's contents in place.
[[noreturn]] void AnswerRequest(CommandLineRequest request) {
  ShowBanner();
  if (request == CommandLineRequest::Help) {
    WriteLine();
    for (std::string_view line : UsageLines()) WriteLine(line);
  }
  EndRun(ExitReportWritten);
}

[[noreturn]] void RunProgram(const std::vector<std::string>& words) {
  StartConsole();
  CommandLineRequest request = RequestOf(words);
  if (request != CommandLineRequest::Run) AnswerRequest(request);
  ClearWindow();
  GoToPosition(1, CurrentRow() + 1);
  ShowBanner();

  RunState state;
  BeginRun(state);
  ParseOptions(state, words);
  RefuseReportInBase(state);
  if (state.DecodeCharsets) ShowTextAsUtf8();
  if (state.SquishMode) {
    ScanSquishData(state);
  } else if (state.JamMode) {
    ScanJamBase(state);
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
  bool complete = reportWritten && state.UnreadableFiles.empty() && state.DamagedMessages == 0;
  EndRun(complete ? ExitReportWritten : ExitFailure);
}

}  // namespace
}  // namespace zantu

int main(int argc, char** argv) { zantu::RunProgram(zantu::CommandLineWords(argc, argv)); }
