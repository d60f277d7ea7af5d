#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "platform/console/Console.h"
#include "platform/files/DataFile.h"
#include "platform/system/System.h"
#include "run/Stops.h"
#include "scan/ByteSearch.h"
#include "scan/OriginCounter.h"
#include "scan/Scan.h"
#include "scan/SquishFrames.h"
#include "scan/SquishStream.h"
#include "text/Text.h"

namespace zantu {

namespace {

// A piece of the data file: small enough to stay in the processor's cache, large enough that
// reading it costs little more than copying it.
constexpr std::size_t SquishPieceSize = 256 * 1024;

}  // namespace

namespace {

constexpr std::uint64_t MinPartSize = std::uint64_t(2) << 20;
constexpr std::uint64_t MaxPartSize = std::uint64_t(16) << 20;
// Each thread should get several parts, so that one slowed down (by another program on its
// core) holds up the end little.
constexpr std::uint64_t PartsPerThread = 8;

std::uint64_t PartSizeSeam = 0;
unsigned ThreadsSeam = 0;

bool IsLineEnd(unsigned char byte) { return byte == 10 || byte == 13; }

// With /C: where the frames of a part's scan began to be known and where they ended, so that
// the frames can be followed across the parts once all are scanned.
struct PartFrames {
  bool Scanned = false;  // a line began in the part
  bool Saved = false;    // End holds where its frames ended (false: no memory to keep it)
  unsigned Thread = 0;
  std::size_t UnknownBegin = 0;  // its origins of a set not known, in its thread's list
  std::size_t UnknownEnd = 0;
  SquishFrames* End = nullptr;

