/*
 * Finds the origin line of a message text that arrives in pieces, then takes the origin texts out
 * of such a line. A search is started, fed pieces until one returns true, and ended, which judges
 * a last line that has no carriage return. It alternates between skipping to a possible marker and
 * collecting a line, and goes back to skipping when the collected line is no origin line.
 */
#include "scan/OriginLine.h"

#include <cstring>
#include <string>
#include <string_view>

#include "scan/ByteSearch.h"
#include "text/Charset.h"
#include "text/Text.h"

namespace zantu {

namespace {

constexpr unsigned char CarriageReturn = 13;
constexpr unsigned char EndOfText = 26;  // Ctrl-Z

// Whether a line can begin at position `at`: nothing above byte 32 stands between the last
// carriage return before it and it, looking back as far as `from`, where atLineStartAtFrom tells.
bool LineCanBeginAt(const unsigned char* bytes, std::size_t from, std::size_t at,
                    bool atLineStartAtFrom) {
  while (at > from) {
    unsigned char byte = bytes[--at];
    if (byte == CarriageReturn) return true;
    if (byte > 32) return false;
  }
  // Nothing above 32 was met back to from, so what held for the bytes before it still holds.
  return atLineStartAtFrom;
}

bool BeginsWithMarker(std::string_view line) {
  return line.starts_with(StarOriginMarker) || line.starts_with(HashOriginMarker);
}

void FinishLine(OriginLineSearch& search) {
  search.Collecting = false;
  if (BeginsWithMarker(std::string_view(search.Line, search.Length))) {
    search.Found = true;
    search.Done = true;
  }
}

}  // namespace

// Capacity stays as set beforehand, and Line needs no clearing because Length bounds what is read.
void StartOriginLineSearch(OriginLineSearch& search) {
  search.AtLineStart = true;
  search.Collecting = false;
  search.Done = false;
  search.Found = false;
  search.Length = 0;
}

bool SearchOriginLinePiece(OriginLineSearch& search, const unsigned char* bytes, std::size_t size) {
  std::size_t at = 0;
  while (!search.Done) {
    if (search.Collecting) {
      std::size_t end = FindFirstOf<CarriageReturn, EndOfText>(bytes, at, size);
      // A full Line leaves room 0: further bytes are dropped, but the line's end is still looked
      // for.
      std::size_t room = search.Capacity - search.Length;
      std::size_t taken = end - at < room ? end - at : room;
      std::memcpy(search.Line + search.Length, bytes + at, taken);
      search.Length += taken;
      if (end == size) return false;
      FinishLine(search);
      // Comes after FinishLine, so an origin line ended by Ctrl-Z is still found.
      if (bytes[end] == EndOfText) search.Done = true;
      search.AtLineStart = true;
      at = end + 1;
      continue;
    }
    std::size_t hit = FindFirstOf<'*', '#', EndOfText>(bytes, at, size);
    if (hit == size) {
      search.AtLineStart = LineCanBeginAt(bytes, at, size, search.AtLineStart);
      return false;
    }
    if (bytes[hit] == EndOfText) {
      search.Done = true;
      break;
    }
    bool lineStart = LineCanBeginAt(bytes, at, hit, search.AtLineStart);
    // Most lines that begin with "*" or "#" are told apart from origin lines at once.
    std::size_t markerEnd = hit + StarOriginMarker.size();
    // A marker split between pieces cannot be judged yet: with "* Ori" at the end of a piece,
    // markerEnd exceeds size, so the line is collected and FinishLine decides.
    if (lineStart && markerEnd <= size &&
        !BeginsWithMarker(std::string_view(reinterpret_cast<const char*>(bytes + hit),
                                           StarOriginMarker.size()))) {
      lineStart = false;
    }
    if (!lineStart) {
      // The byte at hit is itself above 32, so no line can begin before the next carriage return.
      search.AtLineStart = false;
      at = hit + 1;
      continue;
    }
    search.Collecting = true;
    search.Length = 0;
    at = hit;
  }
  return true;
}

void EndOriginLineSearch(OriginLineSearch& search) {
  if (search.Collecting) FinishLine(search);
  search.Done = true;
}

void StoreMessageOrigins(std::string_view line, bool nodeNumbersOnly, MessageOrigins& origins,
                         TextMeasure measure) {
  origins.Count = 0;
  std::size_t capacity = measure == TextMeasure::Bytes ? ScanLineCapacity : ReadLineCapacity;
  std::size_t length = line.size() < capacity ? line.size() : capacity;
  if (!nodeNumbersOnly) {
    // The marker's 10 characters count towards the 79, leaving at most 69 for the origin.
    length = PrefixLength(line.substr(0, length), UncutOriginLineLength, measure);
  }
  std::string_view rest = line.substr(0, length);
  auto store = [&] {
    rest.remove_prefix(HashOriginMarker.size());
    std::size_t lineFeed = rest.find('\n');
    if (lineFeed != std::string_view::npos) {
      // The rest without it, in room of this origin's own: the first origin's text stays.
      char* kept = origins.Kept[origins.Count];
      std::memcpy(kept, rest.data(), lineFeed);
      std::memcpy(kept + lineFeed, rest.data() + lineFeed + 1, rest.size() - lineFeed - 1);
      rest = std::string_view(kept, rest.size() - 1);
    }
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    origins.Texts[origins.Count++] =
        rest.substr(0, PrefixLength(rest, OriginTextCapacity - 1, measure));
  };
  // The order matters: "* Origin: # Origin: x" gives the single origin "# Origin: x", since this
  // marker is not tried again.
  if (rest.starts_with(HashOriginMarker)) store();
  if (rest.starts_with(StarOriginMarker)) store();
}

}  // namespace zantu
