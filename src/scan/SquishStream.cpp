#include "scan/SquishStream.h"

#include <bit>
#include <cstdint>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstring>

#include "scan/ByteSearch.h"
#include "scan/Collect.h"

namespace zantu {

LineOrigins SquishLineOrigins(std::string_view line, bool nodeNumbersOnly) {
  LineOrigins origins;
  if (!nodeNumbersOnly && line.size() > UncutOriginLineLength) {
    line = line.substr(0, UncutOriginLineLength);
  }
  if (line.starts_with(' ')) line.remove_prefix(1);
  if (line.starts_with(HashOriginMarker)) {
    line.remove_prefix(HashOriginMarker.size());
    origins.Texts[origins.Count++] = line;
  }
  if (line.starts_with(StarOriginMarker)) {
    line.remove_prefix(StarOriginMarker.size());
    origins.Texts[origins.Count++] = line;
  }
  return origins;
}

Charset SquishLineCharset(SquishScanWork& work) {
  if (!work.LineSetTaken) {
    work.LineCharset = SquishFramesCharset(work.Frames);
    work.LineSetTaken = true;
  }
  return work.LineCharset;
}

namespace {

// Past this the frames before a part are not worth following: the stream is scanned whole.
constexpr std::size_t UnknownCapacity = std::size_t(16) << 20;

}  // namespace

void KeepUnknownSetOrigin(UnknownSetOrigins& origins, std::string_view readText, std::uint8_t cut,
                          std::uint64_t place, std::uint64_t position) {
  std::size_t offset = origins.Bytes.Count;
  char* bytes = nullptr;
  UnknownSetOrigin* origin = nullptr;
  if (!origins.Full && offset + readText.size() <= UnknownCapacity) {
    bytes = origins.Bytes.Append(readText.size());
    origin = bytes != nullptr ? origins.Origins.Append() : nullptr;
  }
  if (origin == nullptr) {
    origins.Full = true;
    return;
  }
  std::memcpy(bytes, readText.data(), readText.size());
  *origin = {place, position, offset, static_cast<std::uint16_t>(readText.size()), cut};
}

void TakeSquishLine(const RunState& state, std::string_view line, SquishScanWork& work) {
  PartScan& scan = *work.Scan;
  if (!state.DecodeCharsets) {
    LineOrigins origins = SquishLineOrigins(line, state.NodeNumbersOnly);
    for (int at = 0; at < origins.Count; ++at) {
      char text[OriginTextCapacity];
      if (!CountOrigin(scan, OriginKey{StoredOriginBytes(origins.Texts[at], text)})) return;
    }
    return;
  }
  // The markers are ASCII in every set, so they are found in the bytes as read; the cuts of
  // the line then count characters of what follows them.
  std::size_t kept = state.NodeNumbersOnly ? ScanLineCapacity : UncutOriginLineLength;
  std::size_t taken = 0;
  if (line.starts_with(' ')) {
    line.remove_prefix(1);
    taken = 1;
  }
  bool ascii = IsAscii(line);
  for (std::string_view marker : {HashOriginMarker, StarOriginMarker}) {
    // The first byte tells the two markers apart without a comparison of the rest.
    if (!line.starts_with(marker.front()) || !line.starts_with(marker)) continue;
    line.remove_prefix(marker.size());
    taken += marker.size();
    // Every set reads ASCII alike: such an origin needs neither its frame's set nor to wait
    // for it.
    auto cut = static_cast<std::uint8_t>(kept - taken);
    if (ascii || work.LineKnown) {
      Charset set = ascii ? state.DefaultCharset : SquishLineCharset(work);
      if (!CountOrigin(scan, OriginKey{line, set, cut})) return;
    } else {
      KeepUnknownSetOrigin(*work.Unknown, line, cut, TakePlace(scan), work.LinePosition);
    }
  }
}

namespace {

enum ByteClass : std::uint8_t { Dropped, LineEnd, Blank, Printable };

// Decoding (/C) keeps the bytes 128 to 255 as well: they are letters in the message's set.
constexpr ByteClass ClassOf(unsigned byte, bool decoding) {
  if (byte == 10 || byte == 13) return LineEnd;
  if (byte == 32) return Blank;
  if (byte > 32 && byte <= 126) return Printable;
  if (decoding && byte >= 128) return Printable;
  return Dropped;
}

struct ByteClasses {
  ByteClass Of[256];
  constexpr explicit ByteClasses(bool decoding) : Of() {
    for (unsigned byte = 0; byte < 256; ++byte) Of[byte] = ClassOf(byte, decoding);
  }
};

template <bool Decoding>
constexpr ByteClasses Classes(Decoding);

template <bool Decoding>
constexpr std::size_t LineCapacity = Decoding ? ReadLineCapacity : ScanLineCapacity;

#if defined(__SSE2__)
// One bit for each of the sixteen bytes that is taken into a line: printable, a blank, and with
// /C the bytes 128 to 255.
template <bool Decoding>
unsigned KeptBytes(__m128i chunk) {
  // As signed bytes, 128 to 255 are the negative ones.
  __m128i kept = _mm_and_si128(_mm_cmpgt_epi8(chunk, _mm_set1_epi8(31)),
                               _mm_cmplt_epi8(chunk, _mm_set1_epi8(127)));
  if constexpr (Decoding) kept = _mm_or_si128(kept, _mm_cmplt_epi8(chunk, _mm_setzero_si128()));
  return static_cast<unsigned>(_mm_movemask_epi8(kept));
}

// One bit for each of the sixteen bytes that is a line end.
unsigned LineEndBytes(__m128i chunk) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
      _mm_cmpeq_epi8(chunk, _mm_set1_epi8(10)), _mm_cmpeq_epi8(chunk, _mm_set1_epi8(13)))));
}
#endif

