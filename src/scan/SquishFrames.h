// With /C: where the Squish stream's character sets change, from the frames of the data file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/Charset.h"

namespace zantu {

// With /C: the character set of each stretch of the Squish stream, found from the frames of
// the data file. The frames follow one another from the end of the 256-byte base header; each
// is a 28-byte frame header (the signature 0xAFAE4453, two links, the frame's length, the
// message's length, the length of the control information, the frame's type), the 238-byte
// message header, the control information (the message's kludges, each opened by ^A), the
// text. Within a frame header the set of the frame before still holds; from its end to the end
// of the frame's control information the /C default; from there to the next frame's header
// the set that its kludges name. Where the frame before says the next one begins and there is
// none (a damaged base), the next signature is searched for. Only the first 8 KiB of a frame's
// control information are read.
struct SquishFrames {
  static constexpr std::size_t HeaderSize = 28;
  static constexpr std::size_t ControlCapacity = 8192;
  enum class Stage : std::uint8_t { Seek, Header, Control, Search };
  Stage Now = Stage::Seek;
  Charset Default = Charset::Cp437;
  // The set of the stream where the frames stand (SquishFramesCharset): read from a frame's
  // control information only when asked for, since most origins are ASCII, which every set
  // reads alike. While SetPending, the control information is PendingLength bytes at
  // PendingBytes in the piece being looked at, or in Control when PendingBytes is nullptr.
  Charset Current = Charset::Cp437;
  bool SetPending = false;
  const char* PendingBytes = nullptr;
  std::size_t PendingLength = 0;
  // False while frames followed from the middle of the stream (StartSquishFramesAt) have not
  // yet found a frame header: the set there is the one of frames not seen. FirstFrame is where
  // the first header found begins.
  bool Known = true;
  std::uint64_t FirstFrame = 0;
  std::uint64_t Position = 0;  // every byte before this one has been looked at
  std::uint64_t NextFrame = 0;
  std::uint64_t FrameStart = 0;
  std::uint64_t ControlStart = 0;
  std::uint64_t ControlEnd = 0;
  std::uint32_t Window = 0;  // the latest bytes seen while searching, the last one lowest
  std::size_t HeaderLength = 0;
  unsigned char Header[HeaderSize];
  std::size_t ControlLength = 0;
  char Control[ControlCapacity];
};

// Starts the frames of a stream from its beginning, with the /C default.
void StartSquishFrames(SquishFrames& frames, Charset fallback);
// Starts the frames from stream offset position, not Known: the next frame is searched for.
void StartSquishFramesAt(SquishFrames& frames, Charset fallback, std::uint64_t position);
// Looks at the bytes of the piece (which begins at stream offset start) up to stream offset
// end, so that the frames stand at end. REQUIRES: every byte between Position and end is in
// the piece, and end does not go back; EndSquishFramesPiece before the piece's bytes change.
void AdvanceSquishFrames(SquishFrames& frames, const unsigned char* piece, std::uint64_t start,
                         std::uint64_t end);
// The frames no longer look at the piece: control information still to be read is kept.
void EndSquishFramesPiece(SquishFrames& frames);
// The set of the stream where the frames stand.
Charset SquishFramesCharset(SquishFrames& frames);
// The set the kludges of a frame's control information name (the /C default when none).
Charset ControlInformationCharset(std::string_view control, Charset fallback);

}  // namespace zantu
