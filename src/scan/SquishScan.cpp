#include <new>
#include <string>
#include <string_view>

#include "platform/Console.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/System.h"
#include "run/Driver.h"
#include "scan/Scan.h"
#include "text/Text.h"

namespace zantu {

namespace {

constexpr std::string_view HashMarker = "# Origin: ";
constexpr std::string_view StarMarker = "* Origin: ";

// A piece of the data file: small enough to stay in the processor's cache, large enough that
// reading it costs little more than copying it.
constexpr std::size_t SquishPieceSize = 256 * 1024;

bool IsTakenByte(unsigned char byte) {
  return byte == 10 || byte == 13 || (byte >= 32 && byte <= 126);
}

[[noreturn]] void StopWithReadError(const std::string& path) {
  WriteLine();
  WriteLine();
  WriteLine("Can't read " + path);
  EndRun(ExitFailure);
}

// The cut to 79 without /N, one leading blank removed, then the "# Origin: " and "* Origin: "
// tests in that order, each storing the text after its marker.
template <typename Store>
void SplitSquishLine(const RunState& state, std::string_view line, Store store) {
  if (!state.NodeNumbersOnly && line.size() > UncutOriginLineLength) {
    line = line.substr(0, UncutOriginLineLength);
  }
  if (line.starts_with(' ')) line.remove_prefix(1);
  if (line.starts_with(HashMarker)) {
    line.remove_prefix(HashMarker.size());
    store(line);
  }
  if (line.starts_with(StarMarker)) {
    line.remove_prefix(StarMarker.size());
    store(line);
  }
}

// Collects one stored text and notes its count for the display.
void AppendShown(RunState& state, const Text<OriginTextCapacity>& text, std::uint64_t hash,
                 OriginCountDisplay& display) {
  // Growing the table can stop the run; the display must then stand where it would.
  if (AppendMayAllocate(state)) ShowPendingCounts(state, display);
  AppendStoredOrigin(state, text, hash);
  NoteOriginCount(state, display);
}

void StoreSquishOrigin(RunState& state, std::string_view text, OriginCountDisplay* display) {
  if (display == nullptr) {
    AppendOrigin(state, text);
    ShowOriginCount(state);
    return;
  }
  Text<OriginTextCapacity> stored = StoredOriginText(text);
  AppendShown(state, stored, HashOfText(stored), *display);
}

// The scan's working storage, taken from the heap in one block.
struct SquishScanStorage {
  SquishScanWork Work;
  unsigned char Buffer[SquishPieceSize];
};

}  // namespace

void ShowOriginCount(const RunState& state) {
  GoToPosition(19, CurrentRow());
  WriteText(IntegerField(state.OriginsCollected));
}

void TakeSquishLine(RunState& state, std::string_view line, OriginCountDisplay* display) {
  SplitSquishLine(state, line,
                  [&](std::string_view text) { StoreSquishOrigin(state, text, display); });
}

void TakeSquishLine(RunState& state, std::string_view line, SquishScanWork& work) {
  SplitSquishLine(state, line, [&](std::string_view text) {
    OriginBatch& batch = work.Found;
    if (batch.Count == OriginBatch::Capacity) CollectOriginBatch(state, work);
    Text<OriginTextCapacity>& stored = batch.Texts[batch.Count];
    StoreOriginText(stored, text);
    std::uint64_t hash = HashOfText(stored);
    batch.Hashes[batch.Count++] = hash;
    PrefetchOriginSlot(state, hash);
  });
}

void CollectOriginBatch(RunState& state, SquishScanWork& work) {
  OriginBatch& batch = work.Found;
  constexpr std::size_t Ahead = 4;
  for (std::size_t at = 0; at < batch.Count && at < Ahead; ++at) {
    PrefetchOriginEntry(state, batch.Hashes[at]);
  }
  for (std::size_t at = 0; at < batch.Count; ++at) {
    if (at + Ahead < batch.Count) PrefetchOriginEntry(state, batch.Hashes[at + Ahead]);
    AppendShown(state, batch.Texts[at], batch.Hashes[at], work.Display);
  }
  batch.Count = 0;
}

void ScanSquishBytes(RunState& state, std::string_view bytes, std::string& line,
                     OriginCountDisplay* display) {
  for (char character : bytes) {
    auto byte = static_cast<unsigned char>(character);
    if (!IsTakenByte(byte)) continue;
    if (byte == 10 || byte == 13) {
      TakeSquishLine(state, line, display);
      line.clear();
    } else if (line.size() < ScanLineCapacity) {
      line += character;
    }
  }
}

void ScanSquishData(RunState& state) {
  std::string displayPath = ExpandPath(state.MsgPath);
  GoToPosition(1, CurrentRow() + 2);

  void* block = AllocateBlock(sizeof(SquishScanStorage));
  if (block == nullptr) StopOutOfMemory();
  SquishScanStorage& storage = *new (block) SquishScanStorage;

  WriteText("Processing origin 0    in " + displayPath);
  DataFile file;
  if (!OpenDataFile(file, state.SquishDataPath)) {
    StopWithError(state.SquishDataPath + " does not exist!");
  }

  // A file read ahead goes through a buffer of its own, in larger pieces; without one, through
  // the scan's buffer.
  unsigned char* buffer = storage.Buffer;
  std::size_t bufferSize = sizeof storage.Buffer;
  void* ring = WillReadAhead(file) ? AllocateBlock(ReadAheadBufferSize) : nullptr;
  if (ring != nullptr) {
    buffer = static_cast<unsigned char*>(ring);
    bufferSize = ReadAheadBufferSize;
  }
  // A file of a buffer or more fills the whole buffer.
  if (file.Size >= bufferSize) PrepareBlock(buffer, 0, bufferSize);
  StartSquishScan(storage.Work, state, !StandardOutputIsTerminal());
  while (!AtEndOfDataFile(file)) {
    const unsigned char* bytes = nullptr;
    std::size_t size = NextDataPiece(file, buffer, bufferSize, bytes);
    ScanSquishPiece(state, bytes, size, storage.Work);
    ShowPendingCounts(state, storage.Work.Display);
  }
  // A read error would leave a partial tally that looks complete.
  if (file.Failed) StopWithReadError(state.SquishDataPath);
  CloseDataFile(file);
  ReleaseBlock(ring);

  GoToPosition(1, CurrentRow() + 2);
  ReleaseBlock(block);
  state.MsgCount = state.OriginsCollected;
  if (state.OriginsCollected < 1) {
    WriteLine("No Origin lines found!");
    EndRun(ExitNoOrigins);
  }
}

}  // namespace zantu
