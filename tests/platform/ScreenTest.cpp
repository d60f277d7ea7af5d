// The screen model, checked by feeding the bytes it emits to a small VT terminal emulator and
// looking at the resulting grid and cursor.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/console/ScreenModel.h"
#include "support/TestSupport.h"
#include "text/Characters.h"

namespace zantu {
namespace {

// A VT100-like terminal that understands exactly the sequences the model may emit and flags
// anything else. Like a real terminal it holds the cursor on the last column after a
// character there (the wrap waits for the next character), and scrolls the whole screen on a
// line feed at the bottom. With TranslateLineFeed a line feed also returns to column 1, as a
// terminal behind a tty with ONLCR shows it.
struct Terminal {
  // Each cell starts as one blank, the same value the erase sequences write back, so a cell never
  // written and an erased one compare equal.
  Terminal(int rows, int columns, bool translateLineFeed = false)
      : Rows(rows),
        Columns(columns),
        TranslateLineFeed(translateLineFeed),
        Cells(rows, std::vector<std::string>(columns, " ")) {}

  // Rows count from 1. Trailing blanks are cut, so an expected "" means a wholly blank row; a test
  // that must tell a blank cell apart looks at Cells instead. The second half of a wide character
  // is an empty string and adds nothing to the text.
  std::string Row(int row) const {
    std::string text;
    for (const std::string& cell : Cells[row - 1]) text += cell;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  }

  // Each branch moves on to the next unread byte. Only the cursor, the cells and the faults last
  // from one call to the next, so an escape sequence must arrive whole: one cut at the end of the
  // bytes is flagged as unterminated.
  void Feed(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      unsigned char byte = static_cast<unsigned char>(bytes[at]);
      if (byte == '\r') {
        // Dropping the waiting wrap keeps the cursor on the row just filled. After 80 characters
        // in 80 columns, a carriage return goes to column 1 of that same row.
        Column = 1;
        PendingWrap = false;
        ++at;
      } else if (byte == '\n') {
        LineFeed();
        if (TranslateLineFeed) Column = 1;
        ++at;
      } else if (byte == 0x1b) {
        at = Escape(bytes, at);
      } else if (byte < 0x20 || byte == 0x7f) {
        // The byte is noted and skipped without moving the cursor, so the rest of the text can
        // still be compared.
        Faults.push_back("control byte " + testing::Escaped(bytes.substr(at, 1)));
        ++at;
      } else {
        at = Character(bytes, at);
      }
    }
  }

  // Serves both a line feed byte and the wrap in Character. The column is left to the caller. On
  // the last row the top row is dropped and a blank one added, and Row_ stays at Rows.
  void LineFeed() {
    PendingWrap = false;
    if (Row_ < Rows) {
      ++Row_;
    } else {
      Cells.erase(Cells.begin());
      Cells.push_back(std::vector<std::string>(Columns, " "));
    }
  }

  std::size_t Character(std::string_view bytes, std::size_t at) {
    unsigned char lead = static_cast<unsigned char>(bytes[at]);
    // The lead byte alone gives the length: 0x41 is one byte, 0xC2 starts two, 0xE2 three and 0xF0
    // four.
    std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (lead >= 0x80 && lead < 0xC0) Faults.push_back("stray UTF-8 continuation byte");
    std::string glyph(bytes.substr(at, length));
    char32_t code = lead < 0x80 ? lead : lead < 0xE0 ? lead & 0x1F : lead < 0xF0 ? lead & 0x0F : 0;
    for (std::size_t i = 1; i < glyph.size(); ++i) {
      code = (code << 6) | (static_cast<unsigned char>(glyph[i]) & 0x3F);
    }
    // The test is on the decoded value, since a C1 control is two harmless-looking bytes in UTF-8.
    // For C2 9B the lead gives 2, and (2 << 6) | 0x1B is 0x9B, which a terminal may take as the
    // start of a control sequence.
    if (code >= 0x80 && code < 0xA0) Faults.push_back("C1 control");
    // As xterm: a combining mark joins the cell before; a wide character that no longer fits
    // the row goes to the next one.
    int width = CharacterColumns(code);
    if (width == 0) {
      // With a wrap waiting, the cursor still stands on the character just written, so the mark
      // belongs to that column and not to the one before. At column 1 with no wrap waiting there
      // is no cell to join, and the mark is dropped.
      int column = PendingWrap ? Column : Column - 1;
      if (column >= 1) Cells[Row_ - 1][column - 1] += glyph;
      return at + length;
    }
    // LineFeed also ends the waiting wrap. A wide character that meets the last column leaves that
    // cell as it was.
    if (PendingWrap || (width == 2 && Column == Columns)) {
      Column = 1;
      LineFeed();
    }
    Cells[Row_ - 1][Column - 1] = glyph;
    // The glyph sits in the first cell and the second is emptied, so Row shows it once. Column
    // ends on the second half: in 10 columns, a wide character at column 9 leaves Column at 10,
    // and the step below then sets the waiting wrap.
    if (width == 2) Cells[Row_ - 1][Column++] = "";
    if (Column < Columns) {
      ++Column;
    } else {
      PendingWrap = true;
    }
    return at + length;
  }

