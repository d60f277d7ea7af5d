// The report file: created anew or appended to, written through a buffer.
#pragma once

#include <string>
#include <string_view>

namespace zantu {

// A report file open for writing. Writes are buffered; every call tells whether all went well
// so far.
struct ReportWriter {
  int Descriptor = -1;
  bool Failed = false;
  std::string Pending;
};

// Creates the file, emptying one that exists (found without regard to case); a new file gets
// its name as typed in typedName, which expandedPath was expanded from (HostPathForCreation).
// A writer that is still open is closed first. An existing regular file is written over and
// cut after the report when it is closed, or when the process ends (EndProcess), or when opened
// for reading as a message or data file in the meantime.
bool CreateReportFile(ReportWriter& writer, std::string_view expandedPath,
                      std::string_view typedName);
// Opens an existing file for appending. When its last 128 bytes (the whole file if shorter)
// hold a Ctrl-Z, the file is cut at the first such byte at once and writing starts there.
// False when the file does not exist or cannot be opened so (a FIFO, a directory). A file
// that may be written but not read is appended to without the Ctrl-Z cut.
bool AppendReportFile(ReportWriter& writer, std::string_view expandedPath);
// Buffered: a failure may show only in a later call or in CloseReportFile.
bool WriteReportText(ReportWriter& writer, std::string_view bytes);
// Flushes, cuts an overwritten file after the report, syncs a regular file's data and
// closes; false when any write or the closing failed. Failed keeps telling so afterwards.
bool CloseReportFile(ReportWriter& writer);
bool IsReportFileOpen(const ReportWriter& writer);

}  // namespace zantu
