// The Squish data scan on arbitrary bytes as the data file, checked against the stream's plain
// rule (SquishRuleOrigins): every origin line found, nothing else, with the cuts, in the same
// order; the same bytes also go through the scan with a part boundary at every position (at a
// sample of them in a larger input), in large pieces and in small ones, on one to three
// threads. Now and then with /C.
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
#include "scan/Scan.h"
#include "scan/SquishRule.h"
#include "scan/SquishStream.h"
#include "support/SquishFramesModel.h"

namespace zantu::fuzz {
namespace {

// The entries the stream's plain rule gives, as the run collects them.
std::vector<ModelEntry> RuleEntries(std::string_view bytes, bool nodeNumbersOnly, bool decoding,
                                    Charset fallback) {
  RunState settings;
  settings.NodeNumbersOnly = nodeNumbersOnly;
  settings.DecodeCharsets = decoding;
  settings.DefaultCharset = fallback;
  std::vector<ModelEntry> origins;
  StreamSetAt setAt;
  if (decoding) setAt = testing::SquishFrameSets(bytes, fallback);
  for (const std::string& origin : SquishRuleOrigins(settings, bytes, setAt)) {
    origins.push_back({std::string(StoredOriginText(origin, MeasureOf(settings)).View()), 1});
  }
  return Collapsed(origins);
}

// The scan of the stream in parts of partSize bytes on threads threads, read in pieces of
// pieceSize bytes (0: the program's own); each part's lines read on past its end.
void CheckParts(std::string_view bytes, bool nodeNumbersOnly, std::size_t partSize,
                std::size_t pieceSize, unsigned threads, const std::vector<ModelEntry>& rule,
                bool decoding, Charset fallback) {
  RunState state;
  AllocateTables(state);
  state.NodeNumbersOnly = nodeNumbersOnly;
  state.DecodeCharsets = decoding;
  state.DefaultCharset = fallback;
  SetScanSizes({partSize, pieceSize, threads});
  ScannedParts scanned = ScanSquishStream(state, SquishSource{nullptr, bytes}, bytes.size());
  SetScanSizes({});
  Check(scanned.Failure == ScanFailure::None, "the scan of bytes in memory failed", bytes);
  StoreMergedOrigins(state, MergePartTables(state, scanned.Tables, scanned.PartOrigins));
  CheckTable(state, rule,
             "the Squish scan in parts of " + std::to_string(partSize) + " bytes, pieces of " +
                 std::to_string(pieceSize) + ", on " + std::to_string(threads) +
                 " threads differs from the rule",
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

  // Under /C the zeros in front move the frames: the rule reads the file as it is.
  std::vector<ModelEntry> expected = RuleEntries(file, nodeNumbersOnly, decoding, fallback);
  std::int32_t origins = 0;
  for (const ModelEntry& entry : expected) origins += entry.Count;
  CheckTable(state, expected, "the Squish scan differs from the rule", bytes);
  Check(state.MsgCount == origins, "MsgCount is not the number of origins", bytes);
  Check(returned == (origins > 0), "the scan stopped with origins found, or went on without",
        bytes);
  if (!returned) Check(code == ExitNoOrigins, "no origins found, but not exit code 1", bytes);
  ReleaseRun(state);
  Check(OpenDescriptors() == descriptors, "the scan left a descriptor open", bytes);

  // The same stream in parts: parts of p bytes put a boundary at p, so a part size for every
  // position of a small input, and for a sample of positions spread over a larger one (offset
  // by the input's first byte, so that other inputs meet others); parts of one byte put one
  // everywhere at once. Every other layout is read in pieces of a few bytes, so that a line runs
  // on over many pieces past its part's end. Most on one thread: starting threads is most of
  // what a scan costs here.
  if (decoding) expected = RuleEntries(bytes, nodeNumbersOnly, decoding, fallback);
  constexpr std::size_t Sampled = 24;
  std::size_t count = size < Sampled ? size : Sampled;
  std::size_t offset = size > Sampled ? data[0] % (size / Sampled) : 0;
  CheckParts(bytes, nodeNumbersOnly, 1, 0, 2, expected, decoding, fallback);
  for (std::size_t k = 1; k < count; ++k) {
    std::size_t partSize = size <= Sampled ? k + 1 : k * size / Sampled + offset;
    std::size_t pieceSize = k % 2 == 1 ? 1 + k % 13 : 0;
    unsigned threads = k % 4 == 0 ? 2 + k / 4 % 2 : 1;
    CheckParts(bytes, nodeNumbersOnly, partSize, pieceSize, threads, expected, decoding, fallback);
  }
  return 0;
}
