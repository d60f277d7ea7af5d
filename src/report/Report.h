// The report: to a file or to the screen, and its timestamp.
//
// The layout is built by pure functions that return the exact bytes (lines end in CR LF), so
// that it can be checked without a file or a screen; WriteReport only sends them on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/system/System.h"
#include "run/RunState.h"

namespace zantu {

// Writes the report (file or screen) and "Finished!". Returns false when the report file
// could not be written in full; the user has then been told ("Can't write " and the file's
// name) and "Finished!" is not written.
bool WriteReport(RunState& state);

// "07 Mar 09:05:03" for the current time, from one reading of the clock.
std::string ReportTimestamp();
// Day, month name, hour, minute and second of reading, each number in two digits.
std::string FormatTimestamp(const ClockReading& reading);

// The two forms differ in a few blanks and line ends.
enum class ReportForm { File, Screen };

constexpr std::int32_t EntriesPerPage = 15;
constexpr std::string_view PausePrompt = "Press ENTER to Continue";

// "==...( [ ZANTU ] v2.2 )==...": 78 characters, 40 in the node layout.
std::string FrameRow(bool nodeLayout);
// The column header; the node layout's screen form ends in one blank more than the file's.
std::string ColumnHeaderRow(bool nodeLayout, ReportForm form);
// A rule of "=": 78 characters, 40 in the node layout.
std::string RuleRow(bool nodeLayout);

// Everything above the entries, line ends included: for the file the empty line, frame,
// column header, title (or rule) and, with LineSpacing 0, one empty line; for the screen
// the same rows as the screen shows them (rows 1 to 5, written before the window is set).
std::string ReportHeader(const RunState& state, ReportForm form);

// (count / total) * 100, the quotient first.
double EntryPercentage(std::int32_t count, std::int32_t total);
// The text, then the percentage with 2 decimals in a field of 76 minus the columns the text
// takes (its length without /C), "%".
std::string OriginEntryLine(std::string_view text, std::int32_t count, std::int32_t total,
                            TextMeasure measure = TextMeasure::Bytes);
// Two blanks, the address, the count in a field of 23 minus the address's columns, " msg",
// the percentage with 2 decimals in a field of 8, "%".
std::string NodeEntryLine(std::string_view text, std::int32_t count, std::int32_t total,
                          TextMeasure measure = TextMeasure::Bytes);
// The entry's line in the state's layout, without a line end.
std::string EntryLine(const RunState& state, const OriginEntry& entry);
// EntryLine appended to line.
void AppendEntryLine(std::string& line, const RunState& state, const OriginEntry& entry);
// The empty lines the file puts before each entry (LineSpacing of them; none below 1).
std::string EntrySpacing(const RunState& state);

// Everything below the entries, line ends included, with entryCount after "Found" and the
// given timestamp: the empty line, the summary between its rules and, in the file, two empty
// lines; on the screen one empty line (the stage's "Finished!" follows).
std::string ReportSummary(const RunState& state, ReportForm form, std::int32_t entryCount,
                          std::string_view timestamp);

// The screen pauses after every full page, and once more after the last entry when the last
// page holds 8 to 14 entries.
bool PausesAfterEntry(std::int32_t entryCounter);
bool PausesAfterLastEntry(std::int32_t entryCounter);
// What a pause writes before waiting: an empty line and the prompt, without a line end.
std::string PauseText();
// Whether the line typed at a pause (without its ENTER) skips the entries not yet shown: q or
// Q alone. After it no pause follows; the window is cleared as after a page, and the summary
// counts every entry.
bool SkipsToSummary(std::string_view typed);

}  // namespace zantu
