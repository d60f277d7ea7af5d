// The one record of program-wide state. Every stage reads what earlier stages left here and
// writes its own results into it; nothing else passes between stages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Files.h"
#include "text/Text.h"

namespace zantu {

constexpr std::size_t OriginTextCapacity = 80;
constexpr std::size_t TitleTextCapacity = 80;
constexpr std::int32_t InitialOriginTableSize = 748;
constexpr int MsgFileListSlots = 750;  // slot 1 holds the pattern
constexpr int MaxMessageFiles = 749;

// Exit codes: a script can tell a written report from nothing to report from a failure.
constexpr int ExitReportWritten = 0;
constexpr int ExitNoOrigins = 1;
constexpr int ExitFailure = 2;

struct OriginEntry {
  zantu::Text<OriginTextCapacity> Text;
  std::int32_t Count = 0;
};

struct RunState {
  // Settings, final once ParseOptions returns.
  bool SquishMode = false;
  bool NodeNumbersOnly = false;
  bool SortByOrigin = true;
  bool Descending = false;
  bool CustomTitle = false;
  zantu::Text<TitleTextCapacity> TitleText;
  std::int16_t LineSpacing = 0;
  std::string ReportFileName = " ";  // full path, or one blank for the screen; never cut
  ReportWriter ReportFile;
  bool AppendMode = false;
  std::string MsgPath;         // never cut
  std::string SquishDataPath;  // never cut

  // Counters.
  std::int32_t OriginCount = 0;
  std::int32_t TotalOrigins = 0;
  std::int32_t MsgCount = 0;

  // OriginTable[1] to OriginTable[OriginCount] are in use; [0] is never used. The table grows
  // as origins arrive (see AppendOrigin); OriginTableSize is the highest usable number.
  OriginEntry* OriginTable = nullptr;
  std::int32_t OriginTableSize = 0;

  // MsgFileList[1] holds the search pattern, [2] to [MsgCount + 1] the message file paths;
  // [0] is never used. Paths are never cut.
  std::string* MsgFileList = nullptr;

  // Message files that could not be opened or read; the run names them and ends with
  // ExitFailure after the report.
  std::vector<std::string> UnreadableFiles;
};

// Allocates both tables through the platform allocator (StopOutOfMemory when it yields
// nothing): OriginTable with InitialOriginTableSize entries, MsgFileList with its 750 slots.
void AllocateTables(RunState& state);
// Gives both tables back.
void ReleaseTables(RunState& state);

// Appends an entry with Count 1 whose text is a blank followed by originText, cut to 80;
// grows the table when it is full (StopOutOfMemory when growth fails). Raises OriginCount.
void AppendOrigin(RunState& state, std::string_view originText);

}  // namespace zantu
