// The message file list and the Fido message scan on arbitrary bytes as a message file (its
// 190-byte header included), checked against a model of the text reading rules made straight
// from them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "scan/Scan.h"

namespace zantu::fuzz {
namespace {

constexpr unsigned char CtrlZ = 26;

struct ModelReader {
  std::string_view Bytes;
  std::size_t Position = 0;

  bool AtEnd() const { return Position >= Bytes.size(); }
  unsigned char Next() const { return static_cast<unsigned char>(Bytes[Position]); }

  bool AtEndOfText() {
    while (!AtEnd() && Next() != CtrlZ && Next() <= 32) ++Position;
    return AtEnd() || Next() == CtrlZ;
  }

  std::string ReadLine() {
    std::string line;
    while (!AtEnd() && Next() != CtrlZ) {
      unsigned char byte = Next();
      ++Position;
      if (byte == 13) {
        if (!AtEnd() && Next() == 10) ++Position;
        break;
      }
      if (line.size() < 255) line += static_cast<char>(byte);
    }
    return line;
  }
};

void StoreModelOrigin(std::vector<ModelEntry>& model, std::string& line) {
  line.erase(0, 10);
  std::size_t lineFeed = line.find('\n');
  if (lineFeed != std::string::npos) line.erase(lineFeed, 1);
  while (!line.empty() && line[0] == ' ') line.erase(0, 1);
  model.push_back({(" " + line).substr(0, OriginTextCapacity), 1});
}

std::vector<ModelEntry> ModelFidoMessage(std::string_view bytes, bool nodeNumbersOnly) {
  std::vector<ModelEntry> model;
  ModelReader reader{bytes, bytes.size() < 190 ? bytes.size() : 190};
  bool originTaken = false;
  while (!reader.AtEndOfText() && !originTaken) {
    std::string line = reader.ReadLine();
    if (!nodeNumbersOnly && line.size() > 79) line.resize(79);
    if (line.starts_with("# Origin: ")) {
      StoreModelOrigin(model, line);
      originTaken = true;
    }
    if (line.starts_with("* Origin: ")) {
      StoreModelOrigin(model, line);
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

  RunState state;
  AllocateTables(state);
  state.NodeNumbersOnly = nodeNumbersOnly;
  state.MsgFileList[1] = SandboxPath("*.Msg");
  int code = 0;
  bool returned = RunsThrough(
      [&] {
        ListMessageFiles(state);
        ScanFidoMessages(state);
      },
      code);

  std::vector<ModelEntry> one = ModelFidoMessage(bytes, nodeNumbersOnly);
  std::vector<ModelEntry> model;
  for (int file = 1; file <= files; ++file) model.insert(model.end(), one.begin(), one.end());
  CheckTable(state, Collapsed(model), "the Fido scan differs from the model", bytes);
  Check(state.MsgCount == files, "MsgCount is not the number of files", bytes);
  Check(state.UnreadableFiles.empty(), "a message file was not read", bytes);
  Check(returned == !model.empty(), "the scan stopped with origins found, or went on without",
        bytes);
  if (!returned) Check(code == ExitNoOrigins, "no origins found, but not exit code 1", bytes);
  for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
    std::size_t length = state.OriginTable[number].Text.Length;
    Check(nodeNumbersOnly || length <= 70, "an entry longer than 70 without /N", bytes);
  }
  ReleaseRun(state);
  Check(OpenDescriptors() == descriptors, "the scan left a descriptor open", bytes);
  return 0;
}