  // Returns the place after the sequence. For an escape without '[' only the escape byte is
  // consumed, and what follows is read as ordinary text.
  std::size_t Escape(std::string_view bytes, std::size_t at) {
    if (at + 1 >= bytes.size() || bytes[at + 1] != '[') {
      Faults.push_back("escape other than CSI");
      return at + 1;
    }
    std::size_t end = at + 2;
    // Starting with one zero gives an omitted parameter a value: "[H" yields {0}, "[;5H" yields
    // {0, 5} and "[2;5H" yields {2, 5}.
    std::vector<int> numbers{0};
    while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';')) {
      if (bytes[end] == ';') {
        numbers.push_back(0);
      } else {
        numbers.back() = numbers.back() * 10 + (bytes[end] - '0');
      }
      ++end;
    }
    if (end >= bytes.size()) {
      Faults.push_back("unterminated CSI");
      return end;
    }
    char final = bytes[end];
    // Zero or absent counts as 1, so a bare "[H" goes to row 1, column 1. The J and K branches
    // read numbers[0] directly, because there 0 is a mode of its own.
    auto number = [&](std::size_t index) {
      return index < numbers.size() && numbers[index] > 0 ? numbers[index] : 1;
    };
    // Every complete sequence ends the waiting wrap, the erasing ones too. The cursor is then
    // really on the last column, so an erase to the end of the row sent straight after a character
    // there blanks that character.
    PendingWrap = false;
    if (final == 'H') {
      Row_ = std::min(number(0), Rows);
      Column = std::min(number(1), Columns);
    } else if (final == 'G') {
      Column = std::min(number(0), Columns);
    } else if (final == 'J' && numbers[0] == 2) {
      // The cursor stays where it was; going home takes a separate H.
      for (auto& row : Cells) row.assign(Columns, " ");
    } else if (final == 'K' && numbers[0] == 0) {
      for (int column = Column; column <= Columns; ++column) Cells[Row_ - 1][column - 1] = " ";
    } else if (final == 'K' && numbers[0] == 2) {
      Cells[Row_ - 1].assign(Columns, " ");
    } else if (final == 'X') {
      // Erases a count of cells from the cursor on, stopping at the right edge. This can blank
      // part of a row and leave what stands to the right of it, which K cannot.
      for (int column = Column; column < Column + number(0) && column <= Columns; ++column) {
        Cells[Row_ - 1][column - 1] = " ";
      }
    } else {
      Faults.push_back("unknown CSI " + std::string(bytes.substr(at + 1, end - at)));
    }
    return end + 1;
  }

  int Rows;
  int Columns;
  bool TranslateLineFeed;
  // One string for each cell, by row and then column, both counted from 0 here while the cursor
  // counts from 1. A string may hold several bytes, or a letter with its combining marks.
  std::vector<std::vector<std::string>> Cells;
  int Row_ = 1;
  int Column = 1;
  // True only while Column equals Columns, after a character has filled the last cell.
  bool PendingWrap = false;
  // Never emptied, so a fault from an early step still fails a later check.
  std::vector<std::string> Faults;
};

