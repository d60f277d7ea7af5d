// The message file list and the Fido message scan on arbitrary bytes as a message file (its
// 190-byte header included), checked against a model of the text reading rules made straight
// from them; now and then with /C, the model then decoding each origin line whole in the set of
// the kludge lines before it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/system/CharacterTables.h"
#include "scan/Parts.h"
#include "scan/Scan.h"
#include "text/Characters.h"
#include "text/Charset.h"

namespace zantu::fuzz {
namespace {

constexpr unsigned char CtrlZ = 26;

struct ModelReader {
  std::string_view Bytes;
  std::size_t Position = 0;

  bool AtEnd() const { return Position >= Bytes.size(); }
  unsigned char Next() const { return static_cast<unsigned char>(Bytes[Position]); }

  unsigned char LastPassed = 0;

  bool AtEndOfText() {
    LastPassed = 0;
    while (!AtEnd() && Next() != CtrlZ && Next() <= 32) LastPassed = Bytes[Position++];
    return AtEnd() || Next() == CtrlZ;
  }

  std::string ReadLine(std::size_t capacity = 255) {
    std::string line;
    while (!AtEnd() && Next() != CtrlZ) {
      unsigned char byte = Next();
      ++Position;
      if (byte == 13) {
        if (!AtEnd() && Next() == 10) ++Position;
        break;
      }
      if (line.size() < capacity) line += static_cast<char>(byte);
    }
    return line;
  }
};

// Without /C every length counts bytes; with it characters of UTF-8.
struct ModelCharsets {
  bool Decoding = false;
  Charset Default = Charset::Cp437;
  TextMeasure Measure() const { return Decoding ? TextMeasure::Characters : TextMeasure::Bytes; }
};

void StoreModelOrigin(std::vector<ModelEntry>& model, std::string& line, TextMeasure measure) {
  line.erase(0, 10);
  std::size_t lineFeed = line.find('\n');
  if (lineFeed != std::string::npos) line.erase(lineFeed, 1);
  while (!line.empty() && line[0] == ' ') line.erase(0, 1);
  model.push_back({std::string(Prefix(" " + line, OriginTextCapacity, measure)), 1});
}

std::vector<ModelEntry> ModelFidoMessage(std::string_view bytes, bool nodeNumbersOnly,
                                         const ModelCharsets& charsets = {}) {
  std::vector<ModelEntry> model;
  ModelReader reader{bytes, bytes.size() < 190 ? bytes.size() : 190};
  bool originTaken = false;
  TextMeasure measure = charsets.Measure();
  std::vector<std::string> kludges;
  while (!reader.AtEndOfText() && !originTaken) {
    bool kludge = reader.LastPassed == 1;
    std::string line = reader.ReadLine(charsets.Decoding ? 1020 : 255);
    if (charsets.Decoding) {
      if (kludge) kludges.push_back(line);
      std::string decoded;
      DecodeText(line, MessageCharset(std::span<const std::string>(kludges), charsets.Default),
                 decoded, 255);
      line = decoded;
    }
    if (!nodeNumbersOnly) line.resize(PrefixLength(line, 79, measure));
    if (line.starts_with("# Origin: ")) {
      StoreModelOrigin(model, line, measure);
      originTaken = true;
    }
    if (line.starts_with("* Origin: ")) {
      StoreModelOrigin(model, line, measure);
      originTaken = true;
    }
  }
  return model;
}

}  // namespace
}  // namespace zantu::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zantu::fuzz::PrepareHarness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zantu::LoadCharsetTables();
  using namespace zantu;
  using namespace zantu::fuzz;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  bool nodeNumbersOnly = size % 2 == 1;
  // Now and then two copies, so that what one file leaves behind shows in the next.
  int files = size % 3 == 0 ? 2 : 1;
  EmptySandbox();
  for (int file = 1; file <= files; ++file) {
    WriteSandboxFile(std::to_string(file) + ".msg", bytes);
  }
  int descriptors = OpenDescriptors();

  ModelCharsets charsets;
  charsets.Decoding = size % 5 == 2;
  charsets.Default = size % 4 < 2 ? Charset::Cp866 : Charset::Utf8;

  RunState state;
  AllocateTables(state);
  state.NodeNumbersOnly = nodeNumbersOnly;
  state.DecodeCharsets = charsets.Decoding;
  state.DefaultCharset = charsets.Default;
  state.MsgFileList[1] = SandboxPath("*.Msg");
  int code = 0;
  // Two files are read in parts of one file each, on two threads.
  SetScanSizes({1, 0, 2});
  bool returned = RunsThrough(
      [&] {
        ListMessageFiles(state);
        ScanFidoMessages(state);
      },
      code);
  SetScanSizes({});

  std::vector<ModelEntry> one = ModelFidoMessage(bytes, nodeNumbersOnly, charsets);
  std::vector<ModelEntry> model;
  for (int file = 1; file <= files; ++file) model.insert(model.end(), one.begin(), one.end());
  CheckTable(state, Collapsed(model), "the Fido scan differs from the model", bytes);
  Check(state.MsgCount == files, "MsgCount is not the number of files", bytes);
  Check(state.UnreadableFiles.empty(), "a message file was not read", bytes);
  Check(returned == !model.empty(), "the scan stopped with origins found, or went on without",
        bytes);
  if (!returned) Check(code == ExitNoOrigins, "no origins found, but not exit code 1", bytes);
  for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
    std::size_t length = LengthOf(state.OriginTable[number].Text.View(), charsets.Measure());
    Check(nodeNumbersOnly || length <= 70, "an entry longer than 70 without /N", bytes);
  }
  ReleaseRun(state);
  Check(OpenDescriptors() == descriptors, "the scan left a descriptor open", bytes);
  return 0;
}
