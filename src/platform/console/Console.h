// The console: text to standard output, cursor and window operations on the screen, and a
// line from the keyboard.
//
// The screen is standard output when that is a terminal; its size is the terminal's own. The
// cursor and the window live in the program's own model of the screen; coordinates are
// relative to the window, counted from 1. When standard output is not a terminal (a file, a
// pipe) there is no screen: what a screen would show is written as plain lines (Transcript.h),
// the window is the whole of an 80 x 25 screen and nothing is read from the keyboard.
//
// Output is buffered: it goes out when the buffer fills, before the keyboard is read, on
// FlushConsole and at process exit (EndProcess). A write to standard output that fails (a full
// disk, a closed pipe: SIGPIPE is ignored) ends the program at once: a one-line message on standard
// error ("zantu: can't write to standard output: <reason>") and exit code 2.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zantu {

// Finds the screen and its size. Called at start-up; further calls do nothing, and any other
// console call makes it first.
void StartConsole();

// Writes bytes to standard output. On the screen every byte moves the model's cursor and is
// shown as a DOS screen showed it (bytes 32-126 as themselves, CR and LF as controls, every
// other byte as its code page 437 glyph); no byte reaches the terminal as a control or escape
// sequence. Without a screen the bytes go into the transcript's lines, ended by LF alone, each
// control byte in its safe form (Transcript.h, SafeText.h).
void WriteText(std::string_view bytes);
// From now on the text written is UTF-8: the screen reads it so (ScreenModel.h says how it
// shows it), and standard output that is not the screen gets the UTF-8 safe form of controls.
void ShowTextAsUtf8();

// WriteText of bytes followed by a line end (CR LF; LF alone without a screen).
void WriteLine(std::string_view bytes = {});

// Blanks the window; the cursor goes to its top-left corner.
void ClearWindow();
// Blanks from the cursor to the end of its row (of the window); the cursor stays.
void ClearToEndOfRow();
// Moves the cursor; a position outside the window is ignored.
void GoToPosition(int column, int row);
// The cursor's row, relative to the window.
int CurrentRow();
// The rows the whole screen has scrolled up so far (a text on row r is now on row r minus the
// rows scrolled since); 0 without a screen, whose rows never move.
std::int64_t ScrolledRows();
// Sets the text window in screen coordinates; ignored unless it fits the screen. An accepted
// window puts the cursor at its top-left corner.
void SetWindow(int left, int top, int right, int bottom);

// True when standard output is a terminal: the screen.
bool HasScreen();
int ScreenRows();
int ScreenColumns();

// Flushes, then waits for ENTER on the terminal itself (/dev/tty, not standard input), in the
// terminal's own line mode with echo (its modes are never changed); the cursor then stands at
// column 1 of the next row, the screen scrolling on the last row. Returns the bytes typed
// before ENTER, as the terminal's line editing left them. Without a terminal it returns the
// empty line at once, writing and flushing nothing; end of input or a read error counts as
// ENTER.
std::string ReadKeyboardLine();

// Sends everything written so far to standard output and the screen.
void FlushConsole();

}  // namespace zantu
