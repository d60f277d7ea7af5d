/*
 * Follows the frames through the whole stream once, when called, and records each offset where the
 * set changes. The function it returns only searches that finished list, so offsets may be asked
 * in any order and as often as needed.
 */
#include "support/SquishFramesModel.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "scan/SquishFrames.h"

namespace zantu::testing {

namespace {

constexpr std::size_t BaseHeaderSize = 256;
constexpr std::uint64_t SquishMessageHeaderSize = 238;

// The 64-bit result lets lengths be added without wrapping: in 32 bits, a control length of
// 0xFFFFFFFF plus 238 would come out as 237 and pass the check.
std::uint64_t LongAt(std::string_view bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    value |= std::uint64_t(static_cast<unsigned char>(bytes[at++])) << shift;
  }
  return value;
}

}  // namespace

StreamSetAt SquishFrameSets(std::string_view stream, Charset fallback) {
  const std::string_view signature("\x53\x44\xae\xaf", 4);
  // Where the set changes, and to what, in order.
  std::vector<std::pair<std::size_t, Charset>> changes;
  std::size_t frame = BaseHeaderSize;
  while (frame + SquishFrames::HeaderSize <= stream.size()) {
    std::uint64_t frameLength = LongAt(stream, frame + 12);
    std::uint64_t messageLength = LongAt(stream, frame + 16);
    std::uint64_t controlLength = LongAt(stream, frame + 20);
    if (stream.substr(frame, 4) != signature || messageLength > frameLength ||
        SquishMessageHeaderSize + controlLength > messageLength) {
      // Starting after the first byte keeps the rejected header from being found again.
      frame = stream.find(signature, frame + 1);
      if (frame == std::string_view::npos) break;
      continue;
    }
    std::size_t controlStart = frame + SquishFrames::HeaderSize + SquishMessageHeaderSize;
    // Recorded before the check for a cut stream, so the default holds even where the control
    // information is incomplete.
    changes.push_back({frame + SquishFrames::HeaderSize, fallback});
    if (controlStart + controlLength > stream.size()) break;
    std::string_view control = stream.substr(
        controlStart, std::min<std::uint64_t>(controlLength, SquishFrames::ControlCapacity));
    // The capacity limits only how much is read for the name; the change still stands at the full
    // control length.
    changes.push_back({controlStart + controlLength, ControlInformationCharset(control, fallback)});
    frame += SquishFrames::HeaderSize + frameLength;
  }
  // The list and the default are captured by value, as the locals are gone when the function is
  // called. A change counts from its own offset on: with changes at 300 and 560, offset 559 gets
  // the first and 560 the second.
  return [changes, fallback](std::size_t offset) {
    auto after =
        std::upper_bound(changes.begin(), changes.end(), offset,
                         [](std::size_t at, const auto& change) { return at < change.first; });
    return after == changes.begin() ? fallback : std::prev(after)->second;
  };
}

}  // namespace zantu::testing
