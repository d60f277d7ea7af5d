// Message base scanning: the message file list, the Fido message scan, the Squish data scan,
// the JAM scan.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/files/DataFile.h"
#include "platform/files/MessageFile.h"
#include "run/RunState.h"
#include "scan/PartTable.h"
#include "text/Text.h"

namespace zantu {

constexpr std::size_t MessageHeaderSize = 190;
constexpr std::size_t ScanLineCapacity = 255;
constexpr std::size_t UncutOriginLineLength = 79;  // the cut of a line without /N
// With /C a line holds 255 characters, of up to four bytes each as read.
constexpr std::size_t ReadLineCapacity = ScanLineCapacity * 4;

// The two markers an origin line begins with; the origin's text follows.
constexpr std::string_view HashOriginMarker = "# Origin: ";
constexpr std::string_view StarOriginMarker = "* Origin: ";
static_assert(HashOriginMarker.size() == StarOriginMarker.size());

// Expands the pattern in slot 1 of MsgFileList, sets MsgPath to its directory and lists the
// matching message files into slots 2 to MsgCount + 1, in directory order, the list growing to
// hold them all. Stops the run with " does not exist!" when nothing matches.
void ListMessageFiles(RunState& state);

// Appends the first origin line of every listed message file to OriginTable, keeping the
// progress line on the console. A listed file that cannot be opened or read contributes
// nothing: it is named after the progress line ("Can't read " and its path) and added to
// UnreadableFiles. Ends the run with "No Origin lines found!" when nothing was collected
// (exit code 1, or 2 when a file could not be read).
void ScanFidoMessages(RunState& state);
// Test seam: the message files read in parts of filesPerPart files by at most threads threads;
// 0 for either restores the program's own choice.
void SetFidoParts(std::int32_t filesPerPart, unsigned threads);

// Reads the 190 header bytes of an open message file one at a time into header[0..189]; past
// the end of the file they read as Ctrl-Z.
void ReadMessageHeader(MessageFile& file, unsigned char* header);

// The progress line of the scans that read a base message by message: "Processing message ",
// the number of the message being read at column 20, then " of ", the total, " in " and the
// base's path; the tail moves one column right each time the number gains a digit.
struct MessageProgress {
  std::int64_t Total = 0;
  std::string Path;
  std::int64_t NextDigitAt = 10;
  int TailColumn = 21;
};
// Writes the line with its number field empty, at the cursor.
void StartMessageProgress(MessageProgress& progress, std::int64_t total, std::string path);
// Shows number (rising; the scans that read on several threads skip some) in the line.
void ShowMessageNumber(MessageProgress& progress, std::int64_t number);

// Appends every origin line of the Squish data file (SquishDataPath), read as a plain stream
// by the scan below, and sets MsgCount to OriginsCollected. Stops with " does not exist!" when
// the file cannot be opened, with "Can't read " and the path (exit code 2) on a read error in the
// middle, and with "No Origin lines found!" (exit code 1) when nothing was collected.
void ScanSquishData(RunState& state);

// Appends the first origin line of every message of the JAM base named by MsgPath (its .JHR,
// .JDX and .JDT files), in the order of the index, keeping the progress line on the console;
// MsgCount becomes the number of messages read. Deleted messages and index records without a
// message are passed over; damaged messages (a header without its signature, a header or a
// text beyond its file) are counted in DamagedMessages and named after the progress line.
// Stops with " does not exist!" for a missing file, " is not a JAM message base" for a .JHR
// without its base header, "Can't read " and the path (exit code 2) on a read error, and "No
// Origin lines found!" (exit code 1, or 2 after damaged messages) when nothing was collected.
void ScanJamBase(RunState& state);
// Test seam: the JAM index read in parts of partRecords records by at most threads threads; 0
// for either restores the program's own choice.
void SetJamParts(std::uint64_t partRecords, unsigned threads);

// The search for the first origin line of a message text by the stored message's text rules
// (MessageText.h), on the text's bytes given piece by piece: the text ends at its first Ctrl-Z;
// its lines end at carriage returns, each beginning at its first byte above 32; the first line
// that begins with "* Origin: " or "# Origin: " is the origin line, of which at most 255 bytes
// are kept. Most of the text is looked at only to find the next "*", "#" or Ctrl-Z.
struct OriginLineSearch {
  bool AtLineStart = true;  // nothing above byte 32 since the last carriage return or the start
  bool Collecting = false;  // within a line that begins with "*" or "#"
  bool Done = false;        // the text ended, or its origin line is complete
  bool Found = false;       // Line holds the origin line
  std::size_t Length = 0;
  std::size_t Capacity = ScanLineCapacity;  // bytes of a line kept: ReadLineCapacity with /C
  char Line[ReadLineCapacity];
};
void StartOriginLineSearch(OriginLineSearch& search);
// Searches the next piece of the text; returns Done: true when nothing after it matters.
bool SearchOriginLinePiece(OriginLineSearch& search, const unsigned char* bytes, std::size_t size);
// The text ends after the last piece given.
void EndOriginLineSearch(OriginLineSearch& search);

// The origins a stored message's origin line gives, as the table stores them: the line cut to
// 79 without /N; then, for "# Origin: " and after it for "* Origin: " at the front of what is
// left, the marker goes, the first line feed after it goes, the blanks in front go, and the rest
// is an origin. "# Origin: * Origin: text" gives "* Origin: text", then "text".
struct MessageOrigins {
  int Count = 0;
  // Each without the blank an entry puts in front, cut to the 79 characters that an entry then
  // keeps: in the line, or in the origin's Kept where a line feed had to go.
  std::string_view Texts[2];
  char Kept[2][ReadLineCapacity];
};
// Puts the origins of line into origins, replacing what it held; the texts are valid while the
// line is. With /C the line is UTF-8 and measure counts its characters: the cuts then keep whole
// characters.
void StoreMessageOrigins(std::string_view line, bool nodeNumbersOnly, MessageOrigins& origins,
                         TextMeasure measure = TextMeasure::Bytes);
// With /C, at the merge of the tables (StoredKeyText): origin `which` (0 or 1) of a stored
// message's origin line as read in set, decoded and stored as StoreMessageOrigins stores it.
void StoredLineOrigin(const RunState& state, std::string_view line, Charset set, std::uint8_t which,
                      std::string& decoded, OriginText& stored);

// The kludges of a message that name its character set ("CHRS: CP866 2"), without the ^A, as
// the JAM scan finds them in the FTSKLUDGE subfields of the message being read. The texts are
// views into the base's bytes, valid while the message is read; more than Capacity are not kept.
struct CharacterSetKludges {
  static constexpr std::size_t Capacity = 4;
  std::size_t Count = 0;
  std::string_view Texts[Capacity];
};
// Whether a kludge (without its ^A) names a character set: it begins with "CHRS:", "CHARSET:"
// or "CODEPAGE:".
bool NamesCharacterSet(std::string_view kludge);
// The character-set kludges among the FTSKLUDGE subfields of a JAM message header's subfield
// bytes, in their order, as far as whole subfields reach.
CharacterSetKludges CharacterSetKludgesOf(std::string_view subfields);

// Writes count at column 19 of the current row.
void ShowOriginCount(std::int64_t count);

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

// Origins the scan has found and not yet counted. Counting a few together lets the table's
// slots and records be fetched for all of them at once. Each keeps a copy of its key (the text
// an entry stores, or with /C the bytes as read), since the line it came from is reused.
struct FoundOrigins {
  static constexpr std::size_t Capacity = 32;
  struct Item {
    std::uint64_t Hash;
    std::uint16_t Length;
    Charset Set;
    std::uint8_t Limit;
    bool Known;              // with /C: whether Set is known (SquishFrames)
    std::uint64_t Position;  // with /C: the stream offset of the origin's marker
    char Bytes[ReadLineCapacity];
  };
  std::size_t Count = 0;
  Item Items[Capacity];
};

// With /C: origins of a part found where the set is not yet known (SquishFrames), kept one by
// one as read, with their places and positions, until the frames before the part have been
// followed. Full when no more room could be had.
struct UnknownSetOrigins {
  unsigned char* Bytes = nullptr;
  std::size_t Used = 0;
  std::size_t Size = 0;
  bool Full = false;

