// The Squish data scan on arbitrary bytes as the data file, checked against a model of the
// stream rules made straight from them: every origin line found, nothing else, with the cuts;
// the same bytes also go through the scan in pieces of many sizes. Now and then with /C,
// against the byte by byte model that walks the frames over the whole stream at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "platform/system/CharacterTables.h"
#include "scan/Collect.h"
#include "scan/SquishStream.h"
#include "support/SquishCharsetModel.h"

namespace zantu::fuzz {
namespace {

void StoreModelOrigin(std::vector<ModelEntry>& model, std::string_view text) {
  model.push_back({(" " + std::string(text)).substr(0, OriginTextCapacity), 1});
}

std::vector<ModelEntry> ModelSquishScan(std::string_view bytes, bool nodeNumbersOnly) {
  std::vector<ModelEntry> model;
  std::string line;
  for (unsigned char byte : bytes) {
    bool lineEnd = byte == 10 || byte == 13;
    if (!lineEnd && (byte < 32 || byte > 126)) continue;
    if (!lineEnd) {
      if (line.size() < 255) line += static_cast<char>(byte);
      continue;
    }
    std::string_view taken = line;
    if (!nodeNumbersOnly && taken.size() > 79) taken = taken.substr(0, 79);
    if (!taken.empty() && taken[0] == ' ') taken.remove_prefix(1);
    if (taken.substr(0, 10) == "# Origin: ") {
      taken.remove_prefix(10);
      StoreModelOrigin(model, taken);
    }
    if (taken.substr(0, 10) == "* Origin: ") {
      taken.remove_prefix(10);
      StoreModelOrigin(model, taken);
    }
    line.clear();
  }
  return model;
}

std::vector<ModelEntry> ModelDecodedScan(std::string_view bytes, bool nodeNumbersOnly,
                                         Charset fallback) {
  std::vector<ModelEntry> model;
  for (const auto& [text, count] :
       testing::DecodedSquishOrigins(bytes, nodeNumbersOnly, fallback)) {
    model.push_back({text, count});
  }
  return model;
}

// The scan of the stream in parts of partSize bytes on two threads; each part's lines read on
// past its end.
void CheckParts(std::string_view bytes, bool nodeNumbersOnly, std::size_t partSize,
                const std::vector<ModelEntry>& model, bool decoding, Charset fallback) {
  RunState state;
  AllocateTables(state);
  state.NodeNumbersOnly = nodeNumbersOnly;
  state.DecodeCharsets = decoding;
  state.DefaultCharset = fallback;
  SetScanSizes({partSize, 0, 2});
  ScannedParts scanned = ScanSquishStream(state, SquishSource{nullptr, bytes}, bytes.size());
  SetScanSizes({});
  Check(scanned.Failure == ScanFailure::None, "the scan of bytes in memory failed", bytes);
  StoreMergedOrigins(state, MergePartTables(state, scanned.Tables, scanned.PartOrigins));
  CheckTable(
      state, decoding ? model : Collapsed(model),
      "the Squish scan in parts of " + std::to_string(partSize) + " bytes differs from the model",
      bytes);
  ReleaseRun(state);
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
  bool decoding = size % 3 == 1;
  Charset fallback = size % 4 < 2 ? Charset::Cp866 : Charset::Utf8;
  std::vector<ModelEntry> model = ModelSquishScan(bytes, nodeNumbersOnly);
  // The scan reads the file in large pieces; now and then zeros (dropped, so the tally stays)
  // put the input across the first piece's end.
  std::string file(bytes);
  if (size % 4 == 0) file.insert(0, 256 * 1024 - size / 2, '\0');
  WriteSandboxFile("ECHO.SQD", file);
  int descriptors = OpenDescriptors();

  RunState state;
  AllocateTables(state);
  state.SquishMode = true;
  state.NodeNumbersOnly = nodeNumbersOnly;
  state.DecodeCharsets = decoding;
  state.DefaultCharset = fallback;
  state.MsgPath = SandboxPath("echo");
  state.SquishDataPath = FindHostPath(state.MsgPath + ".sqd").Path;
  int code = 0;
  bool returned = RunsThrough([&] { ScanSquishData(state); }, code);

  // With /C the model collapses as it collects; the file carries the zeros put in front.
  std::vector<ModelEntry> expected =
      decoding ? ModelDecodedScan(file, nodeNumbersOnly, fallback) : Collapsed(model);
  std::int32_t origins = 0;
  for (const ModelEntry& entry : expected) origins += entry.Count;
  CheckTable(state, expected, "the Squish scan differs from the model", bytes);
  Check(state.MsgCount == origins, "MsgCount is not the number of origins", bytes);
  Check(returned == (origins > 0), "the scan stopped with origins found, or went on without",
        bytes);
  if (!returned) Check(code == ExitNoOrigins, "no origins found, but not exit code 1", bytes);
  ReleaseRun(state);
  Check(OpenDescriptors() == descriptors, "the scan left a descriptor open", bytes);

  // The same stream in parts of many sizes: lines and markers across the parts' ends.
  if (decoding) model = ModelDecodedScan(bytes, nodeNumbersOnly, fallback);
  std::size_t step = 1 + (size * 31 + (size > 0 ? data[0] : 0)) % 263;
  CheckParts(bytes, nodeNumbersOnly, 1, model, decoding, fallback);
  CheckParts(bytes, nodeNumbersOnly, step, model, decoding, fallback);
  return 0;
}
