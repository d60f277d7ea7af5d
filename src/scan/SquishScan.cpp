#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/Console.h"
#include "platform/files/DataFile.h"
#include "platform/system/System.h"
#include "run/Stops.h"
#include "scan/BaseFiles.h"
#include "scan/ByteSearch.h"
#include "scan/Parts.h"
#include "scan/Progress.h"
#include "scan/Scan.h"
#include "scan/SquishFrames.h"
#include "scan/SquishStream.h"
#include "text/Text.h"

namespace zantu {

namespace {

// A piece of the data file: small enough to stay in the processor's cache, large enough that
// reading it costs little more than copying it.
constexpr std::size_t SquishPieceCapacity = 256 * 1024;

constexpr std::uint64_t MinPartSize = std::uint64_t(2) << 20;
constexpr std::uint64_t MaxPartSize = std::uint64_t(16) << 20;
// Each thread should get several parts, so that one slowed down (by another program on its
// core) holds up the end little.
constexpr std::uint64_t PartsPerThread = 8;

bool IsLineEnd(unsigned char byte) { return byte == 10 || byte == 13; }

// With /C: where the frames of a part's scan began to be known and where they ended, and its
// origins of a set not known, so that the frames can be followed across the parts once all
// are scanned.
struct PartFrames {
  bool Scanned = false;  // a line began in the part
  bool Saved = false;    // End holds where its frames ended (false: no memory to keep it)
  UnknownSetOrigins Unknown;
  SquishFrames* End = nullptr;

