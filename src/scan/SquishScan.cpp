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

// The scan's working storage, taken from the heap in one block.
struct SquishScanStorage {
  SquishScanWork Work;
  unsigned char Buffer[SquishPieceSize];
};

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

void ShowOriginCount(const RunState& state) {
  GoToPosition(19, CurrentRow());
  WriteText(IntegerField(state.OriginsCollected));
}

void TakeSquishLine(RunState& state, std::string_view line, SquishScanWork& work) {
  LineOrigins origins = SquishLineOrigins(line, state.NodeNumbersOnly);
  for (int at = 0; at < origins.Count; ++at) {
    OriginBatch& batch = work.Found;
    if (batch.Count == OriginBatch::Capacity) CollectOriginBatch(state, work);
    OriginText& stored = batch.Texts[batch.Count];
    StoreOriginText(stored, origins.Texts[at]);
    std::uint64_t hash = HashOfText(stored);
    batch.Hashes[batch.Count++] = hash;
    PrefetchOriginSlot(state, hash);
  }
}

void TakeReadSquishLine(RunState& state, std::string_view line, SquishScanWork& work) {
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
    ReadOriginBatch& batch = work.ReadFound;
    if (batch.Count == ReadOriginBatch::Capacity) CollectReadOriginBatch(state, work);
    ReadOriginBatch::Item& item = batch.Items[batch.Count++];
    item.Length = static_cast<std::uint16_t>(line.size());
    item.Set = work.LineCharset;
    item.Limit = static_cast<std::uint8_t>(kept - taken);
    std::memcpy(item.Bytes, line.data(), line.size());
    item.Hash = HashOfReadOrigin(line, item.Set, item.Limit);
    PrefetchReadOriginSlot(state, item.Hash);
  }
}

void CollectReadOriginBatch(RunState& state, SquishScanWork& work) {
  ReadOriginBatch& batch = work.ReadFound;
  constexpr std::size_t Ahead = 4;
  for (std::size_t at = 0; at < batch.Count && at < Ahead; ++at) {
    PrefetchReadOriginRecord(state, batch.Items[at].Hash);
  }
  for (std::size_t at = 0; at < batch.Count; ++at) {
    if (at + Ahead < batch.Count) PrefetchReadOriginRecord(state, batch.Items[at + Ahead].Hash);
    const ReadOriginBatch::Item& item = batch.Items[at];
    std::string_view text(item.Bytes, item.Length);
    // Growing an index or the table can stop the run; the display must then stand where it
    // would.
    if (ReadOriginMayAllocate(state, text.size())) ShowPendingCounts(state, work.Display);
    AppendReadOrigin(state, text, item.Set, item.Limit, item.Hash);
  }
  batch.Count = 0;
}

void CollectOriginBatch(RunState& state, SquishScanWork& work) {
  OriginBatch& batch = work.Found;
  constexpr std::size_t Ahead = 4;
  for (std::size_t at = 0; at < batch.Count && at < Ahead; ++at) {
    PrefetchOriginEntry(state, batch.Hashes[at]);
  }
  for (std::size_t at = 0; at < batch.Count; ++at) {
    if (at + Ahead < batch.Count) PrefetchOriginEntry(state, batch.Hashes[at + Ahead]);
    // Growing the table can stop the run; the display must then stand where it would.
    if (AppendMayAllocate(state)) ShowPendingCounts(state, work.Display);
    AppendStoredOrigin(state, batch.Texts[at], batch.Hashes[at]);
  }
  batch.Count = 0;
}

void ScanSquishData(RunState& state) {
  std::string displayPath = ExpandPath(state.MsgPath);
  GoToPosition(1, CurrentRow() + 2);

  SquishScanStorage& storage = *new (AllocateOrStop(sizeof(SquishScanStorage))) SquishScanStorage;

  WriteText("Processing origin 0    in " + displayPath);
  DataFile file;
  if (!OpenDataFile(file, state.SquishDataPath)) {
    StopWithError(state.SquishDataPath + " does not exist!");
  }
  StartSquishScan(storage.Work, state);
  while (!AtEndOfDataFile(file)) {
    std::size_t size = ReadDataBlock(file, storage.Buffer, sizeof storage.Buffer);
    ScanSquishPiece(state, storage.Buffer, size, storage.Work);
    ShowPendingCounts(state, storage.Work.Display);
  }
  // A read error would leave a partial tally that looks complete.
  if (file.Failed) StopWithReadError(state.SquishDataPath);
  CloseDataFile(file);
  FinishCollecting(state);

  GoToPosition(1, CurrentRow() + 2);
  ReleaseBlock(&storage);
  state.MsgCount = state.OriginsCollected;
  if (state.OriginsCollected < 1) {
    WriteLine("No Origin lines found!");
    EndRun(ExitNoOrigins);
  }
}

}  // namespace zantu
