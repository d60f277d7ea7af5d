// Message base scanning, the stages' entry points: the message file list, the Fido message
// scan, the Squish data scan, the JAM scan; and what their rules share (the origin markers, the
// lengths of a line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/DataFile.h"
#include "platform/files/MessageFile.h"
#include "run/RunState.h"
#include "scan/Progress.h"
#include "text/Text.h"

namespace zantu {

constexpr std::size_t MessageHeaderSize = 190;
constexpr std::size_t ScanLineCapacity = 255;
constexpr std::size_t UncutOriginLineLength = 79;  // the cut of a line without /N
// With /C a line holds 255 characters, of up to four bytes each as read.
constexpr std::size_t ReadLineCapacity = ScanLineCapacity * 4;

// The two markers an origin line begins with; the origin's text follows.
constexpr std::string_view HashOriginMarker = "# Origin: ";
constexpr std::string_view StarOriginMarker = "* Origin: ";
static_assert(HashOriginMarker.size() == StarOriginMarker.size());

// Stops the run with StopWithError, ReportFileName followed by " is part of the message base!",
// when the report file is a file of the base the run is to read, or would become one: a *.MSG
// file of the area (a new name that the area's listing takes included), the Squish .SQD, .SQI
// or .SQL, the JAM .JHR, .JDX, .JDT or .JLR; under any name, case or link (ReportGoesIntoBase).
// Nothing has been written then, and the report file stays as it was.
void RefuseReportInBase(const RunState& state);

// Finds the directory of the pattern in slot 1 of MsgFileList, sets MsgPath to its host path and
// slot 1 to the pattern shown ("/var/spool/fido/ru.linux/*.msg"), and lists the host paths of
// the matching message files into slots 2 to MsgCount + 1, in natural order, the list growing to
// hold them all. Stops the run with " does not exist!" when nothing matches, and with "Can't
// read " and the directory when it (or one above it) may not be read.
void ListMessageFiles(RunState& state);

// Appends the first origin line of every listed message file to OriginTable, keeping the
// progress line on the console. A listed file that cannot be opened or read contributes
// nothing: it is named after the progress line ("Can't read " and its path) and added to
// UnreadableFiles. A listed file that is gone (purged meanwhile) leaves the list and MsgCount
// without a word. Ends the run with "No Origin lines found!" when nothing was collected
// (exit code 1, or 2 when a file could not be read).
void ScanFidoMessages(RunState& state);
// Test seam: the message files read in parts of filesPerPart files by at most threads threads;
// 0 for either restores the program's own choice.
void SetFidoParts(std::int32_t filesPerPart, unsigned threads);

// Reads the 190 header bytes of an open message file one at a time into header[0..189]; past
// the end of the file they read as Ctrl-Z.
void ReadMessageHeader(MessageFile& file, unsigned char* header);

// Appends every origin line of the Squish data file (SquishDataPath), read as a plain stream
// by the scan below, and sets MsgCount to OriginsCollected. Stops with " does not exist!" when
// the file cannot be opened, with "Can't read " and the path (exit code 2) on a read error in the
// middle, and with "No Origin lines found!" (exit code 1) when nothing was collected.
void ScanSquishData(RunState& state);

// Appends the first origin line of every message of the JAM base named by MsgPath (its .JHR,
// .JDX and .JDT files), in the order of the index, keeping the progress line on the console;
// MsgCount becomes the number of messages read. Deleted messages and index records without a
// message are passed over; damaged messages (a header without its signature, a header or a
// text beyond its file) are counted in DamagedMessages and named after the progress line.
// Stops with " does not exist!" for a missing file, " is not a JAM message base" for a .JHR
// without its base header, "Can't read " and the path (exit code 2) on a read error, and "No
// Origin lines found!" (exit code 1, or 2 after damaged messages) when nothing was collected.
void ScanJamBase(RunState& state);
// Test seam: the JAM index read in parts of partRecords records by at most threads threads; 0
// for either restores the program's own choice.
void SetJamParts(std::uint64_t partRecords, unsigned threads);
// Test seam: opened, when not nullptr, is called once the three files are open, before any of
// their bytes is read (a test cuts a file there); nullptr restores the plain scan.
void SetJamFilesOpened(void (*opened)());

// The kludges of a message that name its character set ("CHRS: CP866 2"), without the ^A, as
// the JAM scan finds them in the FTSKLUDGE subfields of the message being read. The texts are
// views into the base's bytes, valid while the message is read; more than Capacity are not kept.
struct CharacterSetKludges {
  static constexpr std::size_t Capacity = 4;
  std::size_t Count = 0;
  std::string_view Texts[Capacity];
};
// Whether a kludge (without its ^A) names a character set: it begins with "CHRS:", "CHARSET:"
// or "CODEPAGE:".
bool NamesCharacterSet(std::string_view kludge);
// The character-set kludges among the FTSKLUDGE subfields of a JAM message header's subfield
// bytes, in their order, as far as whole subfields reach.
CharacterSetKludges CharacterSetKludgesOf(std::string_view subfields);

// A base file's host path without its extension (".sqd", ".jhr"): the base as the progress
// line names it.
std::string BaseNameOf(const std::string& baseFilePath);
// For a base file that could not be opened: "Can't read " and the directory on its way that may
// not be searched, when there is one (StopWithReadError); otherwise the path followed by " does
// not exist!" (StopWithError).
[[noreturn]] void StopWithMissingFile(const std::string& path);

// Where the Squish scan reads the stream: the data file, or bytes in memory (to check it).
struct SquishSource {
  const DataFile* File = nullptr;
  std::string_view Bytes;
};

// Scans the whole stream of size bytes into the origin table, in parts on as many threads as
// the machine offers for it (SetSquishParts), as one scan from the start would collect it.
// The progress line, when given, is brought up to the number of origins found now and then, on
// the calling thread. False on a read error; StopOutOfMemory when memory runs out.
bool CollectSquishStream(RunState& state, const SquishSource& source, std::uint64_t size,
                         ProgressLine* progress = nullptr);

// Test seam: parts of partSize bytes scanned by at most threads threads; 0 for either restores
// the program's own choice.
void SetSquishParts(std::uint64_t partSize, unsigned threads);

}  // namespace zantu
