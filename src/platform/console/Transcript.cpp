/*
 * Turns console writes and cursor moves into plain lines by collecting one row in memory and
 * appending it to the output when it ends or is flushed. Writes go through PutByte at Column, and
 * EndRow is the one place that finishes a row. The public operations settle a held CR before
 * acting, because it may still turn out to be text. Sent never exceeds the length of Row.
 */
#include "platform/console/Transcript.h"

namespace zantu {

namespace {

// Starts at Sent, so flushing twice does not repeat bytes.
void SendRow(Transcript& transcript, std::string& out) {
  AppendSafeText(out, std::string_view(transcript.Row).substr(transcript.Sent), transcript.Form);
  transcript.Sent = transcript.Row.size();
}

void EndRow(Transcript& transcript, std::string& out) {
  SendRow(transcript, out);
  out += '\n';
  transcript.Row.clear();
  transcript.Column = 0;
  transcript.Sent = 0;
  ++transcript.CursorRow;
  transcript.Started = true;
}

void PutByte(Transcript& transcript, char byte, std::string& out) {
  // Flushed bytes cannot be changed: with "12%" sent and the cursor back at column 0, the next
  // byte opens a new row. EndRow resets Column, hence the saved copy.
  if (transcript.Column < transcript.Sent) {
    std::size_t column = transcript.Column;
    EndRow(transcript, out);
    transcript.Column = column;
  }
  std::string& row = transcript.Row;
  if (transcript.Column < row.size()) {
    row[transcript.Column] = byte;
  } else {
    // A cursor beyond the row's end leaves a gap, filled with blanks so the byte lands in its
    // column.
    row.append(transcript.Column - row.size(), ' ');
    row += byte;
  }
  ++transcript.Column;
  transcript.Started = true;
}

// A CR that no LF followed is a byte of the text.
void SettleCarriageReturn(Transcript& transcript, std::string& out) {
  if (!transcript.CarriageReturn) return;
  transcript.CarriageReturn = false;
  PutByte(transcript, '\r', out);
}

}  // namespace

void WriteTranscriptText(Transcript& transcript, std::string_view bytes, std::string& out) {
  for (char byte : bytes) {
    // The flag outlives the call, so a CR and LF split between two writes still pair.
    if (transcript.CarriageReturn && byte == '\n') {
      transcript.CarriageReturn = false;
      EndRow(transcript, out);
      continue;
    }
    SettleCarriageReturn(transcript, out);
    if (byte == '\r') {
      transcript.CarriageReturn = true;
    } else {
      PutByte(transcript, byte, out);
    }
  }
}

void MoveTranscriptCursor(Transcript& transcript, int column, int row, std::string& out) {
  SettleCarriageReturn(transcript, out);
  while (transcript.CursorRow < row) {
    // Until something is written, only the row number advances, so no leading empty lines go out.
    if (transcript.Started) {
      EndRow(transcript, out);
    } else {
      ++transcript.CursorRow;
    }
  }
  transcript.Column = column > 1 ? std::size_t(column - 1) : 0;
}

void ClearTranscriptRow(Transcript& transcript, std::string& out) {
  SettleCarriageReturn(transcript, out);
  if (transcript.Column >= transcript.Row.size()) return;
  std::size_t column = transcript.Column;
  EndRow(transcript, out);
  transcript.Column = column;
}

void ClearTranscriptWindow(Transcript& transcript, std::string& out) {
  SettleCarriageReturn(transcript, out);
  if (!transcript.Row.empty()) EndRow(transcript, out);
  transcript.Column = 0;
}

void FlushTranscript(Transcript& transcript, std::string& out) {
  SettleCarriageReturn(transcript, out);
  SendRow(transcript, out);
}

}  // namespace zantu
