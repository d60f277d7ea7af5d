/*
 * Runs the program from start-up to process end as one fixed chain of stages that share a single
 * RunState. RunProgram parses the options, gathers origins, sorts and merges them, writes the
 * report and turns the outcome into an exit code. The stops can be called from within a stage;
 * they write their message and go through EndRun, which frees the tables by way of CurrentRun and
 * ends the process.
 */
#include "run/Driver.h"

#include "platform/Console.h"
#include "platform/System.h"
#include "report/Report.h"
#include "run/Options.h"
#include "scan/Scan.h"
#include "tally/Tally.h"

namespace zantu {

namespace {

// The stops end the process from deep inside a stage; they reach the run's tables here.
RunState* CurrentRun = nullptr;

constexpr std::string_view UsageLines[] = {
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
    "",
    "  Please read Zantu.Doc for greater detail.",
};

}  // namespace

void ShowBanner() { WriteLine("[ ZANTU ] v2.2 (01/06/94) FidoNet origin line statistics"); }

// Before RunProgram has set CurrentRun there are no tables to free, hence the null check.
void EndRun(int code) {
  if (CurrentRun != nullptr) ReleaseTables(*CurrentRun);
  EndProcess(code);
}

// The message is written before EndRun frees the tables, so it may still refer to text held by the
// run.
void StopWithError(std::string_view message) {
  WriteLine();
  WriteLine();
  WriteText("ERROR: ");
  WriteLine(message);
  WriteLine();
  for (std::string_view line : UsageLines) WriteLine(line);
  EndRun(ExitFailure);
}

void StopOutOfMemory() {
  WriteLine();
  WriteText("Not enough memory!");
  EndRun(ExitFailure);
}

void RunProgram(const std::vector<std::string>& words) {
  StartConsole();
  ClearWindow();
  GoToPosition(1, CurrentRow() + 1);
  ShowBanner();

  RunState state;
  // Must come before ParseOptions, which allocates the tables and may itself stop the run.
  CurrentRun = &state;
  ParseOptions(state, words);
  if (!state.SquishMode) ListMessageFiles(state);
  if (state.SquishMode) {
    ScanSquishData(state);
  } else {
    ScanFidoMessages(state);
  }
  FinishCollecting(state);
  // Comes before sorting and merging, so that both work on what it leaves in the table.
  if (state.NodeNumbersOnly) ExtractNetNodes(state);
  SortOrigins(state, "Origin_Sort");
  MergeDuplicates(state);
  // The first sort and the merge happen in every run; this second sort follows the merge only when
  // origin order was not asked for.
  if (!state.SortByOrigin) SortOrigins(state, "Activity_Sort");
  bool reportWritten = WriteReport(state);
  // A report written in full still gives ExitFailure if some files could not be read.
  bool complete = reportWritten && state.UnreadableFiles.empty();
  EndRun(complete ? ExitReportWritten : ExitFailure);
}

}  // namespace zantu
