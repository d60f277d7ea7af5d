// The report file: created anew or appended to, and changed only by a complete report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/paths/PathRules.h"

namespace zantu {

// How a report reaches its file.
enum class ReportPlacement {
  // A device, FIFO or other special file: written as the report goes.
  Direct,
  // A regular file, or one that does not exist yet: the report goes into a temporary file in
  // the same directory, which replaces it when the report is complete.
  Replacing,
  // A regular file whose directory takes no new file (or, after /F+, that cannot be read): the
  // report is kept in memory and written into the file itself when it is complete.
  WrittenAtClose,
};

// What a report made for a file that does not exist yet does with one that another run puts
// there before the report is complete.
enum class CreatedMeanwhile { Replaced, AppendedTo };

// A report file open for writing. Writes are buffered; every call tells whether all went well
// so far.
struct ReportWriter {
  int Descriptor = -1;
  bool Failed = false;
  std::string Pending;
  ReportPlacement Placement = ReportPlacement::Direct;
  // Replacing and WrittenAtClose: the directory of the report file (-1 where it cannot be
  // opened) and the file's name in it; Replacing: the temporary file's name.
  int Directory = -1;
  std::string TargetName;
  std::string TemporaryName;
  // The report follows the kept part of the file that is there when it is complete (after
  // /F+); else it replaces the file whole. Such a report stays in Pending until then.
  bool KeepsOldFile = false;
};

// Prepares a new report for the file at a host path (FindHostPath). A symbolic link leads to the
// file it names, which is the one replaced. A regular file is replaced, keeping its permission
// bits, only when CloseReportFile completes the report; until then it stays as it was, and a file
// that did not exist is not created. False, with nothing left behind, when the file could not be
// written: a directory, a file without write access, a missing directory, no room for a
// temporary file where a new file would be. A writer that is still open is discarded first.
bool CreateReportFile(ReportWriter& writer, const std::string& hostPath,
                      CreatedMeanwhile meanwhile = CreatedMeanwhile::Replaced);
// Prepares a report to be added to the existing file at a host path. When its last 128 bytes (the
// whole file if shorter) hold a Ctrl-Z, the report replaces the file from the first such byte on.
// The file changes only when CloseReportFile completes the report: the old part and the new block
// arrive together, the old part as the file holds it then. A regular file that may be written
// but not read gets the report at its end, without the Ctrl-Z cut. False when the file does not
// exist or cannot be opened so (a FIFO, a directory).
bool AppendReportFile(ReportWriter& writer, const std::string& hostPath);
// Buffered: a failure may show only in a later call or in CloseReportFile.
bool WriteReportText(ReportWriter& writer, std::string_view bytes);
// Completes the report: writes what is pending, syncs it and puts it in place of the old file
// (or into it); false when any of that failed, and the old file then stays as it was (except a
// WrittenAtClose file, which a failed write leaves incomplete). Failed keeps telling so
// afterwards. Runs that write one regular file take turns here (ReportLock.h): each waits
// until no other is reading the old file or putting its report in place, so every report
// arrives whole, after the kept part of the file as the run before left it. Direct reports
// take no turns.
bool CloseReportFile(ReportWriter& writer);
// Drops the report: the file stays as it was and the temporary file goes.
void DiscardReportFile(ReportWriter& writer);
bool IsReportFileOpen(const ReportWriter& writer);

// Whether a prepared report would be written into a file of the message base whose files take
// names in the host directory hostBaseDirectory: into a file there whose name the base
// takes, one that exists or one the report would create, or into a file that the base holds
// under any name (a hard link, or a symbolic link among the base's names). The report's file is
// the one the writer found, through links and in any letter case. False for a writer that is
// not open, and for a directory that does not exist.
bool ReportGoesIntoBase(const ReportWriter& writer, const std::string& hostBaseDirectory,
                        const BaseNames& names);

}  // namespace zantu