  PartFrames() = default;
  PartFrames(const PartFrames&) = delete;
  PartFrames& operator=(const PartFrames&) = delete;
  ~PartFrames() { ReleaseBlock(End); }
};

// What the parts of one scan share.
struct SquishJob {
  const RunState& State;
  const SquishSource& Source;
  std::uint64_t Size;
  std::size_t PieceSize;
  std::vector<PartFrames> Frames;  // with /C, one for each part
};

// What a thread scans its parts with.
struct SquishWork {
  SquishScanWork Scan;
  alignas(ReadBufferAlignment) unsigned char Buffer[SquishPieceCapacity];
};

// Reads up to size bytes at offset into buffer: fewer only where the stream ends. False on a
// read error, a file that ends before the size it had when opened included.
bool ReadStreamAt(const SquishJob& job, std::uint64_t offset, unsigned char* buffer,
                  std::size_t size, std::size_t& got) {
  // The stream is the file as long as it was when opened: bytes added meanwhile are not read.
  if (offset >= job.Size) {
    got = 0;
    return true;
  }
  size = static_cast<std::size_t>(std::min<std::uint64_t>(size, job.Size - offset));
  if (job.Source.File != nullptr) return ReadDataAt(*job.Source.File, offset, buffer, size, got);
  std::string_view bytes = job.Source.Bytes;
  got = offset >= bytes.size() ? 0 : std::min<std::uint64_t>(size, bytes.size() - offset);
  std::memcpy(buffer, bytes.data() + offset, got);
  return true;
}

// ReadStreamAt on a thread of the scan: a read error fails the scan.
bool ReadPiece(PartScan& scan, const SquishJob& job, std::uint64_t offset, unsigned char* buffer,
               std::uint64_t size, std::size_t& got) {
  if (ReadStreamAt(job, offset, buffer, std::min<std::uint64_t>(size, job.PieceSize), got)) {
    return true;
  }
  FailScan(scan, ScanFailure::ReadError, job.State.SquishDataPath);
  return false;
}

// Where the first line of the part that begins at start begins: after the first line end at or
// after start - 1; end when there is none before end - 1 (no line begins in the part).
bool FirstLineOfPart(PartScan& scan, const SquishJob& job, unsigned char* buffer,
                     std::uint64_t start, std::uint64_t end, std::uint64_t& first) {
  first = end;
  if (start == 0) {
    first = 0;
    return true;
  }
  for (std::uint64_t at = start - 1; at < end - 1;) {
    std::size_t got = 0;
    if (!ReadPiece(scan, job, at, buffer, end - 1 - at, got)) return false;
    if (got == 0) break;
    std::size_t hit = FindFirstOf<10, 13>(buffer, 0, got);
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
void ScanSquishPart(PartScan& scan, SquishJob& job, SquishWork& own) {
  std::uint64_t start = scan.Begin;
  std::uint64_t end = scan.End;
  std::uint64_t first = 0;
  if (!FirstLineOfPart(scan, job, own.Buffer, start, end, first) || first >= end) return;
  SquishScanWork& work = own.Scan;
  StartSquishScan(work, job.State, scan, first);
  PartFrames* frames = job.Frames.empty() ? nullptr : &job.Frames[scan.Part];
  if (frames != nullptr) work.Unknown = &frames->Unknown;
  std::uint64_t shown = 0;  // origins of the part added to the progress count
  bool lineOpen = false;    // the last byte scanned ended no line
  for (std::uint64_t at = first; at < end;) {
    std::size_t got = 0;
    if (!ReadPiece(scan, job, at, own.Buffer, end - at, got)) return;
    if (got == 0) break;
    ScanSquishPiece(job.State, own.Buffer, got, work);
    lineOpen = !IsLineEnd(own.Buffer[got - 1]);
    at += got;
    AddProgress(scan, std::int64_t(scan.Counted - shown));
    shown = scan.Counted;
    // Nothing more is collected once the run must stop.
    if (ScanFailed(scan)) return;
  }
  for (std::uint64_t at = end; lineOpen;) {
    std::size_t got = 0;
    if (!ReadPiece(scan, job, at, own.Buffer, job.PieceSize, got)) return;
    if (got == 0) break;
    std::size_t hit = FindFirstOf<10, 13>(own.Buffer, 0, got);
    lineOpen = hit == got;
    std::size_t taken = lineOpen ? got : hit + 1;
    ScanSquishPiece(job.State, own.Buffer, taken, work);
    at += taken;
  }
  AddProgress(scan, std::int64_t(scan.Counted - shown));
  if (frames != nullptr) {
    frames->Scanned = true;
    frames->End = static_cast<SquishFrames*>(AllocateBlock(sizeof(SquishFrames)));
    if (frames->End != nullptr) std::memcpy(frames->End, &work.Frames, sizeof(SquishFrames));
    frames->Saved = frames->End != nullptr;
  }
}

// Follows frames over the stream up to offset end, reading what it needs into buffer.
bool FollowFramesTo(const SquishJob& job, SquishFrames& frames, std::uint64_t end,
                    unsigned char* buffer) {
  while (frames.Position < end) {
    std::uint64_t at = frames.Position;
    std::size_t got = 0;
    if (!ReadStreamAt(job, at, buffer, std::min<std::uint64_t>(job.PieceSize, end - at), got)) {
      return false;
    }
    if (got == 0) return true;
    AdvanceSquishFrames(frames, buffer, at, at + got);
    EndSquishFramesPiece(frames);
  }
  return true;
}

// With /C, once every part is scanned: follows the frames from the start of the stream across
// the parts, each part's own frames taken over from where they became known (at the first
// header they found, when the frames followed from the start take that same header); the
// origins of a set not known get their sets on the way and are counted in the first table. A
// read error or memory running out fails the scan. False when a part's frames found a header
// that the stream's frames do not take there (a damaged base, or a signature inside a message),
// or its origins of a set not known could not all be kept: the stream must be scanned whole.
bool FollowFramesAcrossParts(const SquishJob& job, ScannedParts& scanned, unsigned char* buffer) {
  auto& frames = *static_cast<SquishFrames*>(AllocateOrStop(sizeof(SquishFrames)));
  StartSquishFrames(frames, job.State.DefaultCharset);
  auto fail = [&](ScanFailure failure) {
    scanned.Failure = failure;
    if (failure == ScanFailure::ReadError) scanned.FailedPath = job.State.SquishDataPath;
  };
  bool same = true;
  for (std::uint64_t part = 0; part < job.Frames.size(); ++part) {
    const PartFrames& own = job.Frames[part];
    if (!own.Scanned) continue;
    same = own.Saved && !own.Unknown.Full;
    if (!same) break;
    // The first part's frames are followed from the start of the stream.
    if (part == 0) {
      std::memcpy(&frames, own.End, sizeof frames);
      continue;
    }
    for (std::size_t at = 0; at < own.Unknown.Origins.Count; ++at) {
      const UnknownSetOrigin& origin = own.Unknown.Origins[at];
      std::string_view bytes(own.Unknown.Bytes.Items + origin.Offset, origin.Length);
      if (!FollowFramesTo(job, frames, origin.Position, buffer)) {
        fail(ScanFailure::ReadError);
        break;
      }
      OriginKey key{bytes, SquishFramesCharset(frames), origin.Cut};
      if (!CountKey(scanned.Tables[0], key, origin.Place)) {
        fail(ScanFailure::OutOfMemory);
        break;
      }
    }
    const SquishFrames& end = *own.End;
    std::uint64_t known = end.Known ? end.FirstFrame + SquishFrames::HeaderSize : end.Position;
    if (scanned.Failure == ScanFailure::None && !FollowFramesTo(job, frames, known, buffer)) {
      fail(ScanFailure::ReadError);
    }
    if (scanned.Failure != ScanFailure::None) break;
    if (!end.Known) continue;
    same = frames.Now == SquishFrames::Stage::Control && frames.FrameStart == end.FirstFrame &&
           frames.Position == known;
    if (!same) break;
    std::memcpy(&frames, &end, sizeof frames);
  }
  ReleaseBlock(&frames);
  return same;
}

ScannedParts ScanSquishParts(const RunState& state, const SquishSource& source, std::uint64_t size,
                             std::uint64_t partSize, ProgressLine* progress) {
  const ScanSizes& sizes = ScanSizesSet();
  std::uint64_t partCount = (size + partSize - 1) / partSize;
  SquishJob job{state, source, size,
                sizes.Piece != 0 ? std::min(sizes.Piece, SquishPieceCapacity) : SquishPieceCapacity,
                std::vector<PartFrames>(state.DecodeCharsets ? partCount : 0)};
  ScannedParts scanned = ScanInParts<SquishWork>(
      size, partSize, progress,
      [&](PartScan& scan, SquishWork& work) { ScanSquishPart(scan, job, work); });
  if (scanned.Failure != ScanFailure::None || job.Frames.empty()) return scanned;
  auto* buffer = static_cast<unsigned char*>(AllocateOrStop(job.PieceSize));
  bool followed = FollowFramesAcrossParts(job, scanned, buffer);
  ReleaseBlock(buffer);
  // One scan from the start follows the frames.
  if (!followed && partCount > 1) {
    return ScanSquishParts(state, source, size, std::max(size, partSize), progress);
  }
  return scanned;
}

}  // namespace

ScannedParts ScanSquishStream(const RunState& state, const SquishSource& source, std::uint64_t size,
                              ProgressLine* progress) {
  std::uint64_t partSize = ScanSizesSet().Part;
  if (partSize == 0) {
    partSize = std::clamp(size / (ScanThreads() * PartsPerThread), MinPartSize, MaxPartSize);
  }
  return ScanSquishParts(state, source, size, partSize, progress);
}

void ScanSquishData(RunState& state) {
  GoToPosition(1, CurrentRow() + 2);

  ProgressLine progress;
  StartOriginProgress(progress, BaseNameOf(state.SquishDataPath));
  DataFile file;
  if (!OpenDataFile(file, state.SquishDataPath)) StopWithMissingFile(state.SquishDataPath);
  // A read error would leave a partial tally that looks complete.
  ScannedParts scanned = ScanSquishStream(state, SquishSource{&file, {}}, file.Size, &progress);
  CloseDataFile(file);
  std::uint64_t origins = 0;
  for (std::uint64_t count : scanned.PartOrigins) origins += count;
  EndScan(state, scanned, progress, std::int64_t(origins));

  GoToPosition(1, CurrentRow() + 2);
  state.MsgCount = state.OriginsCollected;
  if (state.OriginsCollected < 1) {
    WriteLine("No Origin lines found!");
    EndRun(ExitNoOrigins);
  }
}

}  // namespace zantu
