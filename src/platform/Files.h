// Files: the directory search, the message file reader, report files and data files.
// Every path given here is an expanded path (see Paths.h); host look-up happens inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zantu {

// Directory search with attribute 0 for an expanded pattern ("C:\FIDO\*.MSG"): "*" matches
// any run of bytes and "?" one byte, without regard to case. Lists regular files (links
// followed, read-only ones included); names beginning with "." never match; directories and
// special files never match. Names come as the host stores them, in natural order (2.MSG
// before 10.MSG). Returns false when nothing matches or the directory does not exist.
bool SearchDirectory(std::string_view expandedPattern, std::vector<std::string>& names);

// A message file read as text, with the byte, line and end-of-text rules of a stored message.
struct MessageFile {
  int Descriptor = -1;
  bool Failed = false;       // a read error happened; the reader then acts as at the end
  std::size_t Position = 0;  // in Buffer
  std::size_t Filled = 0;
  bool EndOfFile = false;
  unsigned char Buffer[8192] = {};
};

// Opens a regular file read-only; false when there is none (or it is a directory, FIFO ...).
bool OpenMessageFile(MessageFile& file, std::string_view expandedPath);
// The next byte whatever its value; Ctrl-Z (26) at the end of the file, without moving.
unsigned char ReadMessageByte(MessageFile& file);
// Passes over bytes 0-32 except 26, then: true at the end of the file or at a Ctrl-Z (not
// consumed), false at any other byte.
bool AtEndOfText(MessageFile& file);
// The bytes up to the next CR or Ctrl-Z, at most 255 of them, into line; then moves past the
// rest of the line, its CR and one LF right after it. Stops before a Ctrl-Z and at the end.
void ReadMessageLine(MessageFile& file, std::string& line);
void CloseMessageFile(MessageFile& file);

// A report file open for writing. Writes are buffered; every call tells whether all went well
// so far.
struct ReportWriter {
  int Descriptor = -1;
  bool Failed = false;
  std::string Pending;
};

// Creates the file, emptying one that exists; a new file gets the expanded name (capitals).
// A writer that is still open is closed first. An existing regular file is written over and
// cut after the report when it is closed, or by CutOverwrittenReport, or when opened for
// reading as a message or data file in the meantime.
bool CreateReportFile(ReportWriter& writer, std::string_view expandedPath);
// Opens an existing file for appending. When its last 128 bytes (the whole file if shorter)
// hold a Ctrl-Z, the file is cut at the first such byte at once and writing starts there.
// False when the file does not exist or cannot be opened so (a FIFO, a directory). A file
// that may be written but not read is appended to without the Ctrl-Z cut.
bool AppendReportFile(ReportWriter& writer, std::string_view expandedPath);
// Buffered: a failure may show only in a later call or in CloseReportFile.
bool WriteReportText(ReportWriter& writer, std::string_view bytes);
// Flushes, cuts an overwritten file after the report, syncs a regular file's data and
// closes; false when any write or the closing failed.
// Failed keeps telling so afterwards.
bool CloseReportFile(ReportWriter& writer);
bool IsReportFileOpen(const ReportWriter& writer);
// Cuts the report file being written over after what has reached it so far: for the ends of
// the process that do not close it.
void CutOverwrittenReport();

struct DataReadAhead;

// A data file read in blocks, read-only, of any size.
struct DataFile {
  int Descriptor = -1;
  std::uint64_t Size = 0;
  std::uint64_t Position = 0;  // bytes handed out so far
  bool Failed = false;
  DataReadAhead* Ahead = nullptr;
  bool AheadDecided = false;
  // The reader fell behind and was stopped: the rest is read here in pieces of its size, so
  // that the pieces, and where a read error cuts them, are the same whoever reads them.
  bool AheadLeft = false;

  DataFile() = default;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;
  ~DataFile();
};

// Opens a regular file read-only (never for writing: a read-only base must scan); false for
// a missing file, a directory or any other special file.
bool OpenDataFile(DataFile& file, std::string_view expandedPath);
// Reads up to size bytes at the current position; returns the number read, fewer only at the
// end of the file. On a read error sets Failed and returns 0.
std::size_t ReadDataBlock(DataFile& file, void* buffer, std::size_t size);
// The next piece of the file, for reading it from start to end with one buffer: bytes is
// pointed at it, and it stays valid until the next call or CloseDataFile. Returns its size, 0
// at the end and on a read error (Failed is set once every piece before the error has been
// handed out). A piece fills the buffer, or, when the file is read ahead, 1/ReadAheadSlots of
// it; fewer bytes only at the end. A large file is read ahead on a second thread, with the
// buffer as its ring of pieces, so that the host's copying of the next pieces overlaps the
// work on this one (see ReadAheadUse).
std::size_t NextDataPiece(DataFile& file, unsigned char* buffer, std::size_t size,
                          const unsigned char*& bytes);
constexpr std::uint32_t ReadAheadSlots = 2;
// Whether NextDataPiece will read the file ahead, asked before its first piece.
bool WillReadAhead(const DataFile& file);
// The buffer to give NextDataPiece for a file read ahead: two pieces of 512 KiB. Each handover
// of a piece between the threads costs; in pieces of 128 KiB the 1 GiB run took a fifth longer.
constexpr std::size_t ReadAheadBufferSize = 1024 * 1024;
// When NextDataPiece reads ahead. Files of 256 MiB and more, where the host gives the process a
// second processor, unless a test says otherwise. A reader that falls behind (its processor
// busy elsewhere) is stopped and the rest read as without it. Always: waits for the reader
// whatever it takes; SlowReader: always, with a reader that sleeps before each piece, so that
// it falls behind.
enum class ReadAheadUse { WhenItPays, Always, Never, SlowReader };
void UseReadAhead(ReadAheadUse use);
// True once Position reached Size (a file that shrank while read ends early), after a read
// error, and for a file that is not open.
bool AtEndOfDataFile(const DataFile& file);
// Stops reading ahead and closes; nothing happens for a file that is not open.
void CloseDataFile(DataFile& file);

// True when standard output is a terminal, so that every byte written to it shows on the
// screen at once (the console's screen is then standard output).
bool StandardOutputIsTerminal();

}  // namespace zantu
