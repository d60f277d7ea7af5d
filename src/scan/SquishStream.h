// The Squish data file's stream of bytes, scanned piece by piece for its origin lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files/DataFile.h"
#include "run/RunState.h"
#include "scan/Growing.h"
#include "scan/Lines.h"
#include "scan/Parts.h"
#include "scan/Progress.h"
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

// The Squish scan. It gives exactly the origins of the stream's plain rule (SquishRuleOrigins,
// SquishRule.h: bytes 10, 13 and 32-126 taken into the line, a taken 10 or 13 completing it)
// for every stream, however it is cut into pieces, but looks at most bytes only to find the
// next "*" or "#": a line can hold an origin only when its kept text begins with one of them,
// after at most one blank. Only such lines are assembled.

// Where the kept text of the current line stands, looking back from a position.
enum class SquishLineStart : std::uint8_t {
  Empty,     // nothing kept since the last line end (or the start of the stream)
  OneBlank,  // a single blank kept
  Other,     // anything else
};

// With /C: origins of a part found where the set is not yet known (the frames' Known is false),
// kept as read, each with its place and the stream offset of its marker, until the frames
// before the part have been followed. Full when no more room could be had.
struct UnknownSetOrigin {
  std::uint64_t Place;
  std::uint64_t Position;
  std::size_t Offset;  // of its bytes in Bytes
  std::uint16_t Length;
  std::uint8_t Cut;
};
struct UnknownSetOrigins {
  Growing<UnknownSetOrigin> Origins;
  Growing<char> Bytes;
  bool Full = false;
};
// Keeps one origin of a set not known (Full, and nothing kept, when there is no room).
void KeepUnknownSetOrigin(UnknownSetOrigins& origins, std::string_view readText, std::uint8_t cut,
                          std::uint64_t place, std::uint64_t position);

// The scan's working storage, carried from one piece to the next.
struct SquishScanWork {
  SquishLineStart Start = SquishLineStart::Empty;
  bool Assembling = false;  // within a line whose kept text begins with a marker character
  bool Skipping = false;    // and which has turned out to hold no origin
  std::size_t Length = 0;
  char Line[ReadLineCapacity];
  PartScan* Scan = nullptr;
  UnknownSetOrigins* Unknown = nullptr;  // with /C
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
// Takes one completed line: its origins are counted as the part's next. With /C the line (of up to
// ReadLineCapacity bytes as read) is read in the set of its marker's frame (SquishLineCharset), or
// when it is ASCII in the /C default: its origins are kept as read, to be decoded and cut as
// SquishLineOrigins cuts them, in characters (255 of them kept of a line, 79 without /N); those of
// a set not yet known go to Unknown.
void TakeSquishLine(const RunState& state, std::string_view line, SquishScanWork& work);

// Prepares work for a scan of the part into its table, from stream offset start, where a line
// starts. With /C, past the start of the stream the frames are searched for (StartSquishFramesAt).
void StartSquishScan(SquishScanWork& work, const RunState& state, PartScan& scan,
                     std::uint64_t start = 0);
// Scans the next piece of the stream.
void ScanSquishPiece(const RunState& state, const unsigned char* bytes, std::size_t size,
                     SquishScanWork& work);

// Where the Squish scan reads the stream: the data file, or bytes in memory (to check it).
struct SquishSource {
  const DataFile* File = nullptr;
  std::string_view Bytes;
};

// Scans the whole stream of size bytes in parts (ScanInParts), as one scan from the start
// would count it: with /C the frames are followed across the parts afterwards, and where they
// cannot be the stream is scanned again as one part. A read error of the file fails the scan
// naming SquishDataPath. The progress line, when given, shows the origins found.
ScannedParts ScanSquishStream(const RunState& state, const SquishSource& source, std::uint64_t size,
                              ProgressLine* progress = nullptr);

}  // namespace zantu
