#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/console/Console.h"
#include "platform/files/DataFile.h"
#include "platform/paths/HostPaths.h"
#include "platform/system/System.h"
#include "run/Stops.h"
#include "scan/Collect.h"
#include "scan/Scan.h"
#include "text/Text.h"

namespace zantu {

namespace {

// A piece of the data file: small enough to stay in the processor's cache, large enough that
// reading it costs little more than copying it.
constexpr std::size_t SquishPieceSize = 256 * 1024;

[[noreturn]] void StopWithReadError(const std::string& path) {
  WriteLine();
  WriteLine();
  WriteLine("Can't read " + path);
  EndRun(ExitFailure);
}

}  // namespace

LineOrigins SquishLineOrigins(std::string_view line, bool nodeNumbersOnly) {
  LineOrigins origins;
  if (!nodeNumbersOnly && line.size() > UncutOriginLineLength) {
    line = line.substr(0, UncutOriginLineLength);
  }
  if (line.starts_with(' ')) line.remove_prefix(1);
  if (line.starts_with(HashOriginMarker)) {
    line.remove_prefix(HashOriginMarker.size());
    origins.Texts[origins.Count++] = line;
  }
  if (line.starts_with(StarOriginMarker)) {
    line.remove_prefix(StarOriginMarker.size());
    origins.Texts[origins.Count++] = line;
  }
  return origins;
}

void ShowOriginCount(std::int64_t count) {
  GoToPosition(19, CurrentRow());
  WriteText(IntegerField(count));
}

void TakeSquishLine(const RunState& state, std::string_view line, SquishScanWork& work) {
  FoundOrigins& found = work.Found;
  auto next = [&]() -> FoundOrigins::Item& {
    if (found.Count == FoundOrigins::Capacity) CountFoundOrigins(work);
    return found.Items[found.Count++];
  };
  if (!state.DecodeCharsets) {
    LineOrigins origins = SquishLineOrigins(line, state.NodeNumbersOnly);
    for (int at = 0; at < origins.Count; ++at) {
      std::string_view text = origins.Texts[at];
      FoundOrigins::Item& item = next();
      std::size_t kept =
          text.size() < OriginTextCapacity - 1 ? text.size() : OriginTextCapacity - 1;
      item.Bytes[0] = ' ';
      std::memcpy(item.Bytes + 1, text.data(), kept);
      item.Length = static_cast<std::uint16_t>(kept + 1);
      item.Set = Charset::Cp437;
      item.Limit = 0;
      item.Hash = HashOfKey(std::string_view(item.Bytes, item.Length));
      PrefetchSlot(*work.Table, item.Hash);
    }
    return;
  }
  // The markers are ASCII in every set, so they are found in the bytes as read; the cuts of
  // the line then count characters of what follows them.
  std::size_t kept = state.NodeNumbersOnly ? ScanLineCapacity : UncutOriginLineLength;
  std::size_t taken = 0;
  if (line.starts_with(' ')) {
    line.remove_prefix(1);
    taken = 1;
  }
  for (std::string_view marker : {HashOriginMarker, StarOriginMarker}) {
    if (!line.starts_with(marker)) continue;
    line.remove_prefix(marker.size());
    taken += marker.size();
    FoundOrigins::Item& item = next();
    item.Length = static_cast<std::uint16_t>(line.size());
    item.Set = work.LineCharset;
    item.Limit = static_cast<std::uint8_t>(kept - taken);
    std::memcpy(item.Bytes, line.data(), line.size());
    item.Hash = HashOfKey(line, item.Set, item.Limit);
    PrefetchSlot(*work.Table, item.Hash);
  }
}

void CountFoundOrigins(SquishScanWork& work) {
  FoundOrigins& found = work.Found;
  PartTable& table = *work.Table;
  constexpr std::size_t Ahead = 4;
  for (std::size_t at = 0; at < found.Count && at < Ahead; ++at) {
    PrefetchKey(table, found.Items[at].Hash);
  }
  for (std::size_t at = 0; at < found.Count; ++at) {
    if (at + Ahead < found.Count) PrefetchKey(table, found.Items[at + Ahead].Hash);
    const FoundOrigins::Item& item = found.Items[at];
    CountKey(table, std::string_view(item.Bytes, item.Length), item.Hash,
             PlaceOf(work.Part, ++work.Counted), item.Set, item.Limit);
  }
  found.Count = 0;
}

namespace {

constexpr std::uint64_t MinPartSize = std::uint64_t(2) << 20;
constexpr std::uint64_t MaxPartSize = std::uint64_t(16) << 20;
// Each thread should get several parts, so that one slowed down (by another program on its
// core) holds up the end little.
constexpr std::uint64_t PartsPerThread = 8;
constexpr unsigned MaxScanThreads = 4;

std::uint64_t PartSizeSeam = 0;
unsigned ThreadsSeam = 0;

bool IsLineEnd(unsigned char byte) { return byte == 10 || byte == 13; }

// What the threads of one scan share.
struct SquishJob {
  const RunState& State;
  const SquishSource& Source;
  std::uint64_t Size;
  std::uint64_t PartSize;
  std::uint64_t PartCount;
  std::uint64_t* PartOrigins;
  std::atomic<std::uint64_t> NextPart{0};
  std::atomic<std::int64_t> Found{0};
  std::atomic<bool> Failed{false};
  std::atomic<bool> OutOfMemory{false};
  void (*Shown)(std::int64_t) = nullptr;
  std::int64_t LastShown = 0;  // by the calling thread
};

// Brings the count display up to count.
void ShowFound(SquishJob& job, std::int64_t count) {
  if (job.Shown == nullptr || count == job.LastShown) return;
  job.Shown(count);
  job.LastShown = count;
}

// One thread's storage, taken from the heap in one block.
struct SquishThread {
  SquishScanWork Work;
  PartTable Table;
  std::uint64_t Published = 0;  // origins of the current part added to the job's Found
  unsigned char Buffer[SquishPieceSize];
};

// Reads up to size bytes at offset into buffer: fewer only where the stream ends (or the file
// ends, having shrunk). False on a read error.
bool ReadStreamAt(SquishJob& job, std::uint64_t offset, unsigned char* buffer, std::size_t size,
                  std::size_t& got) {
  // The stream is the file as long as it was when opened: bytes added meanwhile are not read.
  if (offset >= job.Size) {
    got = 0;
    return true;
  }
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, job.Size - offset));
  if (job.Source.File != nullptr) {
    if (ReadDataAt(*job.Source.File, offset, buffer, size, got)) return true;
    job.Failed = true;
    return false;
  }
  std::string_view bytes = job.Source.Bytes;
  got = offset >= bytes.size() ? 0 : std::min<std::uint64_t>(size, bytes.size() - offset);
  std::memcpy(buffer, bytes.data() + offset, got);
  return true;
}

