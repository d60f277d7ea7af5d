#include "scan/Progress.h"

#include <string>
#include <string_view>

#include "platform/console/Console.h"
#include "text/Text.h"

namespace zantu {

namespace {

std::int64_t CursorRowNow() { return CurrentRow() + ScrolledRows(); }

// Where a row of the line stands now; below 1 once it has scrolled away.
int RowOnScreen(std::int64_t row) { return static_cast<int>(row - ScrolledRows()); }

// Writes head (all before the number's field, the field included) and Tail at the cursor;
// REQUIRES Tail, NumberColumn, TailColumn (the column after head) and NextDigitAt set.
void StartProgressLine(ProgressLine& line, std::string_view head) {
  line.FirstRow = CursorRowNow();
  WriteText(head);
  WriteText(line.Tail);
  line.LastRow = CursorRowNow();
}

}  // namespace

void ShowProgressNumber(ProgressLine& line, std::int64_t number) {
  while (number >= line.NextDigitAt) {
    line.NextDigitAt *= 10;
    ++line.TailColumn;
    if (RowOnScreen(line.FirstRow) < 1) continue;
    GoToPosition(line.TailColumn, RowOnScreen(line.FirstRow));
    WriteText(line.Tail);
    line.LastRow = CursorRowNow();
  }
  if (RowOnScreen(line.FirstRow) < 1) return;
  GoToPosition(line.NumberColumn, RowOnScreen(line.FirstRow));
  WriteText(IntegerField(number));
}

void EndProgressLine(const ProgressLine& line) {
  if (RowOnScreen(line.LastRow) >= 1) GoToPosition(1, RowOnScreen(line.LastRow));
}

void StartMessageProgress(ProgressLine& progress, std::int64_t total, std::string path) {
  progress.Tail = " of " + IntegerField(total) + " in " + path;
  progress.NumberColumn = 20;
  progress.TailColumn = 21;
  progress.NextDigitAt = 10;
  StartProgressLine(progress, "Processing message  ");
}

void StartOriginProgress(ProgressLine& progress, std::string path) {
  progress.Tail = " in " + path;
  progress.NumberColumn = 19;
  progress.TailColumn = 23;
  progress.NextDigitAt = 10000;
  StartProgressLine(progress, "Processing origin 0   ");
}

}  // namespace zantu
