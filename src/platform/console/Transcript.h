// What the console writes when standard output is not a terminal (a file, a pipe, a cron
// mail): the rows a screen would show, each written once, as plain lines. Pure: each operation
// updates the transcript and appends what must go to standard output.
//
// The row being written is held until the cursor leaves it, so that a count updated in place
// goes out once, with its final figures. Nothing written is ever taken back: clearing ends the
// row instead of blanking it, and a write over bytes already flushed starts a new row. CR LF
// ends a row, which goes out ended by LF alone, as lines are on this system; a lone CR or LF is
// a byte of the text. The bytes of a row go out as SafeText.h says (no control reaches the
// output as such). Rows before anything was written are not written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/console/SafeText.h"

namespace zantu {

struct Transcript {
  OutputText Form = OutputText::Bytes;
  std::string Row;              // the row under the cursor as it stands
  std::size_t Column = 0;       // where the next byte goes in Row
  std::size_t Sent = 0;         // bytes of Row already flushed
  int CursorRow = 1;            // counted from 1, never back
  bool Started = false;         // something was written
  bool CarriageReturn = false;  // a CR is held until it is known whether a LF follows
};

void WriteTranscriptText(Transcript& transcript, std::string_view bytes, std::string& out);
// Moves to a column of the same row or of a row further down (the rows in between end empty);
// a row above counts as the current one.
void MoveTranscriptCursor(Transcript& transcript, int column, int row, std::string& out);
// Ends the row when it holds bytes at or after the cursor, which then stands at the same
// column of the next row; otherwise nothing.
void ClearTranscriptRow(Transcript& transcript, std::string& out);
// Ends the row when it holds anything; the cursor goes to column 1.
void ClearTranscriptWindow(Transcript& transcript, std::string& out);
// Sends what the row holds so far; the row stays open.
void FlushTranscript(Transcript& transcript, std::string& out);

}  // namespace zantu