void Publish(SquishJob& job, SquishThread& thread) {
  job.Found += static_cast<std::int64_t>(thread.Work.Counted - thread.Published);
  thread.Published = thread.Work.Counted;
}

// Where the first line of the part that begins at start begins: after the first line end at or
// after start - 1; end when there is none before end - 1 (no line begins in the part).
bool FirstLineOfPart(SquishJob& job, SquishThread& thread, std::uint64_t start, std::uint64_t end,
                     std::uint64_t& first) {
  first = end;
  if (start == 0) {
    first = 0;
    return true;
  }
  for (std::uint64_t at = start - 1; at < end - 1;) {
    std::size_t got = 0;
    if (!ReadStreamAt(job, at, thread.Buffer,
                      std::min<std::uint64_t>(SquishPieceSize, end - 1 - at), got)) {
      return false;
    }
    if (got == 0) break;
    const unsigned char* hit = std::find_if(thread.Buffer, thread.Buffer + got, IsLineEnd);
    if (hit != thread.Buffer + got) {
      first = at + std::uint64_t(hit - thread.Buffer) + 1;
      break;
    }
    at += got;
  }
  return true;
}

// Scans the lines that begin in the part: its bytes from its first line, and after its end
// those of its last line, up to that line's end.
bool ScanPart(SquishJob& job, SquishThread& thread, std::uint64_t part, bool showing) {
  std::uint64_t start = part * job.PartSize;
  std::uint64_t end = std::min(start + job.PartSize, job.Size);
  std::uint64_t first = 0;
  if (!FirstLineOfPart(job, thread, start, end, first)) return false;
  SquishScanWork& work = thread.Work;
  StartSquishScan(work, job.State, thread.Table, part, first);
  thread.Published = 0;
  bool lineOpen = false;  // the last byte scanned ended no line
  for (std::uint64_t at = first; at < end;) {
    std::size_t got = 0;
    if (!ReadStreamAt(job, at, thread.Buffer, std::min<std::uint64_t>(SquishPieceSize, end - at),
                      got)) {
      return false;
    }
    if (got == 0) break;  // the file shrank
    ScanSquishPiece(job.State, thread.Buffer, got, work);
    lineOpen = !IsLineEnd(thread.Buffer[got - 1]);
    at += got;
    Publish(job, thread);
    if (showing) ShowFound(job, job.Found);
    // Nothing more is collected once the run must stop.
    if (thread.Table.OutOfMemory || job.Failed || job.OutOfMemory) return true;
  }
  for (std::uint64_t at = end; lineOpen;) {
    std::size_t got = 0;
    if (!ReadStreamAt(job, at, thread.Buffer, SquishPieceSize, got)) return false;
    if (got == 0) break;
    const unsigned char* hit = std::find_if(thread.Buffer, thread.Buffer + got, IsLineEnd);
    lineOpen = hit == thread.Buffer + got;
    std::size_t taken = lineOpen ? got : std::size_t(hit - thread.Buffer) + 1;
    ScanSquishPiece(job.State, thread.Buffer, taken, work);
    at += taken;
  }
  Publish(job, thread);
  job.PartOrigins[part] = work.Counted;
  return true;
}

