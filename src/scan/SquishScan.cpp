#include <cstring>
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

bool IsTakenByte(unsigned char byte) {
  return byte == 10 || byte == 13 || (byte >= 32 && byte <= 126);
}

[[noreturn]] void StopWithReadError(const std::string& path) {
  WriteLine();
  WriteLine();
  WriteLine("Can't read " + path);
  EndRun(ExitFailure);
}

}  // namespace

void ShowOriginCount(const RunState& state) {
  GoToPosition(19, CurrentRow());
  WriteText(IntegerField(state.OriginCount));
}

void TakeSquishLine(RunState& state, std::string_view line) {
  if (!state.NodeNumbersOnly && line.size() > UncutOriginLineLength) {
    line = line.substr(0, UncutOriginLineLength);
  }
  if (line.starts_with(' ')) line.remove_prefix(1);
  if (line.starts_with(HashMarker)) {
    line.remove_prefix(HashMarker.size());
    AppendOrigin(state, line);
    ShowOriginCount(state);
  }
  if (line.starts_with(StarMarker)) {
    line.remove_prefix(StarMarker.size());
    AppendOrigin(state, line);
    ShowOriginCount(state);
  }
}

void ScanSquishBytes(RunState& state, std::string_view bytes, std::string& line) {
  for (char character : bytes) {
    auto byte = static_cast<unsigned char>(character);
    if (!IsTakenByte(byte)) continue;
    if (byte == 10 || byte == 13) {
      TakeSquishLine(state, line);
      line.clear();
    } else if (line.size() < ScanLineCapacity) {
      line += character;
    }
  }
}

void ScanSquishData(RunState& state) {
  std::string displayPath = ExpandPath(state.MsgPath);
  GoToPosition(1, CurrentRow() + 2);

  void* lineBlock = AllocateBlock(sizeof(std::string));
  if (lineBlock == nullptr) StopOutOfMemory();
  std::string& line = *new (lineBlock) std::string();
  line.reserve(ScanLineCapacity);

  WriteText("Processing origin 0    in " + displayPath);
  DataFile file;
  bool opened = OpenDataFile(file, state.SquishDataPath);
  line.clear();
  if (!opened) StopWithError(state.SquishDataPath + " does not exist!");

  unsigned char block[SquishBlockSize];
  while (!AtEndOfDataFile(file)) {
    std::memset(block, 0, sizeof block);
    ReadDataBlock(file, block, sizeof block);
    // A read error would leave a partial tally that looks complete.
    if (file.Failed) StopWithReadError(state.SquishDataPath);
    ScanSquishBytes(state, std::string_view(reinterpret_cast<const char*>(block), sizeof block),
                    line);
  }
  CloseDataFile(file);

  GoToPosition(1, CurrentRow() + 2);
  line.~basic_string();
  ReleaseBlock(lineBlock);
  state.MsgCount = state.OriginCount;
  if (state.OriginCount < 1) {
    WriteLine("No Origin lines found!");
    EndRun(ExitNoOrigins);
  }
}

}  // namespace zantu