// Where a run of dropped bytes that ends before `at` begins, looking back as far as `from`: a
// stretch of zeros or of binary data is passed over sixteen bytes at a time.
template <bool Decoding>
std::size_t StartOfDroppedRun(const unsigned char* bytes, std::size_t from, std::size_t at) {
#if defined(__SSE2__)
  while (at >= from + 16) {
    __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at - 16));
    unsigned kept = KeptBytes<Decoding>(chunk) | LineEndBytes(chunk);
    if (kept != 0) return at - 16 + static_cast<std::size_t>(32 - std::countl_zero(kept));
    at -= 16;
  }
#endif
  while (at > from && Classes<Decoding>.Of[bytes[at - 1]] == Dropped) --at;
  return at;
}

// The line state just before position `at`, looking back over the bytes from `from` on, where
// the state was startAtFrom. Stops at the first kept byte that decides it.
template <bool Decoding>
SquishLineStart StartBefore(const unsigned char* bytes, std::size_t from, std::size_t at,
                            SquishLineStart startAtFrom) {
  bool blank = false;
  while (at > from) {
    switch (Classes<Decoding>.Of[bytes[--at]]) {
      case Dropped:
        at = StartOfDroppedRun<Decoding>(bytes, from, at);
        continue;
      case LineEnd:
        return blank ? SquishLineStart::OneBlank : SquishLineStart::Empty;
      case Blank:
        if (blank) return SquishLineStart::Other;
        blank = true;
        continue;
      case Printable:
        return SquishLineStart::Other;
    }
  }
  if (!blank) return startAtFrom;
  return startAtFrom == SquishLineStart::Empty ? SquishLineStart::OneBlank : SquishLineStart::Other;
}

// How many kept characters tell whether a line can hold an origin: a blank and a marker.
constexpr std::size_t DecidingLength = 1 + StarOriginMarker.size();

// Whether the line assembled so far (at least DecidingLength characters) can hold an origin.
bool CanHoldOrigin(const SquishScanWork& work) {
  std::string_view line(work.Line, work.Length);
  if (line.starts_with(' ')) line.remove_prefix(1);
  return line.starts_with(StarOriginMarker) || line.starts_with(HashOriginMarker);
}

// Appends the kept bytes from `from` on to the line in work, up to the line end, the line's
// capacity or the end of the piece; the position where it stopped.
template <bool Decoding>
std::size_t CollectKeptBytes(const unsigned char* bytes, std::size_t from, std::size_t size,
                             SquishScanWork& work) {
  constexpr std::size_t Capacity = LineCapacity<Decoding>;
  std::size_t at = from;
  while (at < size && work.Length < Capacity) {
#if defined(__SSE2__)
    // Sixteen bytes at a time: the characters before the first byte that is a line end or
    // dropped are all taken (most of a line is such a run); that byte is dealt with below.
    if (at + 16 <= size && work.Length + 16 <= Capacity) {
      __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
      unsigned kept = KeptBytes<Decoding>(chunk);
      auto taken = static_cast<std::size_t>(std::countr_one(kept));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(work.Line + work.Length), chunk);
      work.Length += taken;
      at += taken;
      if (taken == 16) continue;
      // A run of dropped bytes is passed over at once: without /C a word in code page 866 is
      // one.
      unsigned dropped = ~(kept | LineEndBytes(chunk)) & 0xFFFF;
      auto passed = static_cast<std::size_t>(std::countr_one(dropped >> taken));
      at += passed;
      if (passed > 0) continue;
    }
#endif
    ByteClass kind = Classes<Decoding>.Of[bytes[at]];
    if (kind == LineEnd) break;
    if (kind != Dropped) work.Line[work.Length++] = static_cast<char>(bytes[at]);
    ++at;
  }
  return at;
}

