// The program's own model of the screen, and the terminal bytes that keep a VT100/ANSI
// terminal in step with it. Pure: no operating-system calls; each operation updates the model
// and appends what must be sent to the terminal.
//
// The model behaves as a DOS text screen: a character written in the screen's last column
// moves the cursor to column 1 of the next row at once; a line feed on the screen's last row
// scrolls the whole screen up, whatever window is set (the terminal's scrolling region is never
// used); carriage return goes to column 1, line feed one row down in the same column. The
// window only confines clearing and cursor moves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zantu {

// All coordinates are screen coordinates counted from 1 at the top left, except where an
// operation says "window-relative".
struct ScreenModel {
  int Rows = 25;
  int Columns = 80;
  int WindowLeft = 1;
  int WindowTop = 1;
  int WindowRight = 80;
  int WindowBottom = 25;
  int CursorColumn = 1;
  int CursorRow = 1;
  // With /C the text is UTF-8 (see WriteScreenText).
  bool Utf8Text = false;
  // Rows the whole screen has scrolled up so far.
  std::int64_t Scrolled = 0;
};

// A screen of the given size (each at least 1), the window the whole screen, the cursor at
// the top left.
ScreenModel NewScreenModel(int rows, int columns);

// Shows bytes at the cursor and moves it. Bytes 32-126 show as themselves, CR and LF act as
// controls, every other byte shows as its code page 437 glyph in UTF-8: no byte of the text
// reaches the terminal as a control or escape sequence. With Utf8Text the bytes are read as
// UTF-8 instead (each call holding whole characters): a character shows as itself in the
// columns it takes (two for a wide one, which moves to the next row rather than be split;
// none for a combining mark), the controls below 32 and 127 as their code page 437 glyphs, and
// the other controls (128 to 159, the direction marks and overrides, the line and paragraph
// separators) and ill-formed bytes as U+FFFD.
void WriteScreenText(ScreenModel& screen, std::string_view bytes, std::string& terminal);
// Blanks the window; the cursor goes to its top-left corner.
void ClearScreenWindow(ScreenModel& screen, std::string& terminal);
// Blanks from the cursor to the window's right edge; the cursor stays. Nothing when the cursor
// stands right of the window.
void ClearScreenToEndOfRow(ScreenModel& screen, std::string& terminal);
// Moves the cursor to a window-relative position; a position outside the window is ignored.
void MoveScreenCursor(ScreenModel& screen, int column, int row, std::string& terminal);
// Sets the window; ignored unless 1 <= left <= right <= Columns and 1 <= top <= bottom <= Rows.
// An accepted window puts the cursor at its top-left corner.
void SetScreenWindow(ScreenModel& screen, int left, int top, int right, int bottom,
                     std::string& terminal);
// The cursor's row, window-relative (0 or less when the cursor stands above the window).
int ScreenCursorRow(const ScreenModel& screen);
// After a line was read from the keyboard: the cursor goes to column 1 of the next row,
// scrolling on the last row. When the terminal's own echo of ENTER already moved its cursor
// there, only the cursor position is restated; otherwise the line end is sent too.
void EndScreenInputLine(ScreenModel& screen, bool terminalEchoedLineEnd, std::string& terminal);

// The UTF-8 form of a byte's code page 437 glyph (byte 0 shows as a blank).
std::string_view Codepage437Glyph(unsigned char byte);

}  // namespace zantu
