// The scans' progress lines on the console.
#pragma once

#include <cstdint>
#include <string>

namespace zantu {

// A scan's progress line: a number at a fixed column, updated in place, and the tail after it,
// which moves one column right each time the number outgrows its field. The line keeps its
// place when it is wider than the screen and takes more than one row (a long path), and when
// the screen scrolls under it.
struct ProgressLine {
  std::string Tail;
  int NumberColumn = 1;
  int TailColumn = 1;
  std::int64_t NextDigitAt = 10;
  // The rows of its first and last character, counted with the rows scrolled away.
  std::int64_t FirstRow = 0;
  std::int64_t LastRow = 0;
};
// Shows number (rising; the scans that read on several threads skip some) in the line.
void ShowProgressNumber(ProgressLine& line, std::int64_t number);
// Puts the cursor at column 1 of the line's last row, where what follows the line goes on.
void EndProgressLine(const ProgressLine& line);

// The progress line of the scans that read a base message by message: "Processing message ",
// the number of the message being read at column 20, then " of ", the total, " in " and the
// base's path; the tail moves one column right each time the number gains a digit. Writes the
// line with its number field empty, at the cursor.
void StartMessageProgress(ProgressLine& progress, std::int64_t total, std::string path);

// The Squish scan's progress line: "Processing origin ", the count at column 19 in a field of
// four columns, " in " and the base's path. A count of five digits or more moves the tail one
// column right for each digit past four, so that one blank always stands before "in". Writes the
// line with the count 0, at the cursor.
void StartOriginProgress(ProgressLine& progress, std::string path);

}  // namespace zantu