  PartFrames() = default;
  PartFrames(const PartFrames&) = delete;
  PartFrames& operator=(const PartFrames&) = delete;
  ~PartFrames() { ReleaseBlock(End); }
};

// What the threads of one scan share.
struct SquishJob {
  const RunState& State;
  const SquishSource& Source;
  std::uint64_t Size;
  std::uint64_t PartSize;
  std::uint64_t PartCount;
  std::uint64_t* PartOrigins;
  PartFrames* Frames;  // with /C, one for each part
  std::atomic<std::uint64_t> NextPart{0};
  std::atomic<std::int64_t> Found{0};
  std::atomic<bool> Failed{false};
  std::atomic<bool> OutOfMemory{false};
  ProgressLine* Progress = nullptr;
  std::int64_t LastShown = 0;  // by the calling thread
};

// Brings the count display up to count.
void ShowFound(SquishJob& job, std::int64_t count) {
  if (job.Progress == nullptr || count == job.LastShown) return;
  ShowProgressNumber(*job.Progress, count);
  job.LastShown = count;
}

// One thread's storage, taken from the heap in one block.
struct SquishThread {
  SquishScanWork Work;
  PartTable Table;
  UnknownSetOrigins Unknown;
  unsigned Index = 0;
  std::uint64_t Published = 0;  // origins of the current part added to the job's Found
  alignas(ReadBufferAlignment) unsigned char Buffer[SquishPieceSize];
};

// Reads up to size bytes at offset into buffer: fewer only where the stream ends. False on a
// read error, a file that ends before the size it had when opened included.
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
  job.Found += static_cast<std::int64_t>(thread.Work.Counter.Counted - thread.Published);
  thread.Published = thread.Work.Counter.Counted;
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
    std::size_t hit = FindFirstOf<10, 13>(thread.Buffer, 0, got);
    if (hit != got) {
      first = at + hit + 1;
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
  if (first >= end) return true;
  SquishScanWork& work = thread.Work;
  StartSquishScan(work, job.State, thread.Table, part, first);
  work.Counter.Unknown = &thread.Unknown;
  std::size_t unknownBegin = thread.Unknown.Used;
  thread.Published = 0;
  bool lineOpen = false;  // the last byte scanned ended no line
  for (std::uint64_t at = first; at < end;) {
    std::size_t got = 0;
    if (!ReadStreamAt(job, at, thread.Buffer, std::min<std::uint64_t>(SquishPieceSize, end - at),
                      got)) {
      return false;
    }
    if (got == 0) break;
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
    std::size_t hit = FindFirstOf<10, 13>(thread.Buffer, 0, got);
    lineOpen = hit == got;
    std::size_t taken = lineOpen ? got : hit + 1;
    ScanSquishPiece(job.State, thread.Buffer, taken, work);
    at += taken;
  }
  Publish(job, thread);
  job.PartOrigins[part] = work.Counter.Counted;
  if (job.Frames != nullptr) {
    PartFrames& frames = job.Frames[part];
    frames.Scanned = true;
    frames.Thread = thread.Index;
    frames.UnknownBegin = unknownBegin;
    frames.UnknownEnd = thread.Unknown.Used;
    frames.End = static_cast<SquishFrames*>(AllocateBlock(sizeof(SquishFrames)));
    if (frames.End != nullptr) std::memcpy(frames.End, &work.Frames, sizeof(SquishFrames));
    frames.Saved = frames.End != nullptr;
  }
  return true;
}

// Follows frames over the stream up to offset end, reading what it needs into buffer.
bool FollowFramesTo(SquishJob& job, SquishFrames& frames, std::uint64_t end,
                    unsigned char* buffer) {
  while (frames.Position < end) {
    std::uint64_t at = frames.Position;
    std::size_t got = 0;
    if (!ReadStreamAt(job, at, buffer, std::min<std::uint64_t>(SquishPieceSize, end - at), got)) {
      return false;
    }
    if (got == 0) return true;
    AdvanceSquishFrames(frames, buffer, at, at + got);
    EndSquishFramesPiece(frames);
  }
  return true;
}

enum class FramesFollowed { Yes, ReadError, Differently };

// With /C, once every part is scanned: follows the frames from the start of the stream across
// the parts, each part's own frames taken over from where they became known (at the first
// header they found, when the frames followed from the start take that same header); the
// origins of a set not known get their sets on the way and are counted in resolved.
// Differently when a part's frames found a header that the stream's frames do not take there
// (a damaged base, or a signature inside a message): the stream must be scanned whole.
FramesFollowed FollowFramesAcrossParts(SquishJob& job, SquishThread* threads, PartTable& resolved,
                                       unsigned char* buffer) {
  auto& frames = *static_cast<SquishFrames*>(AllocateOrStop(sizeof(SquishFrames)));
  StartSquishFrames(frames, job.State.DefaultCharset);
  FramesFollowed followed = FramesFollowed::Yes;
  for (std::uint64_t part = 0; part < job.PartCount && followed == FramesFollowed::Yes; ++part) {
    const PartFrames& own = job.Frames[part];
    if (!own.Scanned) continue;
    if (!own.Saved) {
      followed = FramesFollowed::Differently;
      break;
    }
    // The first part's frames are followed from the start of the stream.
    if (part == 0) {
      std::memcpy(&frames, own.End, sizeof frames);
      continue;
    }
    const UnknownSetOrigins& unknown = threads[own.Thread].Unknown;
    for (std::size_t offset = own.UnknownBegin; offset < own.UnknownEnd;) {
      std::string_view key;
      UnknownSetOrigin origin = TakeUnknownSetOrigin(unknown, offset, key);
      if (!FollowFramesTo(job, frames, origin.Position, buffer)) {
        followed = FramesFollowed::ReadError;
        break;
      }
      Charset set = SquishFramesCharset(frames);
      CountKey(resolved, key, HashOfKey(key, set, origin.Limit), origin.Place, set, origin.Limit);
    }
    const SquishFrames& end = *own.End;
    std::uint64_t known = end.Known ? end.FirstFrame + SquishFrames::HeaderSize : end.Position;
    if (followed == FramesFollowed::Yes && !FollowFramesTo(job, frames, known, buffer)) {
      followed = FramesFollowed::ReadError;
    }
    if (followed != FramesFollowed::Yes) break;
    if (!end.Known) continue;
    if (frames.Now != SquishFrames::Stage::Control || frames.FrameStart != end.FirstFrame ||
        frames.Position != known) {
      followed = FramesFollowed::Differently;
      break;
    }
    std::memcpy(&frames, &end, sizeof frames);
  }
  ReleaseBlock(&frames);
  return followed;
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

namespace {

enum class Collected { Yes, ReadError, Again };

Collected CollectParts(RunState& state, const SquishSource& source, std::uint64_t size,
                       std::uint64_t partSize, unsigned threads, ProgressLine* progress) {
  std::uint64_t partCount = (size + partSize - 1) / partSize;
  if (partCount < threads) threads = static_cast<unsigned>(std::max<std::uint64_t>(partCount, 1));
  auto* partOrigins =
      static_cast<std::uint64_t*>(AllocateOrStop(sizeof(std::uint64_t) * (partCount + 1)));
  std::fill(partOrigins, partOrigins + partCount, 0);
  PartFrames* frames = nullptr;
  if (state.DecodeCharsets) {
    frames = static_cast<PartFrames*>(AllocateOrStop(sizeof(PartFrames) * (partCount + 1)));
    for (std::uint64_t at = 0; at < partCount; ++at) new (frames + at) PartFrames;
  }
  auto* storage = static_cast<SquishThread*>(AllocateOrStop(sizeof(SquishThread) * threads));
  for (unsigned at = 0; at < threads; ++at) {
    new (storage + at) SquishThread;
    storage[at].Index = at;
  }
  SquishJob job{state, source, size, partSize, partCount, partOrigins, frames};
  job.Progress = progress;
  RunOnThreads(threads, [&](unsigned index) { RunScanThread(job, storage[index], index == 0); });

  Collected collected = job.Failed ? Collected::ReadError : Collected::Yes;
  bool outOfMemory = job.OutOfMemory;
  PartTable resolved;
  if (collected == Collected::Yes && !outOfMemory && frames != nullptr) {
    for (unsigned at = 0; at < threads; ++at) {
      if (storage[at].Unknown.Full) collected = Collected::Again;
    }
    if (collected == Collected::Yes) {
      switch (FollowFramesAcrossParts(job, storage, resolved, storage[0].Buffer)) {
        case FramesFollowed::Yes:
          outOfMemory = resolved.OutOfMemory;
          break;
        case FramesFollowed::ReadError:
          collected = Collected::ReadError;
          break;
        case FramesFollowed::Differently:
          collected = Collected::Again;
          break;
      }
    }
  }
  if (collected == Collected::Yes && !outOfMemory) {
    const PartTable* tables[MaxScanThreads + 1];
    for (unsigned at = 0; at < threads; ++at) tables[at] = &storage[at].Table;
    tables[threads] = &resolved;
    MergePartTables(state, tables, threads + 1, partOrigins, partCount, nullptr, threads);
  }
  for (unsigned at = 0; at < threads; ++at) storage[at].~SquishThread();
  ReleaseBlock(storage);
  if (frames != nullptr) {
    for (std::uint64_t at = 0; at < partCount; ++at) frames[at].~PartFrames();
    ReleaseBlock(frames);
  }
  ReleaseBlock(partOrigins);
  if (collected != Collected::ReadError && outOfMemory) StopOutOfMemory();
  if (collected == Collected::Yes) ShowFound(job, state.OriginsCollected);
  return collected;
}

}  // namespace

bool CollectSquishStream(RunState& state, const SquishSource& source, std::uint64_t size,
                         ProgressLine* progress) {
  unsigned threads = ScanThreads(ThreadsSeam);
  std::uint64_t partSize = PartSizeSeam;
  if (partSize == 0) {
    partSize = std::clamp(size / (threads * PartsPerThread), MinPartSize, MaxPartSize);
  }
  Collected collected = CollectParts(state, source, size, partSize, threads, progress);
  // The frames could not be followed across the parts: one scan from the start follows them.
  if (collected == Collected::Again) {
    collected = CollectParts(state, source, size, std::max<std::uint64_t>(size, 1), 1, progress);
  }
  return collected == Collected::Yes;
}

void ScanSquishData(RunState& state) {
  GoToPosition(1, CurrentRow() + 2);

  ProgressLine progress;
  StartOriginProgress(progress, BaseNameOf(state.SquishDataPath));
  DataFile file;
  if (!OpenDataFile(file, state.SquishDataPath)) StopWithMissingFile(state.SquishDataPath);
  // A read error would leave a partial tally that looks complete.
  bool read = CollectSquishStream(state, SquishSource{&file, {}}, file.Size, &progress);
  EndProgressLine(progress);
  if (!read) StopWithReadError(state.SquishDataPath);
  CloseDataFile(file);

  GoToPosition(1, CurrentRow() + 2);
  state.MsgCount = state.OriginsCollected;
  if (state.OriginsCollected < 1) {
    WriteLine("No Origin lines found!");
    EndRun(ExitNoOrigins);
  }
}

}  // namespace zantu
