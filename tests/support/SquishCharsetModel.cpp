/*
 * Works out the origin entries of a decoded stream in two passes over the same bytes. The first
 * walks the frames and lists, in rising order, the positions where the character set changes. The
 * second gathers printable bytes into lines and, at each line end, picks the set in force where
 * the marker began, decodes the line, cuts it and strips the marker. What remains is counted by
 * its exact stored text. The lists are local to a call, so calls share no entries.
 */
#include "support/SquishCharsetModel.h"

#include <algorithm>

#include "platform/system/CharacterTables.h"
#include "scan/Lines.h"
#include "scan/SquishFrames.h"
#include "text/Characters.h"

namespace zantu::testing {

namespace {

// Reads four bytes, lowest first: 0A 01 00 00 gives 266. The caller must know that all four are
// there. The cast to unsigned char keeps bytes from 128 up from being sign-extended into the
// higher bits.
std::uint32_t LongAt(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    value |= std::uint32_t(static_cast<unsigned char>(bytes[at++])) << shift;
  }
  return value;
}

// Where the set changes, and to what: a frame's header ends (the default), its control
// information ends (the set its kludges name).
std::vector<std::pair<std::uint64_t, Charset>> Switches(std::string_view bytes, Charset fallback) {
  const std::string_view signature("\x53\x44\xae\xaf", 4);
  std::vector<std::pair<std::uint64_t, Charset>> switches;
  std::size_t frame = 256;
  while (frame + 28 <= bytes.size()) {
    bool valid = bytes.substr(frame, 4) == signature;
    std::uint64_t frameLength = LongAt(bytes, frame + 12);
    std::uint64_t messageLength = LongAt(bytes, frame + 16);
    std::uint64_t controlLength = LongAt(bytes, frame + 20);
    // The lengths are held in 64 bits, so adding 238 to a huge control length cannot wrap round
    // and pass. A message length of 300 allows at most 62 bytes of control information.
    valid = valid && messageLength <= frameLength && 238 + controlLength <= messageLength;
    if (!valid) {
      // The search starts one byte on, or it would find the rejected header again. What it finds
      // is only a candidate and goes through the same checks.
      frame = bytes.find(signature, frame + 1);
      if (frame == std::string_view::npos) break;
      continue;
    }
    // This ends the hold of the frame before, and it stays in force to the end if the control
    // information is cut short.
    switches.push_back({frame + 28, fallback});
    std::uint64_t controlStart = frame + 28 + 238;
    std::uint64_t controlEnd = controlStart + controlLength;
    if (controlEnd > bytes.size()) break;
    std::string_view control =
        bytes.substr(controlStart, std::min<std::uint64_t>(controlLength, 8192));
    switches.push_back({controlEnd, ControlInformationCharset(control, fallback)});
    // An accepted frame has a length of at least 238, so the walk moves forward each time.
    frame = static_cast<std::size_t>(frame + 28 + frameLength);
  }
  return switches;
}

// The linear search keeps the entries in order of first collection. The blank and at most 79
// characters make up the 80 of an entry.
void Collect(std::vector<std::pair<std::string, std::int32_t>>& entries, std::string_view text) {
  std::string stored = " " + std::string(Prefix(text, 79, TextMeasure::Characters));
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const auto& entry) { return entry.first == stored; });
  if (found == entries.end()) {
    entries.push_back({stored, 1});
  } else {
    ++found->second;
  }
}

}  // namespace

std::vector<std::pair<std::string, std::int32_t>> DecodedSquishOrigins(std::string_view bytes,
                                                                       bool nodeNumbersOnly,
                                                                       Charset fallback) {
  LoadCharsetTables();
  std::vector<std::pair<std::uint64_t, Charset>> switches = Switches(bytes, fallback);
  std::vector<std::pair<std::string, std::int32_t>> entries;
  std::string line;
  std::size_t markerAt = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte == 10 || byte == 13) {
      Charset charset = fallback;
      // Positions rise, so the last one not beyond the marker wins.
      for (const auto& [position, set] : switches) {
        if (position <= markerAt) charset = set;
      }
      std::string decoded;
      DecodeText(line, charset, decoded, 255);
      std::string_view text = decoded;
      // The cut comes before the leading blank and the marker go, so both use up part of the 79.
      if (!nodeNumbersOnly) text = Prefix(text, 79, TextMeasure::Characters);
      if (text.starts_with(' ')) text.remove_prefix(1);
      // The two markers are tested in turn on the same text, so "# Origin: * Origin: X" is
      // collected twice, as "* Origin: X" and as "X".
      if (text.starts_with("# Origin: ")) {
        text.remove_prefix(10);
        Collect(entries, text);
      }
      if (text.starts_with("* Origin: ")) {
        text.remove_prefix(10);
        Collect(entries, text);
      }
      line.clear();
    } else if ((byte >= 32 && byte != 127) && line.size() < ReadLineCapacity) {
      // The marker may follow one blank, so its position is that of the first byte that is not
      // blank: for a blank at 500 and an asterisk at 501 it is 501. Dropped bytes never reach the
      // line and do not disturb this.
      if ((line.empty() || line == " ") && byte != ' ') markerAt = at;
      line += static_cast<char>(byte);
    }
  }
  // A last line without a line end is not collected.
  return entries;
}

}  // namespace zantu::testing