// Goes on with the line in work from position `from`: assembles its kept bytes, at most
// ScanLineCapacity of them, or passes over them once it is clear the line holds no origin. At
// the line end an assembled line is taken. Returns the position after the line end, or size
// when the piece ends first.
template <bool Decoding>
std::size_t AssembleLine(const RunState& state, const unsigned char* bytes, std::size_t from,
                         std::size_t size, SquishScanWork& work) {
  std::size_t at = from;
  if (!work.Skipping) {
    std::size_t before = work.Length;
    at = CollectKeptBytes<Decoding>(bytes, at, size, work);
    if (before < DecidingLength && work.Length >= DecidingLength && !CanHoldOrigin(work)) {
      work.Skipping = true;
    }
  }
  // Whatever else the line holds cannot change what it gives.
  if (at < size && Classes<Decoding>.Of[bytes[at]] != LineEnd) {
    at = FindFirstOf<10, 13>(bytes, at, size);
  }
  if (at == size) return size;
  work.Assembling = false;
  if (!work.Skipping) {
    TakeSquishLine(state, std::string_view(work.Line, work.Length), work);
  }
  work.Skipping = false;
  return at + 1;
}

}  // namespace

void StartSquishScan(SquishScanWork& work, const RunState& state, PartScan& scan,
                     std::uint64_t start) {
  work.Start = SquishLineStart::Empty;
  work.Assembling = false;
  work.Skipping = false;
  work.Length = 0;
  work.Scan = &scan;
  work.PieceStart = start;
  if (start == 0) {
    StartSquishFrames(work.Frames, state.DefaultCharset);
  } else {
    StartSquishFramesAt(work.Frames, state.DefaultCharset, start);
  }
  work.LineCharset = state.DefaultCharset;
  work.LineSetTaken = true;
  work.LineKnown = true;
}

namespace {

template <bool Decoding>
void ScanPiece(const RunState& state, const unsigned char* bytes, std::size_t size,
               SquishScanWork& work) {
  std::size_t position = 0;
  SquishLineStart start = work.Start;
  if (work.Assembling) {
    position = AssembleLine<Decoding>(state, bytes, 0, size, work);
    if (work.Assembling) return;
    start = SquishLineStart::Empty;
  }
  for (;;) {
    std::size_t hit = FindFirstOf<'*', '#'>(bytes, position, size);
    if (hit == size) break;
    SquishLineStart before = StartBefore<Decoding>(bytes, position, hit, start);
    if (before == SquishLineStart::Other) {
      position = hit + 1;
      start = SquishLineStart::Other;
      continue;
    }
    work.Assembling = true;
    work.Length = 0;
    if (before == SquishLineStart::OneBlank) work.Line[work.Length++] = ' ';
    if constexpr (Decoding) {
      AdvanceSquishFrames(work.Frames, bytes, work.PieceStart, work.PieceStart + hit);
      work.LineSetTaken = false;
      work.LineKnown = work.Frames.Known;
      work.LinePosition = work.PieceStart + hit;
    }
    position = AssembleLine<Decoding>(state, bytes, hit, size, work);
    if (work.Assembling) return;
    start = SquishLineStart::Empty;
  }
  work.Start = StartBefore<Decoding>(bytes, position, size, start);
}

}  // namespace

void ScanSquishPiece(const RunState& state, const unsigned char* bytes, std::size_t size,
                     SquishScanWork& work) {
  if (state.DecodeCharsets) {
    ScanPiece<true>(state, bytes, size, work);
    // A line that goes on in the next piece keeps the set where its marker stands.
    if (work.Assembling) SquishLineCharset(work);
    AdvanceSquishFrames(work.Frames, bytes, work.PieceStart, work.PieceStart + size);
    EndSquishFramesPiece(work.Frames);
  } else {
    ScanPiece<false>(state, bytes, size, work);
  }
  work.PieceStart += size;
}

}  // namespace zantu
