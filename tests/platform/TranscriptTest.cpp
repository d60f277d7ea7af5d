// The transcript: what a screen would show, written as plain lines for a file or a pipe.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/Transcript.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::Escaped;

// One console operation: text to write, or a move, a clear or a flush.
struct Step {
  // Move and MoveDown are played alike: both give the column outright and the row as an offset
  // from the current one.
  enum Kind { Text, Move, MoveDown, ClearRow, ClearWindow, Flush } What;
  std::string Bytes;
  int Column = 1;
  int Rows = 0;  // MoveDown: rows below the current one
};

Step Put(std::string bytes) { return {Step::Text, std::move(bytes)}; }
// The row is relative because a step is built before its transcript exists. With rowsDown 0 the
// cursor stays on its row and only the column changes.
Step MoveTo(int column, int rowsDown = 0) { return {Step::MoveDown, "", column, rowsDown}; }

// Plays the steps in order on the caller's transcript and gathers in one string what each call
// lets out, so a row that goes out too early or twice shows in the result.
std::string Played(const std::vector<Step>& steps, Transcript& transcript) {
  std::string out;
  for (const Step& step : steps) {
    switch (step.What) {
      case Step::Text:
        WriteTranscriptText(transcript, step.Bytes, out);
        break;
      case Step::Move:
      case Step::MoveDown:
        // The transcript takes an absolute row, so the step's offset is added to the row reached
        // by then. From row 1, MoveTo(1, 2) asks for row 3, which ends row 1 and leaves row 2
        // empty.
        MoveTranscriptCursor(transcript, step.Column, transcript.CursorRow + step.Rows, out);
        break;
      case Step::ClearRow:
        ClearTranscriptRow(transcript, out);
        break;
      case Step::ClearWindow:
        ClearTranscriptWindow(transcript, out);
        break;
      case Step::Flush:
        FlushTranscript(transcript, out);
        break;
    }
  }
  // The row being built is held back so that it can still be overwritten. Without this last flush,
  // a text that does not end in CR LF would be missing from the result.
  FlushTranscript(transcript, out);
  return out;
}

TEST(Transcript, WritesWhatTheScreenWouldShowAsPlainLines) {
  const Step clearRow{Step::ClearRow, ""};
  const Step clearWindow{Step::ClearWindow, ""};
  const Step flush{Step::Flush, ""};
  // In the updated count, "Processing message  " fills columns 1 to 20 and the tail starts at 21.
  // Each MoveTo(20) then replaces the same blank with 1, 2 and 3, and only the 3 is written. In
  // the longer count, the tail is written again from column 5, which frees columns 3 and 4 for
  // "12".
  const struct {
    const char* Name;
    std::vector<Step> Steps;
    std::string Expected;
  } cases[] = {
      {"rows before anything was written are not written",
       {clearWindow, MoveTo(1, 1), Put("banner\r\n"), MoveTo(1, 2), Put("next")},
       "banner\n\n\nnext"},
      {"a count updated in place goes out once, with its last figures",
       {Put("Processing message  "), Put(" of 3 in P"), MoveTo(20), Put("1"), MoveTo(20), Put("2"),
        MoveTo(20), Put("3"), MoveTo(1, 2), Put("Sorting")},
       "Processing message 3 of 3 in P\n\nSorting"},
      {"a longer count moves the tail right, as on the screen",
       {Put("N  "), Put(" of 12 in P"), MoveTo(3), Put("9"), MoveTo(5), Put(" of 12 in P"),
        MoveTo(3), Put("12"), MoveTo(1, 1)},
       "N 12 of 12 in P\n"},
      {"clearing never takes back what was written: the row ends instead",
       {Put("Sorting, please wait...."), MoveTo(1), clearRow, Put("Writing X"), MoveTo(1, 2),
        Put("Finished!\r\n")},
       "Sorting, please wait....\nWriting X\n\nFinished!\n"},
      {"clearing past the row's end changes nothing",
       {Put("abc"), clearRow, Put("def\r\n")},
       "abcdef\n"},
      {"clearing the window ends a row that holds anything, and only then",
       {Put("Sorting."), clearWindow, clearWindow, Put("\r\nheader\r\n"), clearWindow, Put("x")},
       "Sorting.\n\nheader\nx"},
      {"a write over flushed bytes starts a new row at the same column",
       {Put("Writing X"), flush, MoveTo(1), Put("Y"), MoveTo(3), Put("Z")},
       "Writing X\nY Z"},
      {"moving right leaves blanks", {MoveTo(5), Put("x"), MoveTo(9), Put("y\r\n")}, "    x   y\n"},
      {"a lone LF or CR is a byte of the text, and as a control goes out as \"?\"",
       {Put("a\nb\rc\r\n"), Put("d\r"), Put("e\r")},
       "a?b?c\nd?e?"},
      {"CR and LF in separate writes still end the row",
       {Put("abc\r"), Put("\nnext"), MoveTo(1, 1)},
       "abc\nnext\n"},
      {"the last line may have no line end",
       {Put("\r\n"), Put("Not enough memory!")},
       "\nNot enough memory!"},
      {"controls go out as \"?\" (NUL a blank), every other byte unchanged",
       {Put(std::string("\0\x1b[2J\x7f\x8d\xff\x9b", 9) + "\r\n")},
       " ?[2J?\x8d\xff\x9b\n"},
  };
  for (const auto& row : cases) {
    // Each case needs a new transcript, since the cursor's place and held bytes would carry over.
    Transcript transcript;
    std::string out = Played(row.Steps, transcript);
    EXPECT_EQ(out, row.Expected) << row.Name << ": " << Escaped(out);
  }
}

// In this form a control becomes a visible character instead of "?": ESC gives U+2190 and BEL
// U+2022. The two bytes C2 9B are one control, U+009B, and give U+FFFD, while D0 96 is a letter
// and passes unchanged.
TEST(Transcript, WithUtf8TextControlsGoOutAsTheScreenShowsThem) {
  Transcript transcript;
  transcript.Form = OutputText::Utf8;
  std::string out;
  WriteTranscriptText(transcript, "Evil\x1b]0;x\x07 \xc2\x9b\xd0\x96\r\n", out);
  EXPECT_EQ(out, "Evil\u2190]0;x\u2022 \ufffd\u0416\n") << Escaped(out);
}

TEST(Transcript, CountsRowsAsTheyEndAndNeverGoesBack) {
  Transcript transcript;
  std::string out;
  WriteTranscriptText(transcript, "a\r\nb\r\n", out);
  EXPECT_EQ(transcript.CursorRow, 3);
  MoveTranscriptCursor(transcript, 1, 1, out);  // above: stays on this row
  EXPECT_EQ(transcript.CursorRow, 3);
  // Leaving row 3 for row 5 ends rows 3 and 4, both empty, and column 4 puts three blanks before
  // the "x".
  MoveTranscriptCursor(transcript, 4, 5, out);
  EXPECT_EQ(transcript.CursorRow, 5);
  WriteTranscriptText(transcript, "x", out);
  FlushTranscript(transcript, out);
  EXPECT_EQ(out, "a\nb\n\n\n   x");
}

}  // namespace
}  // namespace zantu
