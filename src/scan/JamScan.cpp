#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "platform/console/Console.h"
#include "platform/files/JamFile.h"
#include "platform/files/JamRecords.h"
#include "run/Stops.h"
#include "scan/BaseFiles.h"
#include "scan/JamKludges.h"
#include "scan/Lines.h"
#include "scan/OriginLine.h"
#include "scan/Parts.h"
#include "scan/Progress.h"
#include "scan/Scan.h"
#include "scan/StoredMessage.h"
#include "text/Text.h"

namespace zantu {

namespace {

// The windows through which the three files are read: each piece stays in the processor's
// cache, and a base whose records follow each other costs about one read per window.
constexpr std::size_t IndexWindowSize = 64 * 1024;
constexpr std::size_t HeaderWindowSize = 256 * 1024;
constexpr std::size_t TextWindowCapacity = 256 * 1024;
// The subfields of a header are read at most this far: enough for any real header, and a
// SubfieldLen of garbage cannot make every message walk the rest of the file.
constexpr std::size_t SubfieldReach = HeaderWindowSize - JamFixedHeaderSize;

// The index is read in parts of consecutive records, shared out among the threads as they go;
// each thread should get several, so that one slowed down holds up the end little.
constexpr std::uint64_t MinPartRecords = 4096;
constexpr std::uint64_t MaxPartRecords = 65536;
constexpr std::uint64_t PartsPerThread = 8;
// How many messages a thread reads between two additions to the progress count.
constexpr std::int64_t ShowEvery = 256;

void (*FilesOpenedSeam)() = nullptr;

// The three files of the base, opened once, and what the threads count of it.
struct JamBase {
  explicit JamBase(const RunState& state)
      : State(state),
        HeaderPath(state.JamHeaderPath),
        IndexPath(state.JamIndexPath),
        TextPath(state.JamTextPath) {}
  const RunState& State;
  std::string HeaderPath, IndexPath, TextPath;
  JamFile Headers, Index, Texts;
  std::uint64_t Records = 0;
  std::uint64_t PartRecords = 0;
  std::size_t TextWindowSize = TextWindowCapacity;
  std::atomic<std::int32_t> MessagesRead{0};
  std::atomic<std::int32_t> Damaged{0};
};

// What a thread reads the base with: its views of the files, each through a window of its own.
struct JamWork {
  bool Ready = false;  // the views are set up
  JamFile Headers, Index, Texts;
  OriginLineSearch Search;
  MessageOrigins Origins;  // of the message being read
  alignas(ReadBufferAlignment) unsigned char IndexWindow[IndexWindowSize];
  alignas(ReadBufferAlignment) unsigned char HeaderWindow[HeaderWindowSize];
  alignas(ReadBufferAlignment) unsigned char TextWindow[TextWindowCapacity];
};

enum class JamOutcome { NoMessage, Deleted, Damaged, Read };

// The bytes of a file, nullptr when they lie beyond its end or cannot be read (the scan then
// fails, naming the file).
const unsigned char* BytesOf(PartScan& scan, JamFile& file, const std::string& path,
                             std::uint64_t offset, std::size_t length) {
  const unsigned char* bytes = JamFileBytes(file, offset, length);
  if (bytes == nullptr && file.Failed) FailScan(scan, ScanFailure::ReadError, path);
  return bytes;
}

// Searches the text of a message for its origin line; false when it lies beyond the file or
// cannot be read.
bool SearchText(PartScan& scan, const JamBase& base, JamWork& work,
                const JamMessageHeader& header) {
  OriginLineSearch& search = work.Search;
  StartOriginLineSearch(search);
  std::uint64_t offset = header.TextOffset;
  std::uint64_t end = offset + header.TextLength;
  if (end > work.Texts.Size) return false;
  while (offset < end) {
    std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(end - offset, base.TextWindowSize));
    const unsigned char* bytes = BytesOf(scan, work.Texts, base.TextPath, offset, piece);
    if (bytes == nullptr) return false;  // a read error, which ends the scan
    if (SearchOriginLinePiece(search, bytes, piece)) break;
    offset += piece;
  }
  EndOriginLineSearch(search);
  return true;
}

// With /C: the set that the kludges of a message name, from its subfields as far as both
// SubfieldLen and the file reach.
Charset MessageSet(PartScan& scan, const JamBase& base, JamWork& work, const JamIndexRecord& entry,
                   const JamMessageHeader& header) {
  std::uint64_t subfieldStart = std::uint64_t(entry.HeaderOffset) + JamFixedHeaderSize;
  std::uint64_t reach = work.Headers.Size - subfieldStart;
  if (reach > header.SubfieldLength) reach = header.SubfieldLength;
  if (reach > SubfieldReach) reach = SubfieldReach;
  const unsigned char* subfields =
      BytesOf(scan, work.Headers, base.HeaderPath, subfieldStart, static_cast<std::size_t>(reach));
  CharacterSetKludges kludges;
  if (subfields != nullptr) {
    kludges = CharacterSetKludgesOf(
        std::string_view(reinterpret_cast<const char*>(subfields), std::size_t(reach)));
  }
  return MessageCharset(std::span<const std::string_view>(kludges.Texts, kludges.Count),
                        base.State.DefaultCharset);
}

// Reads the message of index record `number` (from 1) and counts its origins.
JamOutcome ReadJamMessage(PartScan& scan, const JamBase& base, JamWork& work,
                          std::uint64_t number) {
  const RunState& state = base.State;
  std::uint64_t recordOffset = (number - 1) * JamIndexRecordSize;
  const unsigned char* record =
      BytesOf(scan, work.Index, base.IndexPath, recordOffset, JamIndexRecordSize);
  if (record == nullptr) return JamOutcome::Damaged;  // a record cut short
  JamIndexRecord entry = JamIndexRecordOf(record);
  if (!NamesMessage(entry)) return JamOutcome::NoMessage;
  // No header lies within the base header.
  if (entry.HeaderOffset < JamBaseHeaderSize) return JamOutcome::Damaged;
  const unsigned char* fixed =
      BytesOf(scan, work.Headers, base.HeaderPath, entry.HeaderOffset, JamFixedHeaderSize);
  if (fixed == nullptr) return JamOutcome::Damaged;
  JamMessageHeader header = JamMessageHeaderOf(fixed);
  if (!header.Signed) return JamOutcome::Damaged;
  if (IsDeleted(header)) return JamOutcome::Deleted;

  if (!SearchText(scan, base, work, header)) return JamOutcome::Damaged;
  if (!work.Search.Found) return JamOutcome::Read;
  std::string_view line(work.Search.Line, work.Search.Length);
  Charset set = Charset::Cp437;
  if (state.DecodeCharsets) {
    // Every set reads the bytes below 128 alike: the kludges matter only to a line beyond them.
    set = IsAscii(line) ? state.DefaultCharset : MessageSet(scan, base, work, entry, header);
  }
  CountMessageOrigins(state, line, set, scan, work.Origins);
  return JamOutcome::Read;
}

// Reads the messages of one part of the index, adding to the progress count as it goes.
void ScanJamPart(PartScan& scan, JamBase& base, JamWork& work) {
  if (!work.Ready) {
    work.Search.Capacity = base.State.DecodeCharsets ? ReadLineCapacity : ScanLineCapacity;
    ShareJamFile(work.Headers, base.Headers, work.HeaderWindow, HeaderWindowSize);
    ShareJamFile(work.Index, base.Index, work.IndexWindow, IndexWindowSize);
    ShareJamFile(work.Texts, base.Texts, work.TextWindow, base.TextWindowSize);
    work.Ready = true;
  }
  std::int32_t read = 0;
  std::int32_t damaged = 0;
  std::int64_t unshown = 0;
  for (std::uint64_t number = scan.Begin + 1; number <= scan.End && !ScanFailed(scan); ++number) {
    switch (ReadJamMessage(scan, base, work, number)) {
      case JamOutcome::Read:
        ++read;
        break;
      case JamOutcome::Damaged:
        ++damaged;
        break;
      case JamOutcome::NoMessage:
      case JamOutcome::Deleted:
        break;
    }
    if (++unshown == ShowEvery) {
      AddProgress(scan, unshown);
      unshown = 0;
    }
  }
  AddProgress(scan, unshown);
  base.MessagesRead += read;
  base.Damaged += damaged;
}

// The threads' views read the files; the base's own window reads only the base header.
void OpenOrStop(JamFile& file, const std::string& path, unsigned char* window = nullptr,
                std::size_t windowSize = 0) {
  if (!OpenJamFile(file, path, window, windowSize)) StopWithMissingFile(path);
}

}  // namespace

