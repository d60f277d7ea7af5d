#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "platform/console/Console.h"
#include "platform/files/JamFile.h"
#include "platform/files/JamRecords.h"
#include "platform/system/System.h"
#include "run/Stops.h"
#include "scan/OriginCounter.h"
#include "scan/OriginLine.h"
#include "scan/Scan.h"
#include "text/Text.h"

namespace zantu {

bool NamesCharacterSet(std::string_view kludge) {
  return kludge.starts_with('C') &&
         (kludge.starts_with("CHRS:") || kludge.starts_with("CHARSET:") ||
          kludge.starts_with("CODEPAGE:"));
}

CharacterSetKludges CharacterSetKludgesOf(std::string_view subfields) {
  CharacterSetKludges kludges;
  JamSubfield subfield;
  while (TakeJamSubfield(subfields, subfield)) {
    if (subfield.LoId != JamKludgeSubfield || !NamesCharacterSet(subfield.Data)) continue;
    if (kludges.Count < CharacterSetKludges::Capacity)
      kludges.Texts[kludges.Count++] = subfield.Data;
  }
  return kludges;
}

namespace {

// The windows through which the three files are read: each piece stays in the processor's
// cache, and a base whose records follow each other costs about one read per window.
constexpr std::size_t IndexWindowSize = 64 * 1024;
constexpr std::size_t HeaderWindowSize = 256 * 1024;
constexpr std::size_t TextWindowSize = 256 * 1024;
// The subfields of a header are read at most this far: enough for any real header, and a
// SubfieldLen of garbage cannot make every message walk the rest of the file.
constexpr std::size_t SubfieldReach = HeaderWindowSize - JamFixedHeaderSize;

// The index is read in parts of consecutive records, shared out among the threads as they go;
// each thread should get several, so that one slowed down holds up the end little.
constexpr std::uint64_t MinPartRecords = 4096;
constexpr std::uint64_t MaxPartRecords = 65536;
constexpr std::uint64_t PartsPerThread = 8;
// How many messages the showing thread reads between two looks at the count of all threads.
constexpr std::uint64_t ShowEvery = 256;

std::uint64_t PartRecordsSeam = 0;
unsigned ThreadsSeam = 0;
void (*FilesOpenedSeam)() = nullptr;

enum class JamFileKind : int { None, Headers, Index, Texts };

// The three files of the base, opened once, and what the threads share.
struct JamBase {
  std::string HeaderPath, IndexPath, TextPath;
  JamFile Headers, Index, Texts;
  std::uint64_t Records = 0;
  std::uint64_t PartRecords = 0;
  std::uint64_t PartCount = 0;
  std::uint64_t* PartOrigins = nullptr;
  std::atomic<std::uint64_t> NextPart{0};
  std::atomic<std::int64_t> Read{0};  // index records looked at, by all threads
  std::atomic<int> Failed{0};         // the JamFileKind of a file that could not be read
  std::atomic<bool> OutOfMemory{false};
};

// One thread's working storage, taken from the heap in one block, with its views of the files.
struct JamThread {
  JamFile Headers, Index, Texts;
  OriginLineSearch Search;
  MessageOrigins Origins;     // of the message being read
  KludgeSetMemo KludgesSeen;  // with /C
  PartTable Table;
  OriginCounter Counter;
  std::int32_t MessagesRead = 0;
  std::int32_t Damaged = 0;
  alignas(ReadBufferAlignment) unsigned char IndexWindow[IndexWindowSize];
  alignas(ReadBufferAlignment) unsigned char HeaderWindow[HeaderWindowSize];
  alignas(ReadBufferAlignment) unsigned char TextWindow[TextWindowSize];
};

enum class JamOutcome { NoMessage, Deleted, Damaged, Read };

// The bytes of a file, nullptr when they lie beyond its end or cannot be read (Failed is then
// set on the view, and the base learns which file it was).
const unsigned char* BytesOf(JamBase& base, JamFile& file, JamFileKind kind, std::uint64_t offset,
                             std::size_t length) {
  const unsigned char* bytes = JamFileBytes(file, offset, length);
  if (bytes == nullptr && file.Failed) {
    int none = int(JamFileKind::None);
    base.Failed.compare_exchange_strong(none, int(kind));
  }
  return bytes;
}

// Searches the text of a message for its origin line; false when it lies beyond the file or
// cannot be read.
bool SearchText(JamBase& base, JamThread& thread, const JamMessageHeader& header) {
  OriginLineSearch& search = thread.Search;
  StartOriginLineSearch(search);
  std::uint64_t offset = header.TextOffset;
  std::uint64_t end = offset + header.TextLength;
  if (end > thread.Texts.Size) return false;
  while (offset < end) {
    std::size_t piece = end - offset < TextWindowSize ? std::size_t(end - offset) : TextWindowSize;
    const unsigned char* bytes = BytesOf(base, thread.Texts, JamFileKind::Texts, offset, piece);
    if (bytes == nullptr) return false;  // a read error, which ends the scan
    if (SearchOriginLinePiece(search, bytes, piece)) break;
    offset += piece;
  }
  EndOriginLineSearch(search);
  return true;
}

// With /C: the set that the kludges of a message name, from its subfields as far as both
// SubfieldLen and the file reach.
Charset MessageSet(const RunState& state, JamBase& base, JamThread& thread,
                   const JamIndexRecord& entry, const JamMessageHeader& header) {
  std::uint64_t subfieldStart = std::uint64_t(entry.HeaderOffset) + JamFixedHeaderSize;
  std::uint64_t reach = thread.Headers.Size - subfieldStart;
  if (reach > header.SubfieldLength) reach = header.SubfieldLength;
  if (reach > SubfieldReach) reach = SubfieldReach;
  const unsigned char* subfields = BytesOf(base, thread.Headers, JamFileKind::Headers,
                                           subfieldStart, static_cast<std::size_t>(reach));
  CharacterSetKludges kludges;
  if (subfields != nullptr) {
    kludges = CharacterSetKludgesOf(
        std::string_view(reinterpret_cast<const char*>(subfields), std::size_t(reach)));
  }
  return MessageCharset(std::span<const std::string_view>(kludges.Texts, kludges.Count),
                        state.DefaultCharset, thread.KludgesSeen);
}

// Reads the message of index record `number` (from 1) and counts its origins.
JamOutcome ReadJamMessage(const RunState& state, JamBase& base, JamThread& thread,
                          std::uint64_t number) {
  std::uint64_t recordOffset = (number - 1) * JamIndexRecordSize;
  const unsigned char* record =
      BytesOf(base, thread.Index, JamFileKind::Index, recordOffset, JamIndexRecordSize);
  if (record == nullptr) return JamOutcome::Damaged;  // a record cut short
  JamIndexRecord entry = JamIndexRecordOf(record);
  if (!NamesMessage(entry)) return JamOutcome::NoMessage;
  // No header lies within the base header.
  if (entry.HeaderOffset < JamBaseHeaderSize) return JamOutcome::Damaged;
  const unsigned char* fixed =
      BytesOf(base, thread.Headers, JamFileKind::Headers, entry.HeaderOffset, JamFixedHeaderSize);
  if (fixed == nullptr) return JamOutcome::Damaged;
  JamMessageHeader header = JamMessageHeaderOf(fixed);
  if (!header.Signed) return JamOutcome::Damaged;
  if (IsDeleted(header)) return JamOutcome::Deleted;

  if (!SearchText(base, thread, header)) return JamOutcome::Damaged;
  if (!thread.Search.Found) return JamOutcome::Read;
  std::string_view line(thread.Search.Line, thread.Search.Length);
  Charset set = Charset::Cp437;
  if (state.DecodeCharsets) {
    // Every set reads the bytes below 128 alike: the kludges matter only to a line beyond them.
    set = IsAscii(line) ? state.DefaultCharset : MessageSet(state, base, thread, entry, header);
  }
  CountMessageOrigins(state, line, set, thread.Counter, thread.Origins);
  return JamOutcome::Read;
}

// Reads the parts that the thread takes until none is left; the showing thread keeps the
// progress line up with the messages read by all.
void RunJamThread(const RunState& state, JamBase& base, JamThread& thread, ProgressLine* progress) {
  std::int64_t shown = 0;
  std::uint64_t unshown = 0;
  for (;;) {
    if (base.Failed != int(JamFileKind::None) || base.OutOfMemory) return;
    std::uint64_t part = base.NextPart++;
    if (part >= base.PartCount) return;
    StartPartOrigins(thread.Counter, part);
    std::uint64_t first = part * base.PartRecords + 1;
    std::uint64_t last = std::min(first + base.PartRecords - 1, base.Records);
    for (std::uint64_t number = first; number <= last; ++number) {
      switch (ReadJamMessage(state, base, thread, number)) {
        case JamOutcome::Read:
          ++thread.MessagesRead;
          break;
        case JamOutcome::Damaged:
          ++thread.Damaged;
          break;
        case JamOutcome::NoMessage:
        case JamOutcome::Deleted:
          break;
      }
      if (base.Failed != int(JamFileKind::None)) return;
      if (thread.Table.OutOfMemory) {
        base.OutOfMemory = true;
        return;
      }
      if (progress != nullptr && ++unshown == ShowEvery) {
        std::int64_t read = base.Read += std::int64_t(unshown);
        unshown = 0;
        if (read > shown) ShowProgressNumber(*progress, shown = read);
      }
    }
    CountFoundOrigins(thread.Counter);
    base.PartOrigins[part] = thread.Counter.Counted;
    base.Read += std::int64_t(unshown);
    unshown = 0;
  }
}

// The threads' views read the files; the base's own window reads only the base header.
void OpenOrStop(JamFile& file, const std::string& path, unsigned char* window = nullptr,
                std::size_t windowSize = 0) {
  if (!OpenJamFile(file, path, window, windowSize)) StopWithMissingFile(path);
}

}  // namespace

void SetJamParts(std::uint64_t partRecords, unsigned threads) {
  PartRecordsSeam = partRecords;
  ThreadsSeam = threads;
}

void SetJamFilesOpened(void (*opened)()) { FilesOpenedSeam = opened; }

void ScanJamBase(RunState& state) {
  std::string displayPath = BaseNameOf(state.JamHeaderPath);
  JamBase base;
  base.HeaderPath = state.JamHeaderPath;
  base.IndexPath = state.JamIndexPath;
  base.TextPath = state.JamTextPath;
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

  unsigned threads = ScanThreads(ThreadsSeam);
  base.PartRecords = PartRecordsSeam;
  if (base.PartRecords == 0) {
    base.PartRecords =
        std::clamp(base.Records / (threads * PartsPerThread), MinPartRecords, MaxPartRecords);
  }
  base.PartCount = (base.Records + base.PartRecords - 1) / base.PartRecords;
  if (base.PartCount < threads) {
    threads = static_cast<unsigned>(std::max<std::uint64_t>(base.PartCount, 1));
  }
  base.PartOrigins =
      static_cast<std::uint64_t*>(AllocateOrStop(sizeof(std::uint64_t) * (base.PartCount + 1)));
  std::fill(base.PartOrigins, base.PartOrigins + base.PartCount, 0);
  auto* storage = static_cast<JamThread*>(AllocateOrStop(sizeof(JamThread) * threads));
  for (unsigned at = 0; at < threads; ++at) {
    JamThread& thread = *new (storage + at) JamThread;
    thread.Search.Capacity = state.DecodeCharsets ? ReadLineCapacity : ScanLineCapacity;
    thread.Counter.Table = &thread.Table;
    ShareJamFile(thread.Headers, base.Headers, thread.HeaderWindow, HeaderWindowSize);
    ShareJamFile(thread.Index, base.Index, thread.IndexWindow, IndexWindowSize);
    ShareJamFile(thread.Texts, base.Texts, thread.TextWindow, TextWindowSize);
  }

  ProgressLine progress;
  StartMessageProgress(progress, std::int64_t(base.Records), displayPath);
  RunOnThreads(threads, [&](unsigned index) {
    RunJamThread(state, base, storage[index], index == 0 ? &progress : nullptr);
  });
  auto failed = static_cast<JamFileKind>(base.Failed.load());
  bool outOfMemory = base.OutOfMemory;
  if (failed == JamFileKind::None && !outOfMemory) {
    if (base.Records > 0) ShowProgressNumber(progress, std::int64_t(base.Records));
    const PartTable* tables[MaxScanThreads];
    for (unsigned at = 0; at < threads; ++at) {
      tables[at] = &storage[at].Table;
      state.MsgCount += storage[at].MessagesRead;
      state.DamagedMessages += storage[at].Damaged;
    }
    MergePartTables(state, tables, threads, base.PartOrigins, base.PartCount, StoredLineOrigin,
                    threads);
  }
  for (unsigned at = 0; at < threads; ++at) storage[at].~JamThread();
  ReleaseBlock(storage);
  ReleaseBlock(base.PartOrigins);
  CloseJamFile(base.Headers);
  CloseJamFile(base.Index);
  CloseJamFile(base.Texts);
  EndProgressLine(progress);
  if (failed != JamFileKind::None) {
    StopWithReadError(failed == JamFileKind::Headers ? base.HeaderPath
                      : failed == JamFileKind::Index ? base.IndexPath
                                                     : base.TextPath);
  }
  if (outOfMemory) StopOutOfMemory();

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
