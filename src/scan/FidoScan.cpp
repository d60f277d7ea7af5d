#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/console/Console.h"
#include "platform/files/MessageFile.h"
#include "run/Stops.h"
#include "scan/Lines.h"
#include "scan/OriginLine.h"
#include "scan/Parts.h"
#include "scan/Progress.h"
#include "scan/Scan.h"
#include "scan/StoredMessage.h"
#include "text/Text.h"

namespace zantu {

namespace {

// Files are read in parts of the list, shared out among the threads as they go.
constexpr std::uint64_t DefaultFilesPerPart = 16;

enum class FileOutcome : unsigned char {
  Read,
  Gone,  // removed since the listing (a tosser purging the area): as if never listed
  Unreadable,
};

// What a thread reads a file with.
struct FidoWork {
  std::string Line;
  MessageOrigins Origins;  // of the file being read
  unsigned char Header[MessageHeaderSize];
};

// Reads one message file up to its first origin line, whose origins are counted only when the
// file was read without fault. With /C the line as read is the key, with its set, decoded at
// the merge. A file that is gone costs its failed open alone.
FileOutcome ScanMessageFile(const RunState& state, const std::string& path, PartScan& scan,
                            FidoWork& work) {
  MessageFile file;
  if (!OpenMessageFile(file, path)) return file.Gone ? FileOutcome::Gone : FileOutcome::Unreadable;
  std::string& line = work.Line;
  ReadMessageHeader(file, work.Header);
  CharsetKludges kludges;
  bool found = false;
  while (!found && !AtEndOfText(file)) {
    if (state.DecodeCharsets) {
      bool kludge = NextLineIsKludge(file);
      ReadMessageLine(file, line, ReadLineCapacity);
      if (kludge) NoteCharsetKludge(kludges, line);
    } else {
      ReadMessageLine(file, line);
    }
    found = line.starts_with(HashOriginMarker) || line.starts_with(StarOriginMarker);
  }
  bool failed = file.Failed;
  CloseMessageFile(file);
  if (failed) return FileOutcome::Unreadable;
  if (!found) return FileOutcome::Read;
  Charset set =
      state.DecodeCharsets ? CharsetOfKludges(kludges, state.DefaultCharset) : Charset::Cp437;
  CountMessageOrigins(state, line, set, scan, work.Origins);
  return FileOutcome::Read;
}

}  // namespace

void ScanFidoMessages(RunState& state) {
  GoToPosition(1, CurrentRow() + 2);

  std::uint64_t filesPerPart = ScanSizesSet().Part != 0 ? ScanSizesSet().Part : DefaultFilesPerPart;
  // [index]: how reading the file went
  auto* outcomes = static_cast<FileOutcome*>(AllocateOrStop(std::size_t(state.MsgCount) + 1));
  std::fill(outcomes, outcomes + state.MsgCount + 1, FileOutcome::Read);

  ProgressLine progress;
  StartMessageProgress(progress, state.MsgCount, state.MsgPath);
  ScannedParts scanned = ScanInParts<FidoWork>(
      std::uint64_t(state.MsgCount), filesPerPart, &progress, [&](PartScan& scan, FidoWork& work) {
        for (std::uint64_t index = scan.Begin + 1; index <= scan.End && !ScanFailed(scan);
             ++index) {
          AddProgress(scan, 1);
          outcomes[index] = ScanMessageFile(state, state.MsgFileList[index + 1], scan, work);
        }
      });
  EndScan(state, scanned, progress, state.MsgCount);

  // The files that are gone leave the list, and the count of messages, in their order.
  std::int32_t kept = 0;
  for (std::int32_t index = 1; index <= state.MsgCount; ++index) {
    if (outcomes[index] == FileOutcome::Gone) continue;
    if (outcomes[index] == FileOutcome::Unreadable) {
      state.UnreadableFiles.push_back(state.MsgFileList[index + 1]);
    }
    if (++kept != index) state.MsgFileList[kept + 1] = std::move(state.MsgFileList[index + 1]);
  }
  state.MsgCount = kept;
  ReleaseBlock(outcomes);

  // Each skipped file on a line of its own, then the blank row that ends every scan.
  if (!state.UnreadableFiles.empty()) {
    WriteLine();
    for (const std::string& path : state.UnreadableFiles) WriteLine("Can't read " + path);
    GoToPosition(1, CurrentRow() + 1);
  } else {
    GoToPosition(1, CurrentRow() + 2);
  }

  if (state.OriginsCollected < 1) {
    WriteLine("No Origin lines found!");
    EndRun(state.UnreadableFiles.empty() ? ExitNoOrigins : ExitFailure);
  }
}

}  // namespace zantu
