#include "scan/SquishRule.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "scan/Lines.h"
#include "scan/SquishFrames.h"
#include "text/Characters.h"
#include "text/Charset.h"

namespace zantu {

namespace {

constexpr std::size_t BaseHeaderSize = 256;
constexpr std::uint64_t SquishMessageHeaderSize = 238;

std::uint64_t LongAt(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    value |= std::uint64_t(static_cast<unsigned char>(bytes[at++])) << shift;
  }
  return value;
}

// Where the set changes, and to what, in order: at a frame header's end to the default, at the
// end of its control information to the set that names.
std::vector<std::pair<std::size_t, Charset>> SetChanges(std::string_view stream, Charset fallback) {
  const std::string_view signature("\x53\x44\xae\xaf", 4);
  std::vector<std::pair<std::size_t, Charset>> changes;
  std::size_t frame = BaseHeaderSize;
  while (frame + SquishFrames::HeaderSize <= stream.size()) {
    std::uint64_t frameLength = LongAt(stream, frame + 12);
    std::uint64_t messageLength = LongAt(stream, frame + 16);
    std::uint64_t controlLength = LongAt(stream, frame + 20);
    if (stream.substr(frame, 4) != signature || messageLength > frameLength ||
        SquishMessageHeaderSize + controlLength > messageLength) {
      frame = stream.find(signature, frame + 1);
      if (frame == std::string_view::npos) break;
      continue;
    }
    std::size_t controlStart = frame + SquishFrames::HeaderSize + SquishMessageHeaderSize;
    changes.push_back({frame + SquishFrames::HeaderSize, fallback});
    if (controlStart + controlLength > stream.size()) break;
    std::string_view control = stream.substr(
        controlStart, std::min<std::uint64_t>(controlLength, SquishFrames::ControlCapacity));
    changes.push_back({controlStart + controlLength, ControlInformationCharset(control, fallback)});
    frame += SquishFrames::HeaderSize + frameLength;
  }
  return changes;
}

}  // namespace

std::vector<std::string> SquishRuleOrigins(const RunState& state, std::string_view stream) {
  const bool decoding = state.DecodeCharsets;
  const TextMeasure measure = MeasureOf(state);
  std::vector<std::pair<std::size_t, Charset>> changes;
  if (decoding) changes = SetChanges(stream, state.DefaultCharset);
  std::size_t changesPassed = 0;
  Charset set = state.DefaultCharset;
  std::vector<std::string> origins;
  std::string line, decoded;
  std::size_t markerAt = 0;
  for (std::size_t at = 0; at < stream.size(); ++at) {
    auto byte = static_cast<unsigned char>(stream[at]);
    if (byte != 10 && byte != 13) {
      bool taken = (byte >= 32 && byte <= 126) || (decoding && byte >= 128);
      if (!taken || line.size() == (decoding ? ReadLineCapacity : ScanLineCapacity)) continue;
      if ((line.empty() || line == " ") && byte != ' ') markerAt = at;
      line += static_cast<char>(byte);
      continue;
    }
    std::string_view text = line;
    if (decoding) {
      // Markers come in the order of the stream: each change is passed once.
      for (; changesPassed < changes.size() && changes[changesPassed].first <= markerAt;
           ++changesPassed) {
        set = changes[changesPassed].second;
      }
      decoded.clear();
      DecodeText(line, set, decoded, ScanLineCapacity);
      text = decoded;
    }
    if (!state.NodeNumbersOnly) text = Prefix(text, UncutOriginLineLength, measure);
    if (text.starts_with(' ')) text.remove_prefix(1);
    for (std::string_view marker : {HashOriginMarker, StarOriginMarker}) {
      if (!text.starts_with(marker)) continue;
      text.remove_prefix(marker.size());
      origins.emplace_back(text);
    }
    line.clear();
  }
  return origins;
}

}  // namespace zantu