void RunScanThread(SquishJob& job, SquishThread& thread, bool showing) {
  for (;;) {
    if (job.Failed || job.OutOfMemory) return;
    std::uint64_t part = job.NextPart++;
    if (part >= job.PartCount) return;
    if (!ScanPart(job, thread, part, showing)) return;
    if (thread.Table.OutOfMemory) {
      job.OutOfMemory = true;
      return;
    }
  }
}

}  // namespace

void SetSquishParts(std::uint64_t partSize, unsigned threads) {
  PartSizeSeam = partSize;
  ThreadsSeam = threads;
}

bool CollectSquishStream(RunState& state, const SquishSource& source, std::uint64_t size,
                         void (*shown)(std::int64_t count)) {
  unsigned threads =
      std::min(ThreadsSeam != 0 ? ThreadsSeam : ProcessorsAvailable(), MaxScanThreads);
  std::uint64_t partSize = PartSizeSeam;
  if (partSize == 0) {
    partSize = std::clamp(size / (threads * PartsPerThread), MinPartSize, MaxPartSize);
  }
  // The frames that give a line its set are followed from the start of the stream.
  if (state.DecodeCharsets) partSize = std::max<std::uint64_t>(size, 1);
  std::uint64_t partCount = (size + partSize - 1) / partSize;
  if (partCount < threads) threads = static_cast<unsigned>(std::max<std::uint64_t>(partCount, 1));

  auto* partOrigins =
      static_cast<std::uint64_t*>(AllocateOrStop(sizeof(std::uint64_t) * (partCount + 1)));
  std::fill(partOrigins, partOrigins + partCount, 0);
  auto* storage = static_cast<SquishThread*>(AllocateOrStop(sizeof(SquishThread) * threads));
  for (unsigned at = 0; at < threads; ++at) new (storage + at) SquishThread;
  SquishJob job{state, source, size, partSize, partCount, partOrigins};
  job.Shown = shown;
  RunOnThreads(threads, [&](unsigned index) { RunScanThread(job, storage[index], index == 0); });

  bool read = !job.Failed;
  if (read && !job.OutOfMemory) {
    const PartTable* tables[MaxScanThreads];
    for (unsigned at = 0; at < threads; ++at) tables[at] = &storage[at].Table;
    MergePartTables(state, tables, threads, partOrigins, partCount);
  }
  for (unsigned at = 0; at < threads; ++at) storage[at].~SquishThread();
  ReleaseBlock(storage);
  ReleaseBlock(partOrigins);
  if (read && job.OutOfMemory) StopOutOfMemory();
  if (read) ShowFound(job, state.OriginsCollected);
  return read;
}

void ScanSquishData(RunState& state) {
  std::string displayPath = ExpandPath(state.MsgPath);
  GoToPosition(1, CurrentRow() + 2);

  WriteText("Processing origin 0    in " + displayPath);
  DataFile file;
  if (!OpenDataFile(file, state.SquishDataPath)) {
    StopWithError(state.SquishDataPath + " does not exist!");
  }
  // A read error would leave a partial tally that looks complete.
  if (!CollectSquishStream(state, SquishSource{&file, {}}, file.Size, ShowOriginCount)) {
    StopWithReadError(state.SquishDataPath);
  }
  CloseDataFile(file);
  FinishCollecting(state);

  GoToPosition(1, CurrentRow() + 2);
  state.MsgCount = state.OriginsCollected;
  if (state.OriginsCollected < 1) {
    WriteLine("No Origin lines found!");
    EndRun(ExitNoOrigins);
  }
}

}  // namespace zantu