// A model and the terminal it drives, kept together.
struct Screen {
  // The home and clear go straight to the terminal and not through the model, so Bytes is still
  // empty when the test begins.
  explicit Screen(int rows = 25, int columns = 80, bool translateLineFeed = false)
      : Model(NewScreenModel(rows, columns)), Display(rows, columns, translateLineFeed) {
    Display.Feed("\x1b[H\x1b[2J");
  }
  // Emptying Bytes makes each operation's output reach the terminal once; otherwise the next Send
  // would replay it. Tests that look at the bytes themselves call the model's function directly
  // and Send afterwards.
  void Send() {
    Display.Feed(Bytes);
    Bytes.clear();
  }
  void Write(std::string_view text) {
    WriteScreenText(Model, text, Bytes);
    Send();
  }
  void Clear() {
    ClearScreenWindow(Model, Bytes);
    Send();
  }
  void ClearRowEnd() {
    ClearScreenToEndOfRow(Model, Bytes);
    Send();
  }
  void Move(int column, int row) {
    MoveScreenCursor(Model, column, row, Bytes);
    Send();
  }
  void Window(int left, int top, int right, int bottom) {
    SetScreenWindow(Model, left, top, right, bottom, Bytes);
    Send();
  }
  // Fills every row with its own letter, so that scrolling and blanking show.
  void Fill() {
    // Rows are one letter short of full width, since a letter in the last column of the last row
    // would scroll the screen. Moves are relative to the window, so this must run while the window
    // is the whole screen.
    for (int row = 1; row <= Model.Rows; ++row) {
      Move(1, row);
      Write(std::string(static_cast<std::size_t>(Model.Columns - 1),
                        static_cast<char>('A' + row - 1)));
    }
  }
  ScreenModel Model;
  Terminal Display;
  std::string Bytes;
};

// The terminal's cursor is where the model says, and nothing unknown reached it.
void ExpectInStep(const Screen& screen) {
  // Holds only after Send. A terminal with a wrap waiting still reports the last column, so when
  // the model says column 1 of the next row, its bytes must really have taken the terminal there.
  EXPECT_EQ(screen.Display.Row_, screen.Model.CursorRow);
  EXPECT_EQ(screen.Display.Column, screen.Model.CursorColumn);
  // The message is evaluated only on failure, when there is a first fault to show.
  EXPECT_TRUE(screen.Display.Faults.empty()) << screen.Display.Faults.front();
}

TEST(ScreenModel, CharacterInLastColumnMovesToNextRowAtOnce) {
  Screen screen;
  screen.Write(std::string(80, 'x'));
  EXPECT_EQ(screen.Model.CursorRow, 2);
  EXPECT_EQ(screen.Model.CursorColumn, 1);
  ExpectInStep(screen);
  // So a line of exactly 80 characters and its line end leave an empty row, as DOS showed it.
  screen.Write("\r\n");
  screen.Write("next");
  EXPECT_EQ(screen.Display.Row(1), std::string(80, 'x'));
  EXPECT_EQ(screen.Display.Row(2), "");
  EXPECT_EQ(screen.Display.Row(3), "next");
  ExpectInStep(screen);
}

TEST(ScreenModel, LastColumnOfLastRowScrollsTheWholeScreen) {
  Screen screen(5, 10);
  screen.Fill();
  screen.Move(10, 5);
  // The z fills the last cell and the scroll follows at once: row A is lost, the E row with its z
  // moves up to row 4, and row 5 is blank.
  screen.Write("z");
  EXPECT_EQ(screen.Display.Row(1), "BBBBBBBBB");
  EXPECT_EQ(screen.Display.Row(4), "EEEEEEEEEz");
  EXPECT_EQ(screen.Display.Row(5), "");
  EXPECT_EQ(screen.Model.CursorRow, 5);
  EXPECT_EQ(screen.Model.CursorColumn, 1);
  EXPECT_EQ(screen.Model.Scrolled, 1);
  ExpectInStep(screen);
}

