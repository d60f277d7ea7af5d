/*
 * Turns the origins gathered in RunState into the final report and sends it to the open report
 * file or to the console. WriteReport picks the target from ReportFileName; either writer then
 * sends a header, the entry lines in table order and a summary. The text comes from builders that
 * touch neither file nor screen, so both targets share one layout and differ where ReportForm or
 * the writer says so. NodeNumbersOnly switches between the 78 and 40 column layouts. The table,
 * its counts and the options must be complete before the call, because nothing here sorts or
 * counts messages.
 */
#include "report/Report.h"

#include <algorithm>

#include "platform/console/Console.h"
#include "platform/console/SafeText.h"
#include "platform/files/ReportFile.h"
#include "run/Stops.h"
#include "text/Text.h"

namespace zantu {

namespace {

constexpr std::string_view LineEnd = "\r\n";
constexpr int WideWidth = 78;
constexpr int NarrowWidth = 40;

int LayoutWidth(bool nodeLayout) { return nodeLayout ? NarrowWidth : WideWidth; }

// Pads a single digit with a zero, so 7 gives "07"; longer numbers pass through uncut.
std::string TwoDigits(int value) {
  std::string digits = IntegerField(value);
  return digits.size() == 1 ? "0" + digits : digits;
}

// A custom title was already framed to the layout's width by FrameTitle during option parsing, so
// it takes the rule's place as it stands.
std::string TitleRow(const RunState& state) {
  return state.CustomTitle ? std::string(state.TitleText.View()) : RuleRow(state.NodeNumbersOnly);
}

bool WriteFileReport(RunState& state) {
  GoToPosition(1, CurrentRow());
  ClearToEndOfRow();
  WriteText((state.AppendMode ? "Appending to " : "Writing ") + state.ReportFileName);
  FlushConsole();

  ReportWriter& file = state.ReportFile;
  bool written = WriteReportText(file, ReportHeader(state, ReportForm::File));
  std::string spacing = EntrySpacing(state);
  std::int32_t entryCounter = 0;
  // The origins' control bytes in the form standard output gives them when it is not a screen.
  OutputText form = state.DecodeCharsets ? OutputText::Utf8 : OutputText::Bytes;
  std::string line;
  // Entries sit at 1 to OriginCount, not from 0; the first failed write ends the loop.
  for (std::int32_t index = 1; written && index <= state.OriginCount; ++index) {
    const OriginEntry& entry = state.OriginTable[index];
    line.assign(spacing);
    AppendEntryLine(line, state, entry);
    // Only the entry's text can hold controls; the rest of the line is the program's own.
    if (HoldsControls(entry.Text.View(), form)) {
      // The spacing is kept out of the cleaning because its CR LF bytes are controls themselves;
      // the line end is added afterwards for the same reason.
      std::string safe = SafeText(std::string_view(line).substr(spacing.size()), form);
      line.resize(spacing.size());
      line += safe;
    }
    line += LineEnd;
    written = WriteReportText(file, line);
    ++entryCounter;
  }
  if (written) {
    // Sent only when every entry was written, so entryCounter equals OriginCount here.
    written = WriteReportText(
        file, ReportSummary(state, ReportForm::File, entryCounter, ReportTimestamp()));
  }
  // The file is closed even after a failed write, and the result counts: one that took every write
  // but fails to close is reported as not written.
  bool closed = CloseReportFile(file);

  GoToPosition(1, CurrentRow() + 2);
  if (!written || !closed) {
    WriteLine("Can't write " + state.ReportFileName);
    return false;
  }
  return true;
}

void WriteScreenReport(const RunState& state) {
  ClearWindow();
  WriteText(ReportHeader(state, ReportForm::Screen));
  // Entries scroll from row 6 down, so clearing the window between pages leaves the header rows
  // above it in view.
  SetWindow(1, 6, std::min(80, ScreenColumns()), std::min(25, ScreenRows()));
  ClearWindow();

  // Pages are for a reader at the screen; a file or a pipe takes the report whole.
  bool paged = HasScreen();
  bool skipped = false;  // q at a pause: straight to the summary
  std::int32_t entryCounter = 0;
  std::string line;
  for (std::int32_t index = 1; index <= state.OriginCount && !skipped; ++index) {
    ++entryCounter;
    line.clear();
    AppendEntryLine(line, state, state.OriginTable[index]);
    WriteLine(line);
    if (paged && PausesAfterEntry(entryCounter)) {
      WriteText(PauseText());
      skipped = SkipsToSummary(ReadKeyboardLine());
      ClearWindow();
    }
  }
  // With 23 entries the screen pauses after 15 and again here, as 8 remain on the page; with 22
  // the summary follows directly. ENTER leaves those entries above the summary, q clears them
  // first.
  if (paged && !skipped && PausesAfterLastEntry(entryCounter)) {
    WriteText(PauseText());
    if (SkipsToSummary(ReadKeyboardLine())) ClearWindow();
  }
  // The entries passed over by q are found all the same.
  WriteText(ReportSummary(state, ReportForm::Screen, state.OriginCount, ReportTimestamp()));
}

}  // namespace

bool WriteReport(RunState& state) {
  // A single blank is what ParseOptions stores while no report file has been named.
  bool toFile = state.ReportFileName != " ";
  if (state.OriginCount > 0) {
    if (toFile) {
      if (!WriteFileReport(state)) return false;
    } else {
      WriteScreenReport(state);
    }
  } else if (toFile && IsReportFileOpen(state.ReportFile)) {
    // Without origins no report is written, but the file opened during option parsing must still
    // be closed; "Finished!" follows all the same.
    CloseReportFile(state.ReportFile);
  }
  WriteLine("Finished!");
  return true;
}

// Both writers call this when they build the summary, so the time shown is that after the entries,
// pauses included, not the start of the report.
std::string ReportTimestamp() { return FormatTimestamp(ReadClock()); }

std::string FormatTimestamp(const ClockReading& reading) {
  static constexpr std::string_view MonthNames[] = {" Jan ", " Feb ", " Mar ", " Apr ",
                                                    " May ", " Jun ", " Jul ", " Aug ",
                                                    " Sep ", " Oct ", " Nov ", " Dec "};
  std::string_view month = reading.Month >= 1 && reading.Month <= 12 ? MonthNames[reading.Month - 1]
                                                                     : std::string_view(" ??? ");
  return TwoDigits(reading.Day) + std::string(month) + TwoDigits(reading.Hour) + ":" +
         TwoDigits(reading.Minute) + ":" + TwoDigits(reading.Second);
}

std::string FrameRow(bool nodeLayout) {
  // The sides fit a program name of 14 characters: 30 + 2 + 14 + 2 + 30 = 78, and 11 + 18 + 11 =
  // 40. A name of another length needs other sides to match RuleRow.
  std::string side(nodeLayout ? 11 : 30, '=');
  return side + "( " + std::string(ProgramName) + " )" + side;
}

std::string ColumnHeaderRow(bool nodeLayout, ReportForm form) {
  // 12 + 57 + 8 characters end ACTIVITY in column 77, above the "%" of an origin entry.
  if (!nodeLayout) return " ORIGIN LINE" + std::string(57, ' ') + "ACTIVITY";
  std::string row = " ORIGIN" + std::string(24, ' ') + "ACTIVITY";
  if (form == ReportForm::Screen) row += ' ';
  return row;
}

std::string RuleRow(bool nodeLayout) {
  return std::string(static_cast<std::size_t>(LayoutWidth(nodeLayout)), '=');
}

std::string ReportHeader(const RunState& state, ReportForm form) {
  bool nodeLayout = state.NodeNumbersOnly;
  std::string header(LineEnd);
  header += FrameRow(nodeLayout);
  header += LineEnd;
  header += ColumnHeaderRow(nodeLayout, form);
  header += LineEnd;
  header += TitleRow(state);
  if (form == ReportForm::File) {
    header += LineEnd;
    // With LineSpacing 1 or more the first entry brings its own empty lines, so only 0 needs one
    // here.
    if (state.LineSpacing == 0) header += LineEnd;
  } else {
    // A custom title has a line end of its own; the rule is ended by the first of the two.
    if (state.CustomTitle) header += LineEnd;
    header += LineEnd;
    header += LineEnd;
  }
  return header;
}

// The casts keep the fraction that integer division would drop: 1 of 8 gives 12.5. total must not
// be 0.
double EntryPercentage(std::int32_t count, std::int32_t total) {
  double share = static_cast<double>(count) / static_cast<double>(total);
  return share * 100.0;
}

void AppendOriginEntryLine(std::string& line, std::string_view text, std::int32_t count,
                           std::int32_t total, TextMeasure measure = TextMeasure::Bytes) {
  // A text of 20 columns leaves a field of 56, so the number ends in column 76 whatever the text's
  // length below that. The cast to int lets a longer text give a negative width instead of
  // wrapping round.
  int width = 76 - static_cast<int>(ColumnsOf(text, measure));
  line += text;
  AppendRealField(line, EntryPercentage(count, total), width, 2);
  line += '%';
}

std::string OriginEntryLine(std::string_view text, std::int32_t count, std::int32_t total,
                            TextMeasure measure) {
  std::string line;
  AppendOriginEntryLine(line, text, count, total, measure);
  return line;
}

void AppendNodeEntryLine(std::string& line, std::string_view text, std::int32_t count,
                         std::int32_t total, TextMeasure measure = TextMeasure::Bytes) {
  // An address of 9 columns leaves a field of 14, so counts end in column 25 and the "%" falls in
  // column 38.
  int width = 23 - static_cast<int>(ColumnsOf(text, measure));
  line += "  ";
  line += text;
  AppendIntegerField(line, count, width);
  line += " msg";
  AppendRealField(line, EntryPercentage(count, total), 8, 2);
  line += '%';
}

std::string NodeEntryLine(std::string_view text, std::int32_t count, std::int32_t total,
                          TextMeasure measure) {
  std::string line;
  AppendNodeEntryLine(line, text, count, total, measure);
  return line;
}

// Appends without clearing, which lets the file writer put the spacing in line first; callers that
// reuse a line must reset it themselves.
void AppendEntryLine(std::string& line, const RunState& state, const OriginEntry& entry) {
  if (state.NodeNumbersOnly) {
    AppendNodeEntryLine(line, entry.Text.View(), entry.Count, state.TotalOrigins, MeasureOf(state));
  } else {
    AppendOriginEntryLine(line, entry.Text.View(), entry.Count, state.TotalOrigins,
                          MeasureOf(state));
  }
}

std::string EntryLine(const RunState& state, const OriginEntry& entry) {
  std::string line;
  AppendEntryLine(line, state, entry);
  return line;
}

std::string EntrySpacing(const RunState& state) {
  std::string spacing;
  for (int line = 0; line < state.LineSpacing; ++line) spacing += LineEnd;
  return spacing;
}

std::string ReportSummary(const RunState& state, ReportForm form, std::int32_t entryCount,
                          std::string_view timestamp) {
  bool nodeLayout = state.NodeNumbersOnly;
  std::string found = IntegerField(entryCount);
  // Shared by both layouts; the narrow one puts it on a row of its own.
  std::string messages = IntegerField(state.MsgCount) + " msgs on " + std::string(timestamp);
  std::string summary(LineEnd);
  summary += RuleRow(nodeLayout);
  summary += LineEnd;
  if (nodeLayout) {
    summary += "   Found " + found + " unique node numbers in";
    if (form == ReportForm::File) summary += ' ';
    summary += LineEnd;
    summary += "   " + messages;
  } else {
    summary += " Found " + found + " unique origin lines in " + messages;
  }
  summary += LineEnd;
  summary += RuleRow(nodeLayout);
  summary += LineEnd;
  summary += LineEnd;
  if (form == ReportForm::File) summary += LineEnd;
  return summary;
}

// 0 would count as a full page, so the counter must be raised before the call.
bool PausesAfterEntry(std::int32_t entryCounter) { return entryCounter % EntriesPerPage == 0; }

bool PausesAfterLastEntry(std::int32_t entryCounter) { return entryCounter % EntriesPerPage > 7; }

std::string PauseText() { return std::string(LineEnd) + std::string(PausePrompt); }

bool SkipsToSummary(std::string_view typed) { return typed == "q" || typed == "Q"; }

}  // namespace zantu
