#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "platform/console/Console.h"
#include "platform/files/JamFile.h"
#include "platform/files/JamRecords.h"
#include "platform/paths/HostPaths.h"
#include "platform/system/System.h"
#include "run/Stops.h"
#include "scan/ByteSearch.h"
#include "scan/Collect.h"
#include "scan/Scan.h"
#include "text/Text.h"

namespace zantu {

namespace {

constexpr unsigned char CarriageReturn = 13;
constexpr unsigned char EndOfText = 26;  // Ctrl-Z

// Whether a line can begin at position `at`: nothing above byte 32 stands between the last
// carriage return before it and it, looking back as far as `from`, where atLineStartAtFrom tells.
bool LineCanBeginAt(const unsigned char* bytes, std::size_t from, std::size_t at,
                    bool atLineStartAtFrom) {
  while (at > from) {
    unsigned char byte = bytes[--at];
    if (byte == CarriageReturn) return true;
    if (byte > 32) return false;
  }
  return atLineStartAtFrom;
}

bool BeginsWithMarker(std::string_view line) {
  return line.starts_with(StarOriginMarker) || line.starts_with(HashOriginMarker);
}

void FinishLine(OriginLineSearch& search) {
  search.Collecting = false;
  if (BeginsWithMarker(std::string_view(search.Line, search.Length))) {
    search.Found = true;
    search.Done = true;
  }
}

}  // namespace

void StartOriginLineSearch(OriginLineSearch& search) {
  search.AtLineStart = true;
  search.Collecting = false;
  search.Done = false;
  search.Found = false;
  search.Length = 0;
}

bool SearchOriginLinePiece(OriginLineSearch& search, const unsigned char* bytes, std::size_t size) {
  std::size_t at = 0;
  while (!search.Done) {
    if (search.Collecting) {
      std::size_t end = FindFirstOf(bytes, at, size, CarriageReturn, EndOfText, CarriageReturn);
      std::size_t room = search.Capacity - search.Length;
      std::size_t taken = end - at < room ? end - at : room;
      std::memcpy(search.Line + search.Length, bytes + at, taken);
      search.Length += taken;
      if (end == size) return false;
      FinishLine(search);
      if (bytes[end] == EndOfText) search.Done = true;
      search.AtLineStart = true;
      at = end + 1;
      continue;
    }
    std::size_t hit = FindFirstOf(bytes, at, size, '*', '#', EndOfText);
    if (hit == size) {
      search.AtLineStart = LineCanBeginAt(bytes, at, size, search.AtLineStart);
      return false;
    }
    if (bytes[hit] == EndOfText) {
      search.Done = true;
      break;
    }
    bool lineStart = LineCanBeginAt(bytes, at, hit, search.AtLineStart);
    // Most lines that begin with "*" or "#" are told apart from origin lines at once.
    std::size_t markerEnd = hit + StarOriginMarker.size();
    if (lineStart && markerEnd <= size &&
        !BeginsWithMarker(std::string_view(reinterpret_cast<const char*>(bytes + hit),
                                           StarOriginMarker.size()))) {
      lineStart = false;
    }
    if (!lineStart) {
      search.AtLineStart = false;
      at = hit + 1;
      continue;
    }
    search.Collecting = true;
    search.Length = 0;
    at = hit;
  }
  return true;
}

void EndOriginLineSearch(OriginLineSearch& search) {
  if (search.Collecting) FinishLine(search);
  search.Done = true;
}

void StoreMessageOrigins(std::string_view line, bool nodeNumbersOnly, MessageOrigins& origins,
                         TextMeasure measure) {
  origins.Count = 0;
  char kept[ReadLineCapacity];
  std::size_t capacity = measure == TextMeasure::Bytes ? ScanLineCapacity : ReadLineCapacity;
  std::size_t length = line.size() < capacity ? line.size() : capacity;
  if (!nodeNumbersOnly) {
    length = PrefixLength(line.substr(0, length), UncutOriginLineLength, measure);
  }
  std::memcpy(kept, line.data(), length);
  char* rest = kept;
  auto store = [&] {
    rest += HashOriginMarker.size();
    length -= HashOriginMarker.size();
    auto* lineFeed = static_cast<char*>(std::memchr(rest, '\n', length));
    if (lineFeed != nullptr) {
      std::memmove(lineFeed, lineFeed + 1, static_cast<std::size_t>(rest + length - lineFeed - 1));
      --length;
    }
    while (length > 0 && *rest == ' ') {
      ++rest;
      --length;
    }
    StoreOriginText(origins.Texts[origins.Count++], std::string_view(rest, length), measure);
  };
  if (std::string_view(rest, length).starts_with(HashOriginMarker)) store();
  if (std::string_view(rest, length).starts_with(StarOriginMarker)) store();
}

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

// Origins read and not yet collected, with the number of the message each comes from.
// Collecting several together lets the table's slots and entries be fetched ahead. The
// progress line is brought up to each message as its origins are collected, and to the
// message read last when the batch ends, so that it stands where it would had every origin
// been collected as soon as it was read (memory running out stops the run while collecting).
struct PendingOrigins {
  static constexpr std::size_t Capacity = 32;
  std::size_t Count = 0;
  OriginText Texts[Capacity];
  std::uint64_t Hashes[Capacity];
  std::int64_t Messages[Capacity];
  std::int64_t LastRead = 0;  // the number of the message read last
  std::int64_t Shown = 0;     // the number the progress line shows
};

// The scan's working storage, taken from the heap in one block.
struct JamScanStorage {
  OriginLineSearch Search;
  MessageOrigins Origins;  // of the message being read
  std::string Decoded;     // with /C: the origin line in UTF-8
  PendingOrigins Pending;
  MessageProgress Progress;
  unsigned char IndexWindow[IndexWindowSize];
  unsigned char HeaderWindow[HeaderWindowSize];
  unsigned char TextWindow[TextWindowSize];
};

// The three files of the base, their expanded paths, and the storage.
struct JamBase {
  std::string HeaderPath, IndexPath, TextPath;
  JamFile Headers, Index, Texts;
  JamScanStorage* Storage = nullptr;
};

void ReleaseStorage(JamBase& base) {
  if (base.Storage == nullptr) return;
  base.Storage->~JamScanStorage();
  ReleaseBlock(base.Storage);
  base.Storage = nullptr;
}

void ShowProgressUpTo(JamScanStorage& storage, std::int64_t number) {
  PendingOrigins& pending = storage.Pending;
  while (pending.Shown < number) ShowMessageNumber(storage.Progress, ++pending.Shown);
}

// Collects the pending origins in order, then shows the message read last.
void CollectPendingOrigins(RunState& state, JamScanStorage& storage) {
  PendingOrigins& pending = storage.Pending;
  constexpr std::size_t Ahead = 4;
  for (std::size_t at = 0; at < pending.Count && at < Ahead; ++at) {
    PrefetchOriginEntry(state, pending.Hashes[at]);
  }
  for (std::size_t at = 0; at < pending.Count; ++at) {
    if (at + Ahead < pending.Count) PrefetchOriginEntry(state, pending.Hashes[at + Ahead]);
    ShowProgressUpTo(storage, pending.Messages[at]);
    AppendStoredOrigin(state, pending.Texts[at], pending.Hashes[at]);
  }
  pending.Count = 0;
  ShowProgressUpTo(storage, pending.LastRead);
}

[[noreturn]] void StopJamScan(JamBase& base, const std::string& message) {
  ReleaseStorage(base);
  StopWithError(message);
}

[[noreturn]] void StopWithReadError(RunState& state, JamBase& base, const std::string& path) {
  // What was read before stands as the progress line shows it.
  CollectPendingOrigins(state, *base.Storage);
  ReleaseStorage(base);
  WriteLine();
  WriteLine();
  WriteLine("Can't read " + path);
  EndRun(ExitFailure);
}

void OpenOrStop(JamBase& base, JamFile& file, const std::string& path, unsigned char* window,
                std::size_t windowSize) {
  if (!OpenJamFile(file, path, window, windowSize)) StopJamScan(base, path + " does not exist!");
}

// The bytes of a file, nullptr when they lie beyond its end; a read error stops the run.
const unsigned char* BytesOrStop(RunState& state, JamBase& base, JamFile& file,
                                 const std::string& path, std::uint64_t offset,
                                 std::size_t length) {
  const unsigned char* bytes = JamFileBytes(file, offset, length);
  if (bytes == nullptr && file.Failed) StopWithReadError(state, base, path);
  return bytes;
}

enum class JamOutcome { NoMessage, Deleted, Damaged, Read };

// Searches the text of a message for its origin line; false when it lies beyond the file.
bool SearchText(RunState& state, JamBase& base, const JamMessageHeader& header,
                OriginLineSearch& search) {
  StartOriginLineSearch(search);
  std::uint64_t offset = header.TextOffset;
  std::uint64_t end = offset + header.TextLength;
  if (end > base.Texts.Size) return false;
  while (offset < end) {
    std::size_t piece = end - offset < TextWindowSize ? std::size_t(end - offset) : TextWindowSize;
    const unsigned char* bytes = BytesOrStop(state, base, base.Texts, base.TextPath, offset, piece);
    if (bytes == nullptr) return false;  // the file shrank
    if (SearchOriginLinePiece(search, bytes, piece)) break;
    offset += piece;
  }
  EndOriginLineSearch(search);
  return true;
}

// Takes the origins of message `number`, read now, for the table.
void TakeMessageOrigins(RunState& state, JamScanStorage& storage, std::int64_t number,
                        const MessageOrigins& origins) {
  PendingOrigins& pending = storage.Pending;
  for (int at = 0; at < origins.Count; ++at) {
    if (pending.Count == PendingOrigins::Capacity) CollectPendingOrigins(state, storage);
    OriginText& text = pending.Texts[pending.Count];
    text = origins.Texts[at];
    std::uint64_t hash = HashOfText(text);
    pending.Hashes[pending.Count] = hash;
    pending.Messages[pending.Count++] = number;
    PrefetchOriginSlot(state, hash);
  }
}

// Reads the message of index record `number` (from 1).
JamOutcome ReadJamMessage(RunState& state, JamBase& base, std::uint64_t number) {
  std::uint64_t recordOffset = (number - 1) * JamIndexRecordSize;
  const unsigned char* record =
      BytesOrStop(state, base, base.Index, base.IndexPath, recordOffset, JamIndexRecordSize);
  if (record == nullptr) return JamOutcome::Damaged;  // a record cut short
  JamIndexRecord entry = JamIndexRecordOf(record);
  if (!NamesMessage(entry)) return JamOutcome::NoMessage;
  // No header lies within the base header.
  if (entry.HeaderOffset < JamBaseHeaderSize) return JamOutcome::Damaged;
  const unsigned char* fixed = BytesOrStop(state, base, base.Headers, base.HeaderPath,
                                           entry.HeaderOffset, JamFixedHeaderSize);
  if (fixed == nullptr) return JamOutcome::Damaged;
  JamMessageHeader header = JamMessageHeaderOf(fixed);
  if (!header.Signed) return JamOutcome::Damaged;
  if (IsDeleted(header)) return JamOutcome::Deleted;

  OriginLineSearch& search = base.Storage->Search;
  if (!SearchText(state, base, header, search)) return JamOutcome::Damaged;
  if (!search.Found) return JamOutcome::Read;
  std::string_view line(search.Line, search.Length);
  MessageOrigins& origins = base.Storage->Origins;
  if (!state.DecodeCharsets) {
    StoreMessageOrigins(line, state.NodeNumbersOnly, origins);
  } else {
    // The subfields as far as both SubfieldLen and the file reach name the line's set.
    std::uint64_t subfieldStart = std::uint64_t(entry.HeaderOffset) + JamFixedHeaderSize;
    std::uint64_t reach = base.Headers.Size - subfieldStart;
    if (reach > header.SubfieldLength) reach = header.SubfieldLength;
    if (reach > SubfieldReach) reach = SubfieldReach;
    const unsigned char* subfields = BytesOrStop(state, base, base.Headers, base.HeaderPath,
                                                 subfieldStart, static_cast<std::size_t>(reach));
    CharacterSetKludges kludges;
    if (subfields != nullptr) {
      kludges = CharacterSetKludgesOf(
          std::string_view(reinterpret_cast<const char*>(subfields), std::size_t(reach)));
    }
    Charset set = MessageCharset(std::span<const std::string_view>(kludges.Texts, kludges.Count),
                                 state.DefaultCharset);
    std::string& decoded = base.Storage->Decoded;
    decoded.clear();
    DecodeText(line, set, decoded, ScanLineCapacity);
    StoreMessageOrigins(decoded, state.NodeNumbersOnly, origins, TextMeasure::Characters);
  }
  if (origins.Count == 0) return JamOutcome::Read;
  TakeMessageOrigins(state, *base.Storage, std::int64_t(number), origins);
  return JamOutcome::Read;
}

}  // namespace

