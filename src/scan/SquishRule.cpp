/*
 * Goes through the stream once, gathering kept bytes in one buffer that each 10 or 13 turns into
 * origins and then empties.
 */
#include "scan/SquishRule.h"

#include "scan/Lines.h"
#include "text/Characters.h"

namespace zantu {

std::vector<std::string> SquishRuleOrigins(const RunState& state, std::string_view stream,
                                           const StreamSetAt& setAt) {
  const bool decoding = state.DecodeCharsets;
  const TextMeasure measure = MeasureOf(state);
  std::vector<std::string> origins;
  std::string line, decoded;
  std::size_t markerAt = 0;
  for (std::size_t at = 0; at < stream.size(); ++at) {
    auto byte = static_cast<unsigned char>(stream[at]);
    if (byte != 10 && byte != 13) {
      bool taken = (byte >= 32 && byte <= 126) || (decoding && byte >= 128);
      // A full line stays open and drops bytes until its 10 or 13, so the excess never begins a
      // new line.
      if (!taken || line.size() == (decoding ? ReadLineCapacity : ScanLineCapacity)) continue;
      if ((line.empty() || line == " ") && byte != ' ') markerAt = at;
      line += static_cast<char>(byte);
      continue;
    }
    std::string_view text = line;
    if (decoding) {
      decoded.clear();
      DecodeText(line, setAt ? setAt(markerAt) : state.DefaultCharset, decoded, ScanLineCapacity);
      text = decoded;
    }
    // Cut before the blank goes, so a leading blank uses up one of the 79 characters and leaves
    // 78.
    if (!state.NodeNumbersOnly) text = Prefix(text, UncutOriginLineLength, measure);
    if (text.starts_with(' ')) text.remove_prefix(1);
    // The order matters: "* Origin: # Origin: x" gives only "# Origin: x", because the hash test
    // is already over.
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
