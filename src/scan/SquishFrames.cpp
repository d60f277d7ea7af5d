/*
 * Follows the frames of a Squish data file through a stream handed over in pieces, to tell which
 * character set holds at the point reached. AdvanceSquishFrames is a state machine: Seek jumps to
 * the expected next frame, Header gathers its header, Control finds its kludges, and Search looks
 * for a signature after a header that does not fit. Its state lives in SquishFrames, so a stage
 * can stop at the end of one piece and go on in the next. Callers start the frames, advance them,
 * ask for the set when needed, and end each piece before its bytes change.
 */
#include "scan/SquishFrames.h"

#include <algorithm>
#include <cstring>

#include "text/Text.h"

namespace zantu {

namespace {

constexpr std::uint64_t BaseHeaderSize = 256;
constexpr std::uint64_t MessageHeaderSize = 238;
// The first stream byte stands highest, as Window gathers them: 53 44 AE AF. LongAt puts the first
// byte lowest and reads the same four as 0xAFAE4453.
constexpr std::uint32_t Signature = 0x5344AEAF;  // 0xAFAE4453 as it stands in the file

std::uint32_t LongAt(const unsigned char* bytes) {
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}

// A frame header whose lengths fit one another: the message in the frame, the message header
// and the control information in the message.
bool TakeFrameHeader(SquishFrames& frames) {
  const unsigned char* header = frames.Header;
  if (LongAt(header) != 0xAFAE4453u) return false;
  std::uint64_t frameLength = LongAt(header + 12);
  std::uint64_t messageLength = LongAt(header + 16);
  std::uint64_t controlLength = LongAt(header + 20);
  // The lengths are held in 64 bits, so adding 238 to a huge control length cannot wrap round and
  // pass. A message shorter than its 238-byte header is refused too.
  if (messageLength > frameLength || MessageHeaderSize + controlLength > messageLength) {
    return false;
  }
  frames.ControlStart = frames.FrameStart + SquishFrames::HeaderSize + MessageHeaderSize;
  frames.ControlEnd = frames.ControlStart + controlLength;
  frames.NextFrame = frames.FrameStart + SquishFrames::HeaderSize + frameLength;
  frames.ControlLength = 0;
  frames.Current = frames.Default;
  // Drops the set of the frame before if nobody asked for it; its kludges are then never read.
  frames.SetPending = false;
  frames.Now = SquishFrames::Stage::Control;
  if (!frames.Known) {
    frames.Known = true;
    frames.FirstFrame = frames.FrameStart;
  }
  return true;
}

// The signature's bytes in the stream begin with 0x53; the window holds the latest bytes seen.
constexpr unsigned char SignatureFirstByte = Signature >> 24;
// True when the last one, two or three bytes could open a signature. After 53 53 the second 53
// still counts, so a signature that starts there is found.
bool SignatureBegun(std::uint32_t window) {
  return (window & 0xFF) == SignatureFirstByte || (window & 0xFFFF) == Signature >> 16 ||
         (window & 0xFFFFFF) == Signature >> 8;
}

// Feeds one byte at stream offset position to the search; true when it completes a signature,
// whose frame header is then being read.
bool SearchByte(SquishFrames& frames, unsigned char byte, std::uint64_t position) {
  frames.Window = frames.Window << 8 | byte;
  if (frames.Window != Signature) return false;
  frames.FrameStart = position - 3;
  for (int at = 0; at < 4; ++at) {
    // Rebuilt from the constant because the first signature bytes may have been in an earlier
    // piece.
    frames.Header[at] = static_cast<unsigned char>(Signature >> (8 * (3 - at)));
  }
  frames.HeaderLength = 4;
  frames.Now = SquishFrames::Stage::Header;
  return true;
}

// A header that is no frame's: the search starts again from its second byte.
void SearchAfterBadHeader(SquishFrames& frames) {
  // A copy is needed because SearchByte writes the signature into Header while these bytes are
  // still being read.
  unsigned char seen[SquishFrames::HeaderSize];
  std::memcpy(seen, frames.Header, sizeof seen);
  std::uint64_t start = frames.FrameStart;
  frames.Now = SquishFrames::Stage::Search;
  frames.Window = 0;
  for (std::size_t at = 1; at < SquishFrames::HeaderSize; ++at) {
    if (SearchByte(frames, seen[at], start + at)) {
      // The signature starts at at - 3. Completed at 13, it starts at 10 and 18 bytes are kept;
      // the other 10 come from the stream at Position. At least one byte is always dropped, so the
      // same header is not tried again. With no match, Window keeps the last bytes for a signature
      // that runs past the header.
      std::size_t kept = SquishFrames::HeaderSize - (at - 3);
      std::memcpy(frames.Header, seen + (at - 3), kept);
      frames.HeaderLength = kept;
      return;
    }
  }
}

}  // namespace

Charset ControlInformationCharset(std::string_view control, Charset fallback) {
  std::size_t nul = control.find('\0');
  if (nul != std::string_view::npos) control = control.substr(0, nul);
  CharsetKludges kludges;
  // Each kludge runs from after its ^A to the next ^A or the end; bytes before the first ^A are
  // passed over.
  for (std::size_t at = control.find('\x01'); at != std::string_view::npos;) {
    std::size_t next = control.find('\x01', at + 1);
    NoteCharsetKludge(kludges,
                      control.substr(at + 1, next == std::string_view::npos ? std::string_view::npos
                                                                            : next - at - 1));
    at = next;
  }
  return CharsetOfKludges(kludges, fallback);
}

void StartSquishFrames(SquishFrames& frames, Charset fallback) {
  frames.Now = SquishFrames::Stage::Seek;
  frames.Default = fallback;
  frames.Current = fallback;
  frames.SetPending = false;
  frames.Position = 0;
  frames.NextFrame = BaseHeaderSize;
  frames.Window = 0;
  frames.HeaderLength = 0;
  frames.ControlLength = 0;
  frames.Known = true;
  frames.FirstFrame = 0;
}

void StartSquishFramesAt(SquishFrames& frames, Charset fallback, std::uint64_t position) {
  StartSquishFrames(frames, fallback);
  // Window starts empty, so a signature that began before position is not recognised; the first
  // one found lies wholly at or after it.
  frames.Now = SquishFrames::Stage::Search;
  frames.Position = position;
  frames.Known = false;
}

void AdvanceSquishFrames(SquishFrames& frames, const unsigned char* piece, std::uint64_t start,
                         std::uint64_t end) {
  auto byteAt = [&](std::uint64_t position) { return piece[position - start]; };
  while (frames.Position < end) {
    switch (frames.Now) {
      case SquishFrames::Stage::Seek:
        // The next frame lies beyond this piece: its bytes are skipped unread and the stage stays
        // Seek for the next call.
        if (frames.NextFrame >= end) {
          frames.Position = end;
          return;
        }
        frames.Position = std::max(frames.Position, frames.NextFrame);
        frames.FrameStart = frames.NextFrame;
        frames.HeaderLength = 0;
        frames.Now = SquishFrames::Stage::Header;
        break;
      case SquishFrames::Stage::Header: {
        std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(
            end - frames.Position, SquishFrames::HeaderSize - frames.HeaderLength));
        std::memcpy(frames.Header + frames.HeaderLength, piece + (frames.Position - start), taken);
        frames.HeaderLength += taken;
        frames.Position += taken;
        // The piece ended inside the header; HeaderLength remembers how much is already there.
        if (frames.HeaderLength < SquishFrames::HeaderSize) return;
        if (!TakeFrameHeader(frames)) SearchAfterBadHeader(frames);
        break;
      }
      case SquishFrames::Stage::Control: {
        std::uint64_t stop = std::min(end, frames.ControlEnd);
        if (frames.Position < frames.ControlStart)
          frames.Position = std::min(stop, frames.ControlStart);
        // Most frames' control information lies in one piece: it is read where it stands.
        if (frames.ControlLength == 0 && frames.Position == frames.ControlStart &&
            frames.ControlEnd <= end) {
          std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(
              frames.ControlEnd - frames.Position, SquishFrames::ControlCapacity));
          // Only a pointer into the piece is kept, which is why EndSquishFramesPiece must run
          // before the piece changes. An empty control area also comes this way, with length 0.
          frames.SetPending = true;
          frames.PendingBytes = reinterpret_cast<const char*>(piece + (frames.Position - start));
          frames.PendingLength = length;
          frames.Position = frames.ControlEnd;
          frames.Now = SquishFrames::Stage::Seek;
          break;
        }
        if (frames.Position < stop) {
          // Past the capacity bytes are passed but not kept: with 8000 held and 500 arriving, 192
          // are copied, while Position moves on by all 500.
          std::size_t room = SquishFrames::ControlCapacity - frames.ControlLength;
          std::size_t taken = static_cast<std::size_t>(stop - frames.Position);
          std::memcpy(frames.Control + frames.ControlLength, piece + (frames.Position - start),
                      taken < room ? taken : room);
          frames.ControlLength += taken < room ? taken : room;
          frames.Position = stop;
        }
        if (frames.Position < frames.ControlEnd) return;
        frames.SetPending = true;
        frames.PendingBytes = nullptr;
        frames.PendingLength = frames.ControlLength;
        frames.Now = SquishFrames::Stage::Seek;
        break;
      }
      case SquishFrames::Stage::Search:
        while (frames.Position < end) {
          // Until a signature has begun only its first byte is looked for: long stretches
          // (zeros, binary data) are passed at once.
          if (!SignatureBegun(frames.Window)) {
            const auto* next = static_cast<const unsigned char*>(
                std::memchr(piece + (frames.Position - start), SignatureFirstByte,
                            static_cast<std::size_t>(end - frames.Position)));
            // No signature is under way, so older bytes cannot matter. One begun at the end of the
            // last piece skips this block and goes on byte by byte.
            frames.Window = 0;
            if (next == nullptr) {
              frames.Position = end;
              break;
            }
            frames.Position = start + std::uint64_t(next - piece);
          }
          std::uint64_t position = frames.Position++;
          if (SearchByte(frames, byteAt(position), position)) break;
        }
        break;
    }
  }
}

void EndSquishFramesPiece(SquishFrames& frames) {
  // Nothing to save when the set was already worked out or the bytes are in Control. Otherwise
  // they fit, since PendingLength was capped at ControlCapacity.
  if (!frames.SetPending || frames.PendingBytes == nullptr) return;
  std::memcpy(frames.Control, frames.PendingBytes, frames.PendingLength);
  frames.PendingBytes = nullptr;
}

Charset SquishFramesCharset(SquishFrames& frames) {
  // The kludges are read at most once for a frame; later calls return the stored Current until
  // another frame header is taken.
  if (frames.SetPending) {
    const char* control = frames.PendingBytes != nullptr ? frames.PendingBytes : frames.Control;
    frames.Current =
        ControlInformationCharset(std::string_view(control, frames.PendingLength), frames.Default);
    frames.SetPending = false;
  }
  return frames.Current;
}

}  // namespace zantu
