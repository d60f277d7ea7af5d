// The Squish data file's stream of bytes, scanned piece by piece for its origin lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "run/RunState.h"
#include "scan/OriginCounter.h"
#include "scan/PartTable.h"
#include "scan/Scan.h"
#include "scan/SquishFrames.h"
#include "text/Charset.h"

namespace zantu {

// The origins of one completed Squish line (without its line end): the cut to 79 without /N,
// one leading blank removed, then the "# Origin: " and "* Origin: " tests in that order, each
// giving the text after its marker. "# Origin: * Origin: text" gives "* Origin: text", then
// "text".
struct LineOrigins {
  std::string_view Texts[2];
  int Count = 0;
};
LineOrigins SquishLineOrigins(std::string_view line, bool nodeNumbersOnly);

// The Squish scan. The stream's rules, byte by byte: bytes 10, 13 and 32-126 are taken into
// the line (at most 255 kept), every other byte is dropped; a taken 10 or 13 completes the
// line, whose origins (SquishLineOrigins) are collected. The scan gives exactly those origins
// for every stream, however it is cut into pieces, but looks at most bytes only to find the
// next "*" or "#": a line can hold an origin only when its kept text begins with one of them,
// after at most one blank. Only such lines are assembled.

// Where the kept text of the current line stands, looking back from a position.
enum class SquishLineStart : std::uint8_t {
  Empty,     // nothing kept since the last line end (or the start of the stream)
  OneBlank,  // a single blank kept
  Other,     // anything else
};

// The scan's working storage, carried from one piece to the next.
struct SquishScanWork {
  SquishLineStart Start = SquishLineStart::Empty;
  bool Assembling = false;  // within a line whose kept text begins with a marker character
  bool Skipping = false;    // and which has turned out to hold no origin
  std::size_t Length = 0;
  char Line[ReadLineCapacity];
  OriginCounter Counter;
  // With /C: the frames, where the current piece begins in the stream, and the set of the line
  // being assembled (that of the stream where its marker stands: while not LineSetTaken, the
  // frames still stand there).
  SquishFrames Frames;
  std::uint64_t PieceStart = 0;
  Charset LineCharset = Charset::Cp437;
  bool LineSetTaken = true;
  bool LineKnown = true;
  std::uint64_t LinePosition = 0;
};

// With /C: the set of the line being assembled, taken from the frames when first asked for.
Charset SquishLineCharset(SquishScanWork& work);
// Takes one completed line: its origins go to work's batch, counted when it is full or the
// piece ends. With /C the line (of up to ReadLineCapacity bytes as read) is read in the set of
// its marker's frame (SquishLineCharset), or when it is ASCII in the /C default: its origins
// are kept as read, to be decoded and cut as SquishLineOrigins cuts them, in characters (255 of
// them kept of a line, 79 without /N).
void TakeSquishLine(const RunState& state, std::string_view line, SquishScanWork& work);

// Prepares work for a scan of part `part` into table, from stream offset start, where a line
// starts. With /C, past the start of the stream the frames are searched for (StartSquishFramesAt).
void StartSquishScan(SquishScanWork& work, const RunState& state, PartTable& table,
                     std::uint64_t part = 0, std::uint64_t start = 0);
// Scans the next piece of the stream.
void ScanSquishPiece(const RunState& state, const unsigned char* bytes, std::size_t size,
                     SquishScanWork& work);

}  // namespace zantu
