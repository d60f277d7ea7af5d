/*
 * Keeps a ScreenModel and a terminal in step by changing the cursor or window in the model and
 * appending the matching UTF-8 text and escape sequences to the caller's string. Text goes byte by
 * byte through the code page 437 table, or character by character when Utf8Text is set; both ways
 * wrap and scroll through SendLineFeed. Moving the cursor and setting or clearing the window end
 * by stating an absolute position. The terminal is never asked where it stands, so a cursor change
 * in the model must have its bytes appended in the same operation.
 */
#include "platform/console/ScreenModel.h"

#include <array>

#include "text/Characters.h"

namespace zantu {

namespace {

// Code page 437 as shown on a PC screen; the control range shows its graphic glyphs.
constexpr char32_t Codepage437[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027,  // 20
    0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 28
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,  // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 38
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,  // 40
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 48
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057,  // 50
    0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 58
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,  // 60
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 68
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,  // 70
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 78
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// One glyph in UTF-8. The codes in the table all lie below 0x10000, so three bytes are the longest
// form, and Length says how many count.
struct GlyphText {
  char Bytes[4] = {};
  int Length = 0;
};

// Picks the UTF-8 length from the size of the code: 0x41 stays one byte, 0x00E9 becomes C3 A9,
// 0x2588 becomes E2 96 88. There is no four-byte form, so a code must be below 0x10000.
constexpr GlyphText EncodedGlyph(char32_t code) {
  GlyphText glyph;
  if (code < 0x80) {
    glyph.Bytes[0] = static_cast<char>(code);
    glyph.Length = 1;
  } else if (code < 0x800) {
    glyph.Bytes[0] = static_cast<char>(0xC0 | (code >> 6));
    glyph.Bytes[1] = static_cast<char>(0x80 | (code & 0x3F));
    glyph.Length = 2;
  } else {
    glyph.Bytes[0] = static_cast<char>(0xE0 | (code >> 12));
    glyph.Bytes[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    glyph.Bytes[2] = static_cast<char>(0x80 | (code & 0x3F));
    glyph.Length = 3;
  }
  return glyph;
}

constexpr std::array<GlyphText, 256> EncodedGlyphs() {
  std::array<GlyphText, 256> glyphs{};
  for (int byte = 0; byte < 256; ++byte) glyphs[byte] = EncodedGlyph(Codepage437[byte]);
  return glyphs;
}

// Built at compile time and kept for the whole run, which is why Codepage437Glyph can hand out
// views into it.
constexpr std::array<GlyphText, 256> Glyphs = EncodedGlyphs();

void AppendNumber(std::string& terminal, int number) { terminal += std::to_string(number); }

void SendCursorPosition(const ScreenModel& screen, std::string& terminal) {
  terminal += "\x1b[";
  AppendNumber(terminal, screen.CursorRow);
  terminal += ';';
  AppendNumber(terminal, screen.CursorColumn);
  terminal += 'H';
}

// Blanks columns from `column` to the window's right edge on the terminal's current row,
// leaving its cursor where it is.
void SendRowBlanking(const ScreenModel& screen, int column, std::string& terminal) {
  // Erasing the entire row ignores the cursor's column, so it fits only when the blanking starts
  // at column 1 and the window reaches the screen's edge.
  if (column == 1 && screen.WindowRight == screen.Columns) {
    terminal += "\x1b[2K";
  } else if (screen.WindowRight == screen.Columns) {
    terminal += "\x1b[K";
  } else {
    // Cells right of the window must survive, so an exact count is erased: with the right edge at
    // 40 and column 15 that is 40 - 15 + 1 = 26 cells.
    terminal += "\x1b[";
    AppendNumber(terminal, screen.WindowRight - column + 1);
    terminal += 'X';
  }
}

// One row down in the same column; on the last row the whole screen scrolls up. A terminal
// that turns LF into CR LF gets the column restated.
void SendLineFeed(ScreenModel& screen, std::string& terminal) {
  if (screen.CursorRow < screen.Rows) {
    ++screen.CursorRow;
  } else {
    // The cursor stays on the last row while the text moves up beneath it, so only the scroll
    // count changes.
    ++screen.Scrolled;
  }
  terminal += '\n';
  // In column 1 a bare LF and a CR LF land in the same place, so nothing needs restating.
  if (screen.CursorColumn != 1) {
    terminal += "\x1b[";
    AppendNumber(terminal, screen.CursorColumn);
    terminal += 'G';
  }
}

// One column on: on the last column DOS moves the cursor to the next row at once; a terminal
// holds it there until the next character, so the move is made explicit.
void AdvanceColumn(ScreenModel& screen, std::string& terminal) {
  if (screen.CursorColumn < screen.Columns) {
    ++screen.CursorColumn;
  } else {
    // The column is set before SendLineFeed, which reads it to decide whether to restate the
    // column.
    screen.CursorColumn = 1;
    terminal += '\r';
    SendLineFeed(screen, terminal);
  }
}

// Characters a terminal would act on rather than show.
bool IsControlCharacter(char32_t code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x061C || code == 0x200E ||
         code == 0x200F || (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// Sorts each character into a line control, a replaced control or shown text, then moves the
// cursor by the columns it takes. The loop advances by the decoded Length, so it relies on that
// being at least 1 for ill-formed input too.
void WriteUtf8ScreenText(ScreenModel& screen, std::string_view bytes, std::string& terminal) {
  for (std::size_t at = 0; at < bytes.size();) {
    Utf8Character character = NextUtf8Character(bytes, at);
    std::string_view shown = bytes.substr(at, character.Length);
    at += character.Length;
    char32_t code = character.Code;
    if (code == '\r') {
      screen.CursorColumn = 1;
      terminal += '\r';
      continue;
    }
    if (code == '\n') {
      SendLineFeed(screen, terminal);
      continue;
    }
    int columns = 1;
    // This test must come before IsControlCharacter, which also matches these codes and would turn
    // their glyphs into U+FFFD.
    if (code < 0x20 || code == 0x7F) {
      shown = Codepage437Glyph(static_cast<unsigned char>(code));
    } else if (!character.Valid || IsControlCharacter(code)) {
      shown = "\xEF\xBF\xBD";
    } else {
      columns = CharacterColumns(code);
    }
    // A character without a column of its own is sent as it is and leaves the model's cursor
    // alone.
    if (columns == 0) {
      terminal += shown;
      continue;
    }
    // A wide character in column 80 of 80 has room for only half of itself, so the row is ended
    // first, leaving that last column as it was.
    if (columns == 2 && screen.CursorColumn == screen.Columns) {
      screen.CursorColumn = 1;
      terminal += '\r';
      SendLineFeed(screen, terminal);
    }
    terminal += shown;
    // One of the two columns is counted here and the other by AdvanceColumn: from column 79 of 80
    // the cursor goes to 80, then to column 1 of the next row. The bound keeps the cursor inside a
    // screen one column wide.
    if (columns == 2 && screen.CursorColumn < screen.Columns) ++screen.CursorColumn;
    AdvanceColumn(screen, terminal);
  }
}

}  // namespace

std::string_view Codepage437Glyph(unsigned char byte) {
  return {Glyphs[byte].Bytes, static_cast<std::size_t>(Glyphs[byte].Length)};
}

// Sizes below 1 are raised to 1, and the window is then fitted to the result, because its defaults
// describe an 80 by 25 screen whatever size was asked for.
ScreenModel NewScreenModel(int rows, int columns) {
  ScreenModel screen;
  screen.Rows = rows < 1 ? 1 : rows;
  screen.Columns = columns < 1 ? 1 : columns;
  screen.WindowRight = screen.Columns;
  screen.WindowBottom = screen.Rows;
  return screen;
}

void WriteScreenText(ScreenModel& screen, std::string_view bytes, std::string& terminal) {
  if (screen.Utf8Text) {
    WriteUtf8ScreenText(screen, bytes, terminal);
    return;
  }
  for (char byte : bytes) {
    if (byte == '\r') {
      screen.CursorColumn = 1;
      terminal += '\r';
    } else if (byte == '\n') {
      SendLineFeed(screen, terminal);
    } else {
      // The cast matters where char is signed: byte 0x80 would otherwise become a negative table
      // index.
      terminal += Codepage437Glyph(static_cast<unsigned char>(byte));
      if (screen.CursorColumn < screen.Columns) {
        ++screen.CursorColumn;
      } else {
        // A terminal holds the cursor on the last column until the next character; DOS
        // moves on at once, so the move is made explicit.
        screen.CursorColumn = 1;
        terminal += '\r';
        SendLineFeed(screen, terminal);
      }
    }
  }
}

// A window covering the whole screen is erased in one sequence; a smaller one is blanked row by
// row, so that what surrounds it stays.
void ClearScreenWindow(ScreenModel& screen, std::string& terminal) {
  if (screen.WindowLeft == 1 && screen.WindowTop == 1 && screen.WindowRight == screen.Columns &&
      screen.WindowBottom == screen.Rows) {
    terminal += "\x1b[H\x1b[2J";
  } else {
    for (int row = screen.WindowTop; row <= screen.WindowBottom; ++row) {
      // SendRowBlanking works from the terminal's own cursor, so each row needs the cursor placed
      // at the window's left edge first.
      screen.CursorRow = row;
      screen.CursorColumn = screen.WindowLeft;
      SendCursorPosition(screen, terminal);
      SendRowBlanking(screen, screen.WindowLeft, terminal);
    }
  }
  // The row loop leaves the cursor on the window's bottom row, so the corner is set and stated
  // again for both cases.
  screen.CursorColumn = screen.WindowLeft;
  screen.CursorRow = screen.WindowTop;
  SendCursorPosition(screen, terminal);
}

void ClearScreenToEndOfRow(ScreenModel& screen, std::string& terminal) {
  // One column past the edge the count in SendRowBlanking would be 0, which terminals take as 1,
  // erasing a cell outside the window.
  if (screen.CursorColumn > screen.WindowRight) return;
  SendRowBlanking(screen, screen.CursorColumn, terminal);
}

void MoveScreenCursor(ScreenModel& screen, int column, int row, std::string& terminal) {
  int width = screen.WindowRight - screen.WindowLeft + 1;
  int height = screen.WindowBottom - screen.WindowTop + 1;
  // The limits are the window's own width and height, not the screen's. With WindowLeft 10, column
  // 3 becomes screen column 10 + 3 - 1 = 12.
  if (column < 1 || column > width || row < 1 || row > height) return;
  screen.CursorColumn = screen.WindowLeft + column - 1;
  screen.CursorRow = screen.WindowTop + row - 1;
  SendCursorPosition(screen, terminal);
}

void SetScreenWindow(ScreenModel& screen, int left, int top, int right, int bottom,
                     std::string& terminal) {
  // Both checks come before the first assignment, so a refused window leaves the old one and the
  // cursor untouched. They also keep the width and height at least 1.
  if (left < 1 || left > right || right > screen.Columns) return;
  if (top < 1 || top > bottom || bottom > screen.Rows) return;
  screen.WindowLeft = left;
  screen.WindowTop = top;
  screen.WindowRight = right;
  screen.WindowBottom = bottom;
  screen.CursorColumn = left;
  screen.CursorRow = top;
  SendCursorPosition(screen, terminal);
}

// With WindowTop 5, a cursor on screen row 5 gives 1 and one on row 3 gives -1.
int ScreenCursorRow(const ScreenModel& screen) { return screen.CursorRow - screen.WindowTop + 1; }

void EndScreenInputLine(ScreenModel& screen, bool terminalEchoedLineEnd, std::string& terminal) {
  screen.CursorColumn = 1;
  // An echoed ENTER has already moved the terminal, so only the model follows here; sending a line
  // feed as well would move down twice.
  if (terminalEchoedLineEnd) {
    if (screen.CursorRow < screen.Rows) {
      ++screen.CursorRow;
    } else {
      ++screen.Scrolled;
    }
  } else {
    terminal += '\r';
    SendLineFeed(screen, terminal);
  }
  SendCursorPosition(screen, terminal);
}

}  // namespace zantu
