// The one record of program-wide state. Every stage reads what earlier stages left here and
// writes its own results into it; nothing else passes between stages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/ReportFile.h"
#include "text/Characters.h"
#include "text/Charset.h"
#include "text/Text.h"

namespace zantu {

// Texts hold at most 80 characters: bytes without /C, characters of UTF-8 with it, of up to
// four bytes each.
constexpr std::size_t OriginTextCapacity = 80;
constexpr std::size_t TitleTextCapacity = 80;
constexpr std::size_t CharacterBytes = 4;
// An origin's text on its way into the table.
using OriginText = Text<OriginTextCapacity * CharacterBytes>;

// An entry's text. Its first 80 bytes are held in place, and that is the whole text without
// /C; a longer one (80 characters of UTF-8 may take 320 bytes) lives whole in the run's spill
// blocks (StoreEntryText), which never move, so entries can be copied as they are. Room for
// 320 bytes in every entry would make the table four times the size it is without /C.
struct EntryText {
  std::uint16_t Length = 0;
  char Bytes[OriginTextCapacity] = {};  // the first bytes, up to 80
  const char* Spilled = nullptr;        // the whole text, when longer than 80 bytes

  const char* Data() const { return Spilled != nullptr ? Spilled : Bytes; }
  std::string_view View() const { return std::string_view(Data(), Length); }
  // Cuts the value to 80 bytes, all held in place.
  void Store(std::string_view value) {
    Length = static_cast<std::uint16_t>(value.size() < OriginTextCapacity ? value.size()
                                                                          : OriginTextCapacity);
    for (std::size_t at = 0; at < Length; ++at) Bytes[at] = value[at];
    Spilled = nullptr;
  }
};
constexpr std::int32_t InitialOriginTableSize = 748;

// Exit codes: a script can tell a written report from nothing to report from a failure.
constexpr int ExitReportWritten = 0;  // also help or the version shown
constexpr int ExitNoOrigins = 1;
constexpr int ExitFailure = 2;

struct OriginEntry {
  EntryText Text;
  std::int32_t Count = 0;
};

struct RunState {
  // Settings, final once ParseOptions returns.
  bool SquishMode = false;
  bool JamMode = false;  // of /$ and /J the one given last decides
  bool NodeNumbersOnly = false;
  bool SortByOrigin = true;
  bool Descending = false;
  bool CustomTitle = false;
  // Framed: with /C up to 80 characters of UTF-8 and the "=" around them.
  zantu::Text<TitleTextCapacity * CharacterBytes + TitleTextCapacity> TitleText;
  std::int16_t LineSpacing = 0;
  // Paths are host paths, as every message names them (the components that exist as the
  // directories spell them, the rest as typed), and never cut.
  std::string ReportFileName = " ";  // or one blank for the screen
  ReportWriter ReportFile;
  bool AppendMode = false;
  std::string MsgPath;  // the base as typed after /P; after the listing, the area's directory
  std::string SquishDataPath;
  std::string JamHeaderPath;
  std::string JamIndexPath;
  std::string JamTextPath;
  // /C: origins are decoded into UTF-8 from their messages' sets, DefaultCharset where a
  // message names none, and every text is measured in characters.
  bool DecodeCharsets = false;
  Charset DefaultCharset = Charset::Cp437;

  // Counters. OriginsCollected counts every origin line taken; OriginCount the table's entries.
  std::int32_t OriginCount = 0;
  std::int32_t TotalOrigins = 0;
  std::int32_t MsgCount = 0;
  std::int32_t OriginsCollected = 0;

  // OriginTable[1] to OriginTable[OriginCount] are in use; [0] is never used. The table grows
  // as origins arrive (see scan/Collect.h); OriginTableSize is the highest usable number.
  // While collecting, an entry stands for every origin of its exact text, Count of them, in
  // order of first collection: a tally of identical origins is the tally of the one entry
  // counted Count times, and a base of millions of origins needs a table of its distinct texts.
  OriginEntry* OriginTable = nullptr;
  std::int32_t OriginTableSize = 0;

  // When Descending, LastCollected[1] to [OriginCount] number each entry's latest origin among
  // those collected; the tally orders the entries by it (OrderByLatestOrigin), then gives it back.
  std::int32_t* LastCollected = nullptr;

  // Entries' texts longer than 80 bytes (with /C): blocks for the rest of the run, the newest
  // here; each begins with a pointer to the block before it.
  char* SpillBlock = nullptr;
  std::size_t SpillUsed = 0;
  std::size_t SpillSize = 0;

  // MsgFileList[1] holds the search pattern, [2] to [MsgCount + 1] the message files' host
  // paths; [0] is never used. Paths are never cut. The list grows as files are listed;
  // MsgFileListSize is the highest usable number.
  std::string* MsgFileList = nullptr;
  std::int32_t MsgFileListSize = 0;

  // Message files that could not be opened or read; the run names them and ends with
  // ExitFailure after the report.
  std::vector<std::string> UnreadableFiles;
  // JAM messages skipped as damaged; the run ends with ExitFailure after the report.
  std::int32_t DamagedMessages = 0;
};

// Bytes without /C, characters with it.
inline TextMeasure MeasureOf(const RunState& state) {
  return state.DecodeCharsets ? TextMeasure::Characters : TextMeasure::Bytes;
}

// Allocates both tables (StopOutOfMemory when the memory cannot be had): OriginTable with
// InitialOriginTableSize entries, MsgFileList with room for the pattern alone.
void AllocateTables(RunState& state);
// Gives back both tables, and the collecting index and record.
void ReleaseTables(RunState& state);
// Gives the origin table room for entries 1 to size, keeping those it holds (a table of none
// when there was none), and the latest-origin record with it; StopOutOfMemory when the memory
// cannot be had.
void SizeOriginTable(RunState& state, std::int32_t size);
// Stores value (at most 320 bytes) as the text of an entry of the run: in place up to 80
// bytes, otherwise in a spill block (StopOutOfMemory when none can be had).
void StoreEntryText(RunState& state, EntryText& text, std::string_view value);
// Gives the message file list room for entries 1 to size, keeping those it holds (new ones
// empty); StopOutOfMemory when the memory cannot be had.
void SizeMessageFileList(RunState& state, std::int32_t size);

}  // namespace zantu
