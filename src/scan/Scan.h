// Message base scanning: the message file list, the Fido message scan, the Squish data scan.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Files.h"
#include "run/RunState.h"

namespace zantu {

constexpr std::size_t MessageHeaderSize = 190;
constexpr std::size_t SquishBlockSize = 4096;
constexpr std::size_t ScanLineCapacity = 255;
constexpr std::size_t UncutOriginLineLength = 79;  // the cut of a line without /N

// Expands the pattern in slot 1 of MsgFileList, sets MsgPath to its directory and lists the
// matching message files into slots 2 to MsgCount + 1, in directory order. Stops the run with
// " does not exist!" when nothing matches, and with "Too many messages!  Maximum 750" (exit
// code 2) at a 750th file.
void ListMessageFiles(RunState& state);

// Appends the first origin line of every listed message file to OriginTable, keeping the
// progress line on the console. A listed file that cannot be opened or read contributes
// nothing: it is named after the progress line ("Can't read " and its path) and added to
// UnreadableFiles. Ends the run with "No Origin lines found!" when nothing was collected
// (exit code 1, or 2 when a file could not be read).
void ScanFidoMessages(RunState& state);

// Reads the 190 header bytes of an open message file one at a time into header[0..189]; past
// the end of the file they read as Ctrl-Z.
void ReadMessageHeader(MessageFile& file, unsigned char* header);

// Appends every origin line of the Squish data file (SquishDataPath), read as a plain stream
// in 4096-byte blocks, and sets MsgCount to OriginCount. Stops with " does not exist!" when the
// file cannot be opened, with "Can't read " and the path (exit code 2) on a read error in the
// middle, and with "No Origin lines found!" (exit code 1) when nothing was collected.
void ScanSquishData(RunState& state);

// Writes OriginCount at column 19 of the current row.
void ShowOriginCount(const RunState& state);

// The Squish stream rules, byte by byte: bytes 10, 13 and 32-126 are taken into line (at most
// 255 kept), every other byte is dropped; a taken 10 or 13 completes the line, which goes to
// TakeSquishLine and is emptied. line carries over between calls, so a line may span blocks.
void ScanSquishBytes(RunState& state, std::string_view bytes, std::string& line);
// One completed Squish line (without its line end): the cut to 79 without /N, one leading
// blank removed, then the "# Origin: " and "* Origin: " tests in that order, each storing
// the text after its marker.
void TakeSquishLine(RunState& state, std::string_view line);

}  // namespace zantu
