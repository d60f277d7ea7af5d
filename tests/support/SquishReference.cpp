/*
 * Filters the stream into the caller's line and, at each CR or LF, passes the finished line's
 * origins to AppendOrigin.
 */
#include "support/SquishReference.h"

#include "support/Collecting.h"

namespace zantu::testing {

namespace {

void TakeLine(RunState& state, std::string_view line) {
  LineOrigins origins = SquishLineOrigins(line, state.NodeNumbersOnly);
  // A line with both markers gives two origins, and each is collected by itself.
  for (int at = 0; at < origins.Count; ++at) AppendOrigin(state, origins.Texts[at]);
}

}  // namespace

void ScanSquishBytes(RunState& state, std::string_view bytes, std::string& line) {
  for (char character : bytes) {
    auto byte = static_cast<unsigned char>(character);
    if (byte == 10 || byte == 13) {
      TakeLine(state, line);
      line.clear();
    } else if (byte >= 32 && byte <= 126 && line.size() < ScanLineCapacity) {
      line += character;
    }
  }
}

}  // namespace zantu::testing
