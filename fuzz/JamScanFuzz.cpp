// The JAM scan on arbitrary bytes as the three files of a base, checked against a reference
// reader made straight from the format and the stored message's text rules: the messages read,
// the damaged ones, every origin with its cuts, and the stops; the origin line search also on
// the text file cut into pieces.
//
// The input: byte 0 holds flags (bit 0: the .JHR gets a valid base header in front; bit 1: /N;
// bits 2-3: the index read in parts of 1 to 4 records, on two threads),
// bytes 1-2 and 3-4 the sizes of the .JDX and the .JDT (little-endian, cut to what there is);
// then the .JDX, the .JDT, and the rest is the .JHR.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/paths/HostPaths.h"
#include "scan/OriginLine.h"
#include "scan/Parts.h"
#include "scan/Scan.h"

namespace zantu::fuzz {
namespace {

constexpr unsigned char CtrlZ = 26;

std::uint32_t LongAt(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int k = 3; k >= 0; --k) {
    value = value << 8 | static_cast<unsigned char>(bytes[offset + std::size_t(k)]);
  }
  return value;
}

// The first origin line of a text, as the stored message's reader takes it: lines end at CR,
// bytes 0-32 but Ctrl-Z before a line are passed over, a Ctrl-Z ends the text, at most 255 bytes
// of a line kept.
void ModelTextOrigins(std::string_view text, bool nodeNumbersOnly, std::vector<ModelEntry>& model) {
  std::size_t at = 0;
  for (;;) {
    while (at < text.size() && static_cast<unsigned char>(text[at]) != CtrlZ &&
           static_cast<unsigned char>(text[at]) <= 32) {
      ++at;
    }
    if (at >= text.size() || static_cast<unsigned char>(text[at]) == CtrlZ) return;
    std::string line;
    while (at < text.size() && text[at] != '\r' && static_cast<unsigned char>(text[at]) != CtrlZ) {
      if (line.size() < 255) line += text[at];
      ++at;
    }
    if (at < text.size() && text[at] == '\r') ++at;
    if (!nodeNumbersOnly && line.size() > 79) line.resize(79);
    bool taken = false;
    for (std::string_view marker : {"# Origin: ", "* Origin: "}) {
      if (!line.starts_with(marker)) continue;
      line.erase(0, 10);
      std::size_t lineFeed = line.find('\n');
      if (lineFeed != std::string::npos) line.erase(lineFeed, 1);
      while (!line.empty() && line[0] == ' ') line.erase(0, 1);
      model.push_back({(" " + line).substr(0, OriginTextCapacity), 1});
      taken = true;
    }
    if (taken) return;
  }
}

struct ModelBase {
  bool IsBase = false;
  int Read = 0;
  int Damaged = 0;
  std::vector<ModelEntry> Origins;
};

ModelBase ModelJamScan(std::string_view headers, std::string_view index, std::string_view texts,
                       bool nodeNumbersOnly) {
  ModelBase model;
  model.IsBase = headers.size() >= 1024 && headers.substr(0, 4) == std::string_view("JAM\0", 4);
  if (!model.IsBase) return model;
  for (std::size_t record = 0; record < index.size(); record += 8) {
    if (record + 8 > index.size()) {
      ++model.Damaged;
      continue;
    }
    std::uint64_t offset = LongAt(index, record + 4);
    if (offset == 0xFFFFFFFF) continue;
    if (offset < 1024 || offset + 76 > headers.size() ||
        headers.substr(offset, 4) != std::string_view("JAM\0", 4)) {
      ++model.Damaged;
      continue;
    }
    if ((LongAt(headers, offset + 52) & 0x80000000u) != 0) continue;
    std::uint64_t textOffset = LongAt(headers, offset + 60);
    std::uint64_t textLength = LongAt(headers, offset + 64);
    if (textOffset + textLength > texts.size()) {
      ++model.Damaged;
      continue;
    }
    ++model.Read;
    ModelTextOrigins(texts.substr(textOffset, textLength), nodeNumbersOnly, model.Origins);
  }
  return model;
}

std::string Searched(std::string_view text, std::size_t step) {
  OriginLineSearch search;
  StartOriginLineSearch(search);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size(); at += step) {
    std::size_t size = text.size() - at < step ? text.size() - at : step;
    if (SearchOriginLinePiece(search, bytes + at, size)) break;
  }
  EndOriginLineSearch(search);
  return search.Found ? "found " + std::string(search.Line, search.Length) : "none";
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
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size < 5) return 0;
  bool withBaseHeader = (data[0] & 1) != 0;
  bool nodeNumbersOnly = (data[0] & 2) != 0;
  std::size_t rest = size - 5;
  std::size_t indexSize = std::size_t(data[1] | data[2] << 8) % (rest + 1);
  std::size_t textSize = std::size_t(data[3] | data[4] << 8) % (rest - indexSize + 1);
  std::string_view index = input.substr(5, indexSize);
  std::string_view texts = input.substr(5 + indexSize, textSize);
  std::string headers(input.substr(5 + indexSize + textSize));
  if (withBaseHeader) headers.insert(0, std::string("JAM\0", 4) + std::string(1020, '\0'));

  EmptySandbox();
  WriteSandboxFile("echo.jhr", headers);
  WriteSandboxFile("ECHO.JDX", index);
  WriteSandboxFile("Echo.Jdt", texts);
  int descriptors = OpenDescriptors();

  RunState state;
  AllocateTables(state);
  state.JamMode = true;
  state.NodeNumbersOnly = nodeNumbersOnly;
  state.MsgPath = SandboxPath("echo");
  // As option parsing names the files: found in any case.
  state.JamHeaderPath = FindHostPath(state.MsgPath + ".jhr").Path;
  state.JamIndexPath = FindHostPath(state.MsgPath + ".jdx").Path;
  state.JamTextPath = FindHostPath(state.MsgPath + ".jdt").Path;
  int code = 0;
  SetScanSizes({1 + ((data[0] >> 2) & 3u), 0, 2});
  bool returned = RunsThrough([&] { ScanJamBase(state); }, code);
  SetScanSizes({});

  ModelBase model = ModelJamScan(headers, index, texts, nodeNumbersOnly);
  if (!model.IsBase) {
    Check(!returned && code == ExitFailure, "a .JHR without its base header did not stop", input);
  } else {
    CheckTable(state, Collapsed(model.Origins), "the JAM scan differs from the model", input);
    Check(state.MsgCount == model.Read, "MsgCount is not the number of messages read", input);
    Check(state.DamagedMessages == model.Damaged, "a damaged message was missed or made up", input);
    Check(returned == !model.Origins.empty(),
          "the scan stopped with origins found, or went on without", input);
    int expected = model.Damaged == 0 ? ExitNoOrigins : ExitFailure;
    if (!returned) Check(code == expected, "no origins found, but not the exit code", input);
  }
  ReleaseRun(state);
  Check(OpenDescriptors() == descriptors, "the scan left a descriptor open", input);

  // The search on the text file as one text, whole and in pieces.
  std::string whole = Searched(texts, texts.size() + 1);
  Check(Searched(texts, 1) == whole, "the search differs in pieces of 1 byte", input);
  std::size_t step = 1 + (size * 31 + data[0]) % 97;
  Check(Searched(texts, step) == whole,
        "the search differs in pieces of " + std::to_string(step) + " bytes", input);
  return 0;
}