TEST(ScreenModel, LineFeedOnLastRowScrollsHeaderAboveTheWindowToo) {
  Screen screen(8, 20);
  screen.Write("header 1\r\nheader 2\r\n");
  screen.Window(1, 4, 20, 8);
  for (int line = 1; line <= 6; ++line) screen.Write("line " + std::to_string(line) + "\r\n");
  // Lines 1 to 5 took rows 4 to 8; the line ends of lines 5 and 6 scrolled the header away.
  std::vector<std::string> rows;
  for (int row = 1; row <= 8; ++row) rows.push_back(screen.Display.Row(row));
  EXPECT_EQ(rows, (std::vector<std::string>{"", "line 1", "line 2", "line 3", "line 4", "line 5",
                                            "line 6", ""}));
  EXPECT_EQ(screen.Model.CursorRow, 8);
  // Counted from the top of the window: screen row 8 with the window starting at row 4 gives 8 - 4
  // + 1 = 5.
  EXPECT_EQ(ScreenCursorRow(screen.Model), 5);
  EXPECT_EQ(screen.Model.Scrolled, 2);  // the rows a text written earlier has moved up
  ExpectInStep(screen);
}

TEST(ScreenModel, LineFeedKeepsTheColumnAndCarriageReturnGoesToColumnOne) {
  for (bool translate : {false, true}) {
    SCOPED_TRACE(translate ? "terminal turns LF into CR LF" : "terminal keeps LF");
    Screen screen(5, 10, translate);
    // After "ab" the line feed keeps column 3, so "cd" takes columns 3 and 4 of row 2, and X then
    // overwrites column 1. A terminal that turns LF into CR LF must show the same, so the model
    // cannot rely on LF to keep the column.
    screen.Write("ab\ncd\rX");
    EXPECT_EQ(screen.Display.Row(1), "ab");
    EXPECT_EQ(screen.Display.Row(2), "X cd");
    EXPECT_EQ(screen.Model.CursorColumn, 2);
    ExpectInStep(screen);
    screen.Move(5, 5);
    screen.Write("\ny");  // scrolls, column kept
    EXPECT_EQ(screen.Display.Row(1), "X cd");
    EXPECT_EQ(screen.Display.Row(5), "    y");
    EXPECT_EQ(screen.Model.CursorColumn, 6);
    ExpectInStep(screen);
  }
}

