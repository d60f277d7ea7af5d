#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/console/Console.h"
#include "platform/files/MessageFile.h"
#include "platform/system/System.h"
#include "run/Stops.h"
#include "scan/Collect.h"
#include "scan/Scan.h"
#include "text/Text.h"

namespace zantu {

namespace {

// A message line can hold two origins: "# Origin: * Origin: text" gives "* Origin: text", then
// "text".
struct FileOrigins {
  std::string Texts[2];
  int Count = 0;
};

void StoreFidoOrigin(FileOrigins& origins, std::string& line, bool& originTaken) {
  line.erase(0, HashOriginMarker.size());
  std::size_t lineFeed = line.find('\n');
  if (lineFeed != std::string::npos) line.erase(lineFeed, 1);
  std::size_t firstKept = line.find_first_not_of(' ');
  line.erase(0, firstKept == std::string::npos ? line.size() : firstKept);
  origins.Texts[origins.Count++] = line;
  originTaken = true;
}

// With /C: an origin line read in charset, decoded and cut to its characters as the line's
// bytes are cut without /C; the markers are ASCII in every set.
void DecodeOriginLine(const RunState& state, std::string& line, Charset charset,
                      std::string& decoded) {
  decoded.clear();
  DecodeText(line, charset, decoded, ScanLineCapacity);
  if (!state.NodeNumbersOnly) {
    decoded.resize(PrefixLength(decoded, UncutOriginLineLength, TextMeasure::Characters));
  }
  line.swap(decoded);
}

void ShowProgressTail(const MessageProgress& progress) {
  WriteText(" of " + IntegerField(progress.Total) + " in " + progress.Path);
}

// Reads one message file up to its first origin line. False when the file could not be opened
// or failed while being read; its origins are collected only when it was read without fault.
bool ScanMessageFile(RunState& state, const std::string& path, std::string& line, bool& originTaken,
                     unsigned char* header) {
  MessageFile file;
  if (!OpenMessageFile(file, path)) return false;
  FileOrigins origins;
  originTaken = false;
  ReadMessageHeader(file, header);
  CharsetKludges kludges;
  std::string decoded;
  for (;;) {
    if (AtEndOfText(file)) break;
    if (originTaken) break;
    if (state.DecodeCharsets) {
      bool kludge = NextLineIsKludge(file);
      ReadMessageLine(file, line, ReadLineCapacity);
      if (kludge) NoteCharsetKludge(kludges, line);
      if (line.starts_with(HashOriginMarker) || line.starts_with(StarOriginMarker)) {
        DecodeOriginLine(state, line, CharsetOfKludges(kludges, state.DefaultCharset), decoded);
      }
    } else {
      ReadMessageLine(file, line);
      if (!state.NodeNumbersOnly && line.size() > UncutOriginLineLength) {
        line.resize(UncutOriginLineLength);
      }
    }
    if (line.starts_with(HashOriginMarker)) StoreFidoOrigin(origins, line, originTaken);
    if (line.starts_with(StarOriginMarker)) StoreFidoOrigin(origins, line, originTaken);
  }
  bool failed = file.Failed;
  CloseMessageFile(file);
  if (failed) return false;
  for (int at = 0; at < origins.Count; ++at) AppendOrigin(state, origins.Texts[at]);
  return true;
}

}  // namespace

void ReadMessageHeader(MessageFile& file, unsigned char* header) {
  for (std::size_t position = 0; position < MessageHeaderSize; ++position) {
    header[position] = ReadMessageByte(file);
  }
}

void StartMessageProgress(MessageProgress& progress, std::int64_t total, std::string path) {
  progress.Total = total;
  progress.Path = std::move(path);
  progress.NextDigitAt = 10;
  progress.TailColumn = 21;
  WriteText("Processing message  ");
  ShowProgressTail(progress);
}

// The number starts at column 20; each time it gains a digit the tail moves one column right.
void ShowMessageNumber(MessageProgress& progress, std::int64_t number) {
  while (number >= progress.NextDigitAt) {
    progress.NextDigitAt *= 10;
    GoToPosition(++progress.TailColumn, CurrentRow());
    ShowProgressTail(progress);
  }
  GoToPosition(20, CurrentRow());
  WriteText(IntegerField(number));
}

void ScanFidoMessages(RunState& state) {
  GoToPosition(1, CurrentRow() + 2);

  void* lineBlock = AllocateOrStop(sizeof(std::string));
  void* flagBlock = AllocateOrStop(sizeof(bool));
  void* headerBlock = AllocateOrStop(MessageHeaderSize);
  std::string& line = *new (lineBlock) std::string();
  line.reserve(state.DecodeCharsets ? ReadLineCapacity : ScanLineCapacity);
  bool& originTaken = *new (flagBlock) bool(false);
  auto* header = static_cast<unsigned char*>(headerBlock);

  MessageProgress progress;
  StartMessageProgress(progress, state.MsgCount, state.MsgPath);
  for (std::int32_t index = 1; index <= state.MsgCount; ++index) {
    ShowMessageNumber(progress, index);
    const std::string& path = state.MsgFileList[index + 1];
    if (!ScanMessageFile(state, path, line, originTaken, header))
      state.UnreadableFiles.push_back(path);
  }

  // Each skipped file on a line of its own, then the blank row that ends every scan.
  if (!state.UnreadableFiles.empty()) {
    WriteLine();
    for (const std::string& path : state.UnreadableFiles) WriteLine("Can't read " + path);
    GoToPosition(1, CurrentRow() + 1);
  } else {
    GoToPosition(1, CurrentRow() + 2);
  }
  line.~basic_string();
  ReleaseBlock(lineBlock);
  ReleaseBlock(flagBlock);
  ReleaseBlock(headerBlock);
  FinishCollecting(state);

  if (state.OriginsCollected < 1) {
    WriteLine("No Origin lines found!");
    EndRun(state.UnreadableFiles.empty() ? ExitNoOrigins : ExitFailure);
  }
}

}  // namespace zantu