void SetJamFilesOpened(void (*opened)()) { FilesOpenedSeam = opened; }

void ScanJamBase(RunState& state) {
  std::string displayPath = BaseNameOf(state.JamHeaderPath);
  JamBase base(state);
  GoToPosition(1, CurrentRow() + 2);

  unsigned char baseHeader[JamBaseHeaderSize];
  OpenOrStop(base.Headers, base.HeaderPath, baseHeader, sizeof baseHeader);
  OpenOrStop(base.Index, base.IndexPath);
  OpenOrStop(base.Texts, base.TextPath);
  if (FilesOpenedSeam != nullptr) FilesOpenedSeam();
  const unsigned char* signature = JamFileBytes(base.Headers, 0, JamBaseHeaderSize);
  if (signature == nullptr && base.Headers.Failed) StopWithReadError(base.HeaderPath);
  if (signature == nullptr ||
      !HasJamSignature(std::string_view(reinterpret_cast<const char*>(signature), 4))) {
    StopWithError(base.HeaderPath + " is not a JAM message base");
  }

  // A record cut short at the end of the index still counts: it is a damaged message.
  base.Records = (base.Index.Size + JamIndexRecordSize - 1) / JamIndexRecordSize;
  // The run counts messages in 32 bits, as the tally counts origins.
  if (base.Records > std::uint64_t(std::numeric_limits<std::int32_t>::max())) StopOutOfMemory();
  const ScanSizes& sizes = ScanSizesSet();
  base.PartRecords = sizes.Part;
  if (base.PartRecords == 0) {
    base.PartRecords =
        std::clamp(base.Records / (ScanThreads() * PartsPerThread), MinPartRecords, MaxPartRecords);
  }
  if (sizes.Piece != 0) base.TextWindowSize = std::min(sizes.Piece, TextWindowCapacity);

  ProgressLine progress;
  StartMessageProgress(progress, std::int64_t(base.Records), displayPath);
  ScannedParts scanned =
      ScanInParts<JamWork>(base.Records, base.PartRecords, &progress,
                           [&](PartScan& scan, JamWork& work) { ScanJamPart(scan, base, work); });
  CloseJamFile(base.Headers);
  CloseJamFile(base.Index);
  CloseJamFile(base.Texts);
  EndScan(state, scanned, progress, std::int64_t(base.Records));
  state.MsgCount += base.MessagesRead;
  state.DamagedMessages += base.Damaged;

  // The count on a line of its own, then the blank row that ends every scan.
  if (state.DamagedMessages > 0) {
    WriteLine();
    WriteLine("Skipped " + IntegerField(state.DamagedMessages) +
              (state.DamagedMessages == 1 ? " damaged message in " : " damaged messages in ") +
              base.HeaderPath);
    GoToPosition(1, CurrentRow() + 1);
  } else {
    GoToPosition(1, CurrentRow() + 2);
  }
  if (state.OriginsCollected < 1) {
    WriteLine("No Origin lines found!");
    EndRun(state.DamagedMessages == 0 ? ExitNoOrigins : ExitFailure);
  }
}

}  // namespace zantu