void ScanJamBase(RunState& state) {
  std::string displayPath = ExpandPath(state.MsgPath);
  JamBase base;
  base.HeaderPath = ExpandPath(state.MsgPath + ".JHR");
  base.IndexPath = ExpandPath(state.MsgPath + ".JDX");
  base.TextPath = ExpandPath(state.MsgPath + ".JDT");
  GoToPosition(1, CurrentRow() + 2);

  base.Storage = new (AllocateOrStop(sizeof(JamScanStorage))) JamScanStorage;
  JamScanStorage& storage = *base.Storage;
  OpenOrStop(base, base.Headers, base.HeaderPath, storage.HeaderWindow, HeaderWindowSize);
  OpenOrStop(base, base.Index, base.IndexPath, storage.IndexWindow, IndexWindowSize);
  OpenOrStop(base, base.Texts, base.TextPath, storage.TextWindow, TextWindowSize);
  const unsigned char* baseHeader =
      BytesOrStop(state, base, base.Headers, base.HeaderPath, 0, JamBaseHeaderSize);
  if (baseHeader == nullptr ||
      !HasJamSignature(std::string_view(reinterpret_cast<const char*>(baseHeader), 4))) {
    StopJamScan(base, base.HeaderPath + " is not a JAM message base");
  }

  // A record cut short at the end of the index still counts: it is a damaged message.
  std::uint64_t records = (base.Index.Size + JamIndexRecordSize - 1) / JamIndexRecordSize;
  // The run counts messages in 32 bits, as the tally counts origins.
  if (records > std::uint64_t(std::numeric_limits<std::int32_t>::max())) {
    ReleaseStorage(base);
    StopOutOfMemory();
  }

  storage.Search.Capacity = state.DecodeCharsets ? ReadLineCapacity : ScanLineCapacity;
  StartMessageProgress(storage.Progress, std::int64_t(records), displayPath);
  PendingOrigins& pending = storage.Pending;
  for (std::uint64_t number = 1; number <= records; ++number) {
    pending.LastRead = std::int64_t(number);
    // On the screen the line keeps up with the reading even where no origins are found.
    if (pending.LastRead - pending.Shown > std::int64_t(PendingOrigins::Capacity)) {
      CollectPendingOrigins(state, storage);
    }
    switch (ReadJamMessage(state, base, number)) {
      case JamOutcome::Read:
        ++state.MsgCount;
        break;
      case JamOutcome::Damaged:
        ++state.DamagedMessages;
        break;
      case JamOutcome::NoMessage:
      case JamOutcome::Deleted:
        break;
    }
  }
  CollectPendingOrigins(state, storage);
  ReleaseStorage(base);
  CloseJamFile(base.Headers);
  CloseJamFile(base.Index);
  CloseJamFile(base.Texts);
  FinishCollecting(state);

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