  UnknownSetOrigins() = default;
  UnknownSetOrigins(const UnknownSetOrigins&) = delete;
  UnknownSetOrigins& operator=(const UnknownSetOrigins&) = delete;
  ~UnknownSetOrigins();
};

// Where a thread counts its origins: its table, the part being read and the origins of the
// part so far, with the batch not yet counted. With /C (Squish) origins of a set not known
// go to Unknown.
struct OriginCounter {
  PartTable* Table = nullptr;
  std::uint64_t Part = 0;
  std::uint64_t Counted = 0;
  UnknownSetOrigins* Unknown = nullptr;
  FoundOrigins Found;
};
// Starts counting the origins of part.
void StartPartOrigins(OriginCounter& counter, std::uint64_t part);
// Counts the batch's origins in order, as the origins Counted + 1 ... of Part. Before the part
// changes, and before its count of origins is read.
void CountFoundOrigins(OriginCounter& counter);

// Room for one more origin at the end of the batch, which is counted first when full.
inline FoundOrigins::Item& NextFoundOrigin(OriginCounter& counter) {
  FoundOrigins& found = counter.Found;
  if (found.Count == FoundOrigins::Capacity) CountFoundOrigins(counter);
  return found.Items[found.Count++];
}
// Adds an origin to the batch, its slot hinted: as the text an entry stores (a blank and text,
// cut to OriginTextCapacity - 1 bytes) ...
inline void AddOriginText(OriginCounter& counter, std::string_view text) {
  FoundOrigins::Item& item = NextFoundOrigin(counter);
  std::size_t kept = text.size() < OriginTextCapacity - 1 ? text.size() : OriginTextCapacity - 1;
  item.Bytes[0] = ' ';
  std::memcpy(item.Bytes + 1, text.data(), kept);
  item.Length = static_cast<std::uint16_t>(kept + 1);
  item.Set = Charset::Cp437;
  item.Limit = 0;
  item.Known = true;
  item.Hash = HashOfKey(std::string_view(item.Bytes, item.Length));
  PrefetchSlot(*counter.Table, item.Hash);
}
// ... or with /C as read (at most ReadLineCapacity bytes), in set, limit characters of it to be
// kept; known: whether set is known yet (Squish frames), position: the stream offset of its
// marker.
inline void AddOriginAsRead(OriginCounter& counter, std::string_view bytes, Charset set,
                            std::uint8_t limit, bool known = true, std::uint64_t position = 0) {
  FoundOrigins::Item& item = NextFoundOrigin(counter);
  std::memcpy(item.Bytes, bytes.data(), bytes.size());
  item.Length = static_cast<std::uint16_t>(bytes.size());
  item.Set = set;
  item.Limit = limit;
  item.Known = known;
  item.Position = position;
  item.Hash = HashOfKey(bytes, set, limit);
  PrefetchSlot(*counter.Table, item.Hash);
}

// Counts the origins of a stored message's origin line (read in set with /C): without /C their
// texts, with /C the line as read with its set and which origin of it, for StoredLineOrigin at
// the merge; into the batch, counted when it is full or CountFoundOrigins is called. origins is
// room to work in. Nothing more is counted once memory runs out (the table's OutOfMemory).
void CountMessageOrigins(const RunState& state, std::string_view line, Charset set,
                         OriginCounter& counter, MessageOrigins& origins);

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
  KludgeSetMemo KludgesSeen;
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
// The set the kludges of a frame's control information name (the /C default when none);
// memo, when given, keeps the kludges that named it for the next frame.
Charset ControlInformationCharset(std::string_view control, Charset fallback,
                                  KludgeSetMemo* memo = nullptr);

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
// Keeps one origin of a set not known (Full, and nothing kept, when there is no room).
void KeepUnknownSetOrigin(UnknownSetOrigins& origins, std::string_view readText, std::uint8_t limit,
                          std::uint64_t place, std::uint64_t position);

// Prepares work for a scan of part `part` into table, from stream offset start, where a line
// starts. With /C, past the start of the stream the frames are searched for (StartSquishFramesAt).
void StartSquishScan(SquishScanWork& work, const RunState& state, PartTable& table,
                     std::uint64_t part = 0, std::uint64_t start = 0);
// Scans the next piece of the stream.
void ScanSquishPiece(const RunState& state, const unsigned char* bytes, std::size_t size,
                     SquishScanWork& work);

// Where the Squish scan reads the stream: the data file, or bytes in memory (to check it).
struct SquishSource {
  const DataFile* File = nullptr;
  std::string_view Bytes;
};

// Scans the whole stream of size bytes into the origin table, in parts on as many threads as
// the machine offers for it (SetSquishParts), as one scan from the start would collect it.
// shown is called now and then, on the calling thread, with the number of origins found so
// far. False on a read error; StopOutOfMemory when memory runs out.
bool CollectSquishStream(RunState& state, const SquishSource& source, std::uint64_t size,
                         void (*shown)(std::int64_t count) = nullptr);

// Test seam: parts of partSize bytes scanned by at most threads threads; 0 for either restores
// the program's own choice.
void SetSquishParts(std::uint64_t partSize, unsigned threads);

}  // namespace zantu