TEST(ScreenModel, MovesAreWindowRelativeAndIgnoredOutsideTheWindow) {
  struct Case {
    int Column, Row;
    bool Accepted;
    int ScreenColumn, ScreenRow;
  };
  // The window set below is 21 columns by 11 rows, so (21, 11) is its last cell, at screen column
  // 30, row 15, and one more either way is refused. (80, 25) exists on the screen but not in the
  // window.
  const Case cases[] = {
      {1, 1, true, 10, 5},  {21, 11, true, 30, 15}, {5, 3, true, 14, 7},
      {22, 1, false, 0, 0}, {1, 12, false, 0, 0},   {0, 1, false, 0, 0},
      {1, 0, false, 0, 0},  {-3, 4, false, 0, 0},   {80, 25, false, 0, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE("GoToPosition(" + std::to_string(test.Column) + ", " + std::to_string(test.Row) +
                 ")");
    Screen screen;
    screen.Window(10, 5, 30, 15);
    // Gives a refused move a position to keep: 10 + 3 - 1 = 12 and 5 + 2 - 1 = 6, which differs
    // from the window's corner.
    screen.Move(3, 2);
    screen.Move(test.Column, test.Row);
    EXPECT_EQ(screen.Model.CursorColumn, test.Accepted ? test.ScreenColumn : 12);
    EXPECT_EQ(screen.Model.CursorRow, test.Accepted ? test.ScreenRow : 6);
    EXPECT_EQ(ScreenCursorRow(screen.Model), screen.Model.CursorRow - 4);
    ExpectInStep(screen);
  }
}

TEST(ScreenModel, WindowIsIgnoredUnlessItFitsTheScreen) {
  struct Case {
    int Left, Top, Right, Bottom;
    bool Accepted;
  };
  // A window of a single cell is accepted. The refused ones pass an edge of the screen or have
  // their right or bottom edge before the left or top one.
  const Case cases[] = {
      {1, 6, 80, 25, true},  {1, 1, 80, 25, true},  {80, 25, 80, 25, true}, {5, 5, 5, 5, true},
      {0, 6, 80, 25, false}, {1, 0, 80, 25, false}, {1, 6, 81, 25, false},  {1, 6, 80, 26, false},
      {10, 6, 9, 25, false}, {1, 7, 80, 6, false},  {-1, -1, 5, 5, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE("SetWindow(" + std::to_string(test.Left) + ", " + std::to_string(test.Top) + ", " +
                 std::to_string(test.Right) + ", " + std::to_string(test.Bottom) + ")");
    Screen screen;
    screen.Window(2, 2, 40, 20);
    screen.Move(4, 5);
    // Called without the Window helper, which would send and empty Bytes before the test can see
    // that a refused window emits nothing.
    SetScreenWindow(screen.Model, test.Left, test.Top, test.Right, test.Bottom, screen.Bytes);
    if (test.Accepted) {
      EXPECT_EQ(screen.Model.WindowLeft, test.Left);
      EXPECT_EQ(screen.Model.WindowBottom, test.Bottom);
      EXPECT_EQ(screen.Model.CursorColumn, test.Left);
      EXPECT_EQ(screen.Model.CursorRow, test.Top);
      EXPECT_EQ(ScreenCursorRow(screen.Model), 1);
    } else {
      EXPECT_EQ(screen.Bytes, "");
      EXPECT_EQ(screen.Model.WindowLeft, 2);
      EXPECT_EQ(screen.Model.WindowBottom, 20);
      EXPECT_EQ(screen.Model.CursorColumn, 5);
      EXPECT_EQ(screen.Model.CursorRow, 6);
    }
    screen.Send();
    ExpectInStep(screen);
  }
}

TEST(ScreenModel, ClearingBlanksOnlyTheWindow) {
  Screen screen(6, 12);
  screen.Fill();
  screen.Window(3, 2, 6, 4);
  // Columns 3 to 6 of rows 2 to 4 go blank, leaving two letters on the left and five on the right,
  // and the cursor goes to the window's top left corner.
  screen.Clear();
  std::vector<std::string> rows;
  for (int row = 1; row <= 6; ++row) rows.push_back(screen.Display.Row(row));
  EXPECT_EQ(rows, (std::vector<std::string>{"AAAAAAAAAAA", "BB    BBBBB", "CC    CCCCC",
                                            "DD    DDDDD", "EEEEEEEEEEE", "FFFFFFFFFFF"}));
  EXPECT_EQ(screen.Model.CursorColumn, 3);
  EXPECT_EQ(screen.Model.CursorRow, 2);
  ExpectInStep(screen);

  // A full-width window below a header, as the screen report sets it.
  screen.Window(1, 3, 12, 6);
  screen.Clear();
  EXPECT_EQ(screen.Display.Row(2), "BB    BBBBB");
  for (int row = 3; row <= 6; ++row) EXPECT_EQ(screen.Display.Row(row), "");
  ExpectInStep(screen);

  screen.Window(1, 1, 12, 6);
  screen.Clear();
  for (int row = 1; row <= 6; ++row) EXPECT_EQ(screen.Display.Row(row), "");
  EXPECT_EQ(screen.Model.CursorRow, 1);
  ExpectInStep(screen);
}

TEST(ScreenModel, ClearToEndOfRowStopsAtTheWindowEdgeAndKeepsTheCursor) {
  Screen screen(4, 12);
  screen.Fill();
  screen.Move(4, 1);
  screen.ClearRowEnd();
  EXPECT_EQ(screen.Display.Row(1), "AAA");
  EXPECT_EQ(screen.Model.CursorColumn, 4);
  ExpectInStep(screen);

  screen.Window(2, 2, 8, 4);
  screen.Move(3, 1);  // screen column 4, row 2
  // Columns 4 to 8 are blanked, and the letters in columns 9 to 11, right of the window, must
  // survive.
  screen.ClearRowEnd();
  EXPECT_EQ(screen.Display.Row(2), "BBB     BBB");
  EXPECT_EQ(screen.Model.CursorColumn, 4);
  ExpectInStep(screen);

  // Text can carry the cursor right of the window; then there is nothing to clear.
  screen.Move(7, 2);
  // The move went to screen column 8, the window's last, so the text takes columns 8 and 9 and
  // leaves the cursor at 10. Text wraps at the edge of the screen, not of the window.
  screen.Write("xx");
  screen.ClearRowEnd();
  EXPECT_EQ(screen.Display.Row(3), "CCCCCCCxxCC");
  ExpectInStep(screen);
}

TEST(ScreenModel, LineEndAfterKeyboardInput) {
  // The terminal echoed ENTER itself: only the position is restated.
  Screen echoed(5, 20, true);
  echoed.Write("Press ENTER");
  // Fed past the model, which cannot know how much was typed. With line feed translation on, the
  // echo leaves the terminal at column 1 of row 2.
  echoed.Display.Feed("typed\n");  // the terminal's own echo
  EndScreenInputLine(echoed.Model, true, echoed.Bytes);
  echoed.Send();
  EXPECT_EQ(echoed.Model.CursorRow, 2);
  EXPECT_EQ(echoed.Model.CursorColumn, 1);
  EXPECT_EQ(echoed.Display.Row(1), "Press ENTERtyped");
  ExpectInStep(echoed);

  // No echo (end of input, or echo off): the model sends the line end; on the last row the
  // whole screen scrolls.
  Screen silent(3, 20);
  silent.Write("one\r\ntwo\r\nPress ENTER");
  // The prompt stands on row 3 of 3, so the line end scrolls "one" away and the cursor stays on
  // row 3.
  EndScreenInputLine(silent.Model, false, silent.Bytes);
  silent.Send();
  EXPECT_EQ(silent.Model.CursorRow, 3);
  EXPECT_EQ(silent.Model.CursorColumn, 1);
  EXPECT_EQ(silent.Display.Row(1), "two");
  EXPECT_EQ(silent.Display.Row(2), "Press ENTER");
  EXPECT_EQ(silent.Model.Scrolled, 1);
  ExpectInStep(silent);
}

TEST(ScreenRendering, EveryByteBesidesCarriageReturnAndLineFeedShowsAsItsGlyph) {
  struct Case {
    unsigned char Byte;
    const char* Glyph;
  };
  const Case cases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x07, "\u2022"}, {0x08, "\u25D8"}, {0x09, "\u25CB"},
      {0x0B, "\u2642"}, {0x0C, "\u2640"}, {0x0E, "\u266B"}, {0x1A, "\u2192"}, {0x1B, "\u2190"},
      {0x1F, "\u25BC"}, {0x20, " "},      {0x41, "A"},      {0x7E, "~"},      {0x7F, "\u2302"},
      {0x80, "\u00C7"}, {0x8D, "\u00EC"}, {0x9B, "\u00A2"}, {0x9E, "\u20A7"}, {0x9F, "\u0192"},
      {0xA9, "\u2310"}, {0xB0, "\u2591"}, {0xB3, "\u2502"}, {0xC4, "\u2500"}, {0xC9, "\u2554"},
      {0xDB, "\u2588"}, {0xE1, "\u00DF"}, {0xE6, "\u00B5"}, {0xF0, "\u2261"}, {0xF9, "\u2219"},
      {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE("byte " + std::to_string(test.Byte));
    Screen screen(2, 10);
    std::string bytes(1, static_cast<char>(test.Byte));
    WriteScreenText(screen.Model, bytes, screen.Bytes);
    // The glyph must be the whole output: a character away from the last column needs no cursor
    // sequence.
    EXPECT_EQ(screen.Bytes, test.Glyph);
    screen.Send();
    // The cell is compared directly, because Row would cut the blank that bytes 0x00 and 0x20
    // show.
    EXPECT_EQ(screen.Display.Cells[0][0], test.Glyph);
    EXPECT_EQ(screen.Model.CursorColumn, 2);
    ExpectInStep(screen);
  }
}

TEST(ScreenRendering, NoByteReachesTheTerminalAsAControl) {
  for (int value = 0; value < 256; ++value) {
    if (value == '\r' || value == '\n') continue;
    SCOPED_TRACE("byte " + std::to_string(value));
    std::string glyph(Codepage437Glyph(static_cast<unsigned char>(value)));
    ASSERT_FALSE(glyph.empty());
    if (value >= 32 && value <= 126) {
      EXPECT_EQ(glyph, std::string(1, static_cast<char>(value)));
    } else if (value != 0) {
      // One code point of at least U+00A0: neither C0, DEL nor C1.
      EXPECT_GE(glyph.size(), 2u);
      unsigned char lead = static_cast<unsigned char>(glyph[0]);
      // Lead C2 covers U+0080 to U+00BF, so its second byte must be at least A0 to lie above the
      // C1 range. Greater leads start at U+00C0.
      EXPECT_TRUE(lead == 0xC2 ? static_cast<unsigned char>(glyph[1]) >= 0xA0 : lead > 0xC2);
    }
  }
  // A message that tries to clear the screen, retitle the terminal and ring its bell.
  Screen screen(3, 40);
  // The literal is split after \x9b because a hex escape takes in every hex digit that follows,
  // here the 3 and the 1.
  screen.Write(
      "Hi\x1b[2J\x1b]0;owned\x07\x9b"
      "31m\x08!");
  EXPECT_EQ(screen.Display.Row(1), "Hi\u2190[2J\u2190]0;owned\u2022\u00A231m\u25D8!");
  // The message shows 22 glyphs, one column each, so the cursor stands at 23.
  EXPECT_EQ(screen.Model.CursorColumn, 23);
  ExpectInStep(screen);
}

// A DOS text screen as the program knows it, kept as a grid of bytes' glyphs.
struct DosScreen {
  DosScreen(int rows, int columns)
      : Rows(rows), Columns(columns), Cells(rows, std::vector<std::string>(columns, " ")) {}
  void LineFeed() {
    if (Row < Rows) {
      ++Row;
    } else {
      Cells.erase(Cells.begin());
      Cells.push_back(std::vector<std::string>(Columns, " "));
    }
  }
  // Knows no waiting wrap: filling the last column moves to the next row within the same step, and
  // on the last row that scrolls. The window plays no part in writing.
  void Write(std::string_view text) {
    for (char byte : text) {
      if (byte == '\r') {
        Column = 1;
      } else if (byte == '\n') {
        LineFeed();
      } else {
        Cells[Row - 1][Column - 1] =
            std::string(Codepage437Glyph(static_cast<unsigned char>(byte)));
        if (++Column > Columns) {
          Column = 1;
          LineFeed();
        }
      }
    }
  }
  // Both ends are included, and nothing happens when from is greater than to.
  void Blank(int row, int from, int to) {
    for (int column = from; column <= to; ++column) Cells[row - 1][column - 1] = " ";
  }
  int Rows, Columns;
  std::vector<std::vector<std::string>> Cells;
  int Row = 1, Column = 1;
  // Right and Bottom start at 0, an empty window, so the user must set them before clearing or
  // moving.
  int Left = 1, Top = 1, Right = 0, Bottom = 0;
};

TEST(ScreenRendering, Utf8TextTakesTheColumnsOfItsCharactersAndNoControlGetsThrough) {
  Screen screen(8, 10);
  // Must be set before the first write, since it decides how the bytes of a text are split into
  // characters.
  screen.Model.Utf8Text = true;
  screen.Write("Привет\r\n");
  EXPECT_EQ(screen.Display.Row(1), "Привет");
  ExpectInStep(screen);
  // A wide character filling the last two columns moves the cursor on at once; one that would
  // straddle the edge goes to the next row whole.
  screen.Write("abcdefgh東京\r\n123456789日本");
  // Eight letters and a wide character fill row 2 exactly, so the next one opens row 3. After nine
  // digits only column 10 is free, so the pair goes to row 5 and takes four columns, leaving the
  // cursor at 5.
  EXPECT_EQ(screen.Display.Row(2), "abcdefgh東");
  EXPECT_EQ(screen.Display.Row(3), "京");
  EXPECT_EQ(screen.Display.Row(4), "123456789");
  EXPECT_EQ(screen.Display.Row(5), "日本");
  EXPECT_EQ(screen.Model.CursorColumn, 5);
  ExpectInStep(screen);
  // Controls show as code page 437 glyphs, C1 controls, direction overrides and ill-formed
  // bytes as U+FFFD; a combining accent takes no column.
  screen.Write(
      "\r\n\x1b\x01\x7f\xc2\x9b\xe2\x80\xae\xff\xd0"
      "e\u0301!");
  // Nine columns are used: three glyphs, four replacements, the accented e and the exclamation
  // mark. The lone D0 is replaced by itself, and the e after it is kept.
  EXPECT_EQ(screen.Display.Row(6), "←☺⌂\uFFFD\uFFFD\uFFFD\uFFFDe\u0301!");
  EXPECT_EQ(screen.Model.CursorColumn, 10);
  ExpectInStep(screen);
  // Without Utf8Text the same bytes are code page 437 glyphs, one column each.
  Screen plain(2, 20);
  plain.Write("\xd0\x9f\xe6\x9d\xb1");
  EXPECT_EQ(plain.Display.Row(1), "╨ƒµ¥▒");
  ExpectInStep(plain);
}

TEST(ScreenModel, RandomOperationsShowExactlyWhatADosScreenShows) {
  for (bool translate : {false, true}) {
    // Fixed seeds make a failing step come back on the next run with the same library.
    std::mt19937 random(translate ? 7 : 11);
    // A small grid makes wraps, scrolls and text outside the window frequent.
    const int rows = 7, columns = 13;
    Screen screen(rows, columns, translate);
    DosScreen dos(rows, columns);
    dos.Right = columns;
    dos.Bottom = rows;
    auto pick = [&](int low, int high) {
      return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int step = 0; step < 3000; ++step) {
      int operation = pick(0, 9);
      std::string label;
      if (operation <= 4) {
        std::string text;
        for (int length = pick(0, 30); length > 0; --length) {
          // About one character in ten is a carriage return, one a line feed and one drawn from
          // all 256 byte values; the rest are printable ASCII.
          int kind = pick(0, 9);
          text += kind == 0   ? '\r'
                  : kind == 1 ? '\n'
                              : static_cast<char>(pick(kind == 2 ? 0 : 32, kind == 2 ? 255 : 126));
        }
        label = "write " + testing::Escaped(text);
        screen.Write(text);
        dos.Write(text);
      } else if (operation == 5) {
        label = "clear window";
        screen.Clear();
        for (int row = dos.Top; row <= dos.Bottom; ++row) dos.Blank(row, dos.Left, dos.Right);
        dos.Row = dos.Top;
        dos.Column = dos.Left;
      } else if (operation == 6) {
        label = "clear to end of row";
        screen.ClearRowEnd();
        // Earlier text may have left the cursor right of the window, where nothing is cleared. It
        // may also stand left of it, and then clearing starts at the cursor and not at the
        // window's edge.
        if (dos.Column <= dos.Right) dos.Blank(dos.Row, dos.Column, dos.Right);
      } else if (operation == 7 || operation == 8) {
        // The ranges reach past the screen on both sides, so refused moves are drawn as well.
        int column = pick(-1, columns + 1), row = pick(-1, rows + 1);
        label = "move " + std::to_string(column) + "," + std::to_string(row);
        screen.Move(column, row);
        if (column >= 1 && row >= 1 && column <= dos.Right - dos.Left + 1 &&
            row <= dos.Bottom - dos.Top + 1) {
          dos.Column = dos.Left + column - 1;
          dos.Row = dos.Top + row - 1;
        }
      } else {
        int left = pick(0, columns + 1), top = pick(0, rows + 1);
        // Starting one below left and top also draws windows with their edges reversed, which both
        // sides must ignore.
        int right = pick(left - 1, columns + 1), bottom = pick(top - 1, rows + 1);
        label = "window " + std::to_string(left) + "," + std::to_string(top) + "," +
                std::to_string(right) + "," + std::to_string(bottom);
        screen.Window(left, top, right, bottom);
        if (left >= 1 && top >= 1 && left <= right && top <= bottom && right <= columns &&
            bottom <= rows) {
          dos.Left = left, dos.Top = top, dos.Right = right, dos.Bottom = bottom;
          dos.Column = left, dos.Row = top;
        }
      }
      SCOPED_TRACE("step " + std::to_string(step) + ": " + label);
      // Compares the raw cells, so trailing blanks count too. The assertions stop at the first
      // difference, as later steps would only carry it along.
      ASSERT_EQ(screen.Display.Cells, dos.Cells);
      ASSERT_EQ(screen.Model.CursorRow, dos.Row);
      ASSERT_EQ(screen.Model.CursorColumn, dos.Column);
      ASSERT_EQ(screen.Display.Row_, dos.Row);
      ASSERT_EQ(screen.Display.Column, dos.Column);
      ASSERT_TRUE(screen.Display.Faults.empty()) << screen.Display.Faults.front();
    }
  }
}

}  // namespace
}  // namespace zantu
