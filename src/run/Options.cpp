#include "run/Options.h"

#include <cstdint>
#include <limits>

#include "platform/console/Console.h"
#include "platform/files/ReportFile.h"
#include "platform/paths/HostPaths.h"
#include "platform/system/CharacterTables.h"
#include "run/Stops.h"
#include "text/Text.h"

namespace zantu {

namespace {

// An argument never holds a byte 0, so 0 stands for "no character there".
char CharacterAt(std::string_view word, std::size_t position) {
  // In "/L3", position 2 gives 'L' and position 4 gives 0, so callers can test for a character
  // without checking the length first.
  return position >= 1 && position <= word.size() ? word[position - 1] : '\0';
}

// Position 3 of "/L3" gives "3", and of "/L" an empty view. position must be at least 1.
std::string_view CharactersFrom(std::string_view word, std::size_t position) {
  return position <= word.size() ? word.substr(position - 1) : std::string_view();
}

int HexDigitValue(char character) {
  if (character >= '0' && character <= '9') return character - '0';
  if (character >= 'A' && character <= 'F') return character - 'A' + 10;
  if (character >= 'a' && character <= 'f') return character - 'a' + 10;
  return -1;
}

// An optional sign, then decimal digits or "$" and hexadecimal digits, nothing else. A
// hexadecimal pattern of up to 32 bits is read as a signed 32-bit number; the signed result
// must lie within the signed 32-bit range.
bool ReadWholeNumber(std::string_view text, std::int32_t& number) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // 64 bits hold every value that the checks below let through, so neither the next digit nor the
  // change of sign can overflow.
  std::int64_t value = 0;
  if (!text.empty() && text.front() == '$') {
    text.remove_prefix(1);
    if (text.empty()) return false;
    std::uint64_t pattern = 0;
    for (char character : text) {
      int digit = HexDigitValue(character);
      if (digit < 0) return false;
      pattern = pattern * 16 + static_cast<std::uint64_t>(digit);
      // Checked after each digit, so that a long run of digits cannot wrap round; leading zeros do
      // no harm.
      if (pattern > std::numeric_limits<std::uint32_t>::max()) return false;
    }
    // "$FFFFFFFF" becomes -1 here, and "-$FFFFFFFF" becomes 1 once the sign is applied.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern));
  } else {
    if (text.empty()) return false;
    for (char character : text) {
      if (character < '0' || character > '9') return false;
      value = value * 10 + (character - '0');
      // One more than the largest positive number is let through so that "-2147483648" can be
      // read; without the minus sign the range check below refuses it.
      if (value > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return false;
    }
  }
  if (negative) value = -value;
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return false;
  }
  number = static_cast<std::int32_t>(value);
  return true;
}

void ApplyLineSpacing(RunState& state, const std::string& word) {
  std::int32_t number = 0;
  if (!ReadWholeNumber(CharactersFrom(word, 3), number)) {
    StopWithError("Can't make sense of " + word);
  }
  if (number > 10) StopWithError("Too many blank lines with /L switch");
  // Only the lower end needs a limit, as numbers above 10 have been refused: -40000 is stored as
  // -32768. Anything below 1 adds no empty lines to the entries.
  state.LineSpacing = number < std::numeric_limits<std::int16_t>::min()
                          ? std::numeric_limits<std::int16_t>::min()
                          : static_cast<std::int16_t>(number);
}

// Nothing sets Descending back: /So- then /Sa+ sorts by activity, descending.
void ApplySortOrder(RunState& state, const std::string& word, const std::string& capitals) {
  bool keyGiven = false;
  if (CharacterAt(capitals, 3) == 'A') {
    state.SortByOrigin = false;
    keyGiven = true;
  }
  if (CharacterAt(capitals, 3) == 'O') {
    state.SortByOrigin = true;
    keyGiven = true;
  }
  // Only '-' has an effect; '+', another character or none leaves the direction as it was.
  if (CharacterAt(word, 4) == '-') state.Descending = true;
  if (!keyGiven) StopWithError("Invalid sort option " + word);
}

// Takes off one closing separator, so "/Pmail/" gives the path "mail" and the pattern
// "mail\*.Msg". With /$ the same path becomes the stem of the data file, "mail.SQD". Writing to
// slot 1 needs the list that AllocateTables made.
void ApplyMessagePath(RunState& state, const std::string& word) {
  std::string path(CharactersFrom(word, 3));
  if (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  state.MsgPath = path;
  state.MsgFileList[1] = path + "\\*.Msg";
}

// An earlier report file stays as it was; only the last one named is written. The report file
// is named by its host path: the existing file's, or the new file's as typed.
HostPath BindReportFile(RunState& state, const std::string& word) {
  DiscardReportFile(state.ReportFile);
  HostPath report = FindHostPath(CharactersFrom(word, 4));
  state.ReportFileName = report.Path;
  return report;
}

void CreateReport(RunState& state, const std::string& word) {
  HostPath report = BindReportFile(state, word);
  if (report.State == HostPathState::OffHost ||
      !CreateReportFile(state.ReportFile, state.ReportFileName)) {
    StopWithError("Can't create " + state.ReportFileName);
  }
  state.AppendMode = false;
}

void AppendReport(RunState& state, const std::string& word) {
  HostPath report = BindReportFile(state, word);
  if (report.State == HostPathState::Found &&
      AppendReportFile(state.ReportFile, state.ReportFileName)) {
    state.AppendMode = true;
    return;
  }
  state.AppendMode = false;
  // Should another run create the file before this report is complete, the report follows its.
  if (report.State == HostPathState::OffHost ||
      !CreateReportFile(state.ReportFile, state.ReportFileName, CreatedMeanwhile::AppendedTo)) {
    StopWithError("Can't create " + state.ReportFileName);
  }
}

// The last /C wins; its name counts without regard to case.
void ApplyCharset(RunState& state, const std::string& word) {
  Charset charset;
  if (!CharsetNamed(CharactersFrom(word, 3), charset)) {
    StopWithError("Unknown character set " + word);
  }
  // The sets' characters are the C library's: a default it does not know could not be read.
  // The sets that messages name are loaded when their origins are decoded.
  if (!LoadCharsetTable(charset)) {
    StopWithError(std::string(IconvNameOf(charset)) + " is not known to iconv");
  }
  // The settings change only once the name is known and its table is loaded.
  state.DecodeCharsets = true;
  state.DefaultCharset = charset;
}

// The title as typed is kept whole until /C, which may come after it, tells how to cut it.
void ApplyWord(RunState& state, const std::string& word, std::string& title) {
  // Switch letters are compared in capitals, while paths, titles and names are taken from the word
  // as typed. A "/F" without '-' or '+' matches no case and is refused at the end.
  std::string capitals = UpperCased(word);
  bool recognised = false;
  if (CharacterAt(capitals, 2) == 'L') {
    ApplyLineSpacing(state, word);
    recognised = true;
  }
  if (CharacterAt(capitals, 2) == 'N') {
    state.NodeNumbersOnly = true;
    recognised = true;
  }
  if (CharacterAt(capitals, 2) == 'S') {
    ApplySortOrder(state, word, capitals);
    recognised = true;
  }
  if (CharacterAt(capitals, 2) == 'T') {
    title = CharactersFrom(word, 3);
    state.CustomTitle = true;
    recognised = true;
  }
  if (CharacterAt(capitals, 2) == 'P') {
    ApplyMessagePath(state, word);
    recognised = true;
  }
  if (CharacterAt(word, 2) == '$') {
    state.SquishMode = true;
    // Each of the two formats switches the other off, so the last one named counts.
    state.JamMode = false;
    recognised = true;
  }
  if (CharacterAt(capitals, 2) == 'J') {
    state.JamMode = true;
    state.SquishMode = false;
    recognised = true;
  }
  if (CharacterAt(capitals, 2) == 'F' && CharacterAt(capitals, 3) == '-') {
    CreateReport(state, word);
    recognised = true;
  }
  if (CharacterAt(capitals, 2) == 'F' && CharacterAt(capitals, 3) == '+') {
    AppendReport(state, word);
    recognised = true;
  }
  if (CharacterAt(capitals, 2) == 'C') {
    ApplyCharset(state, word);
    recognised = true;
  }
  if (!recognised) StopWithError("Invalid Parameter: " + word);
}

}  // namespace

// With a second word present, "/?" is no request for help: ParseOptions then refuses it as an
// invalid parameter, which shows the usage screen as well.
CommandLineRequest RequestOf(const std::vector<std::string>& words) {
  if (words.size() != 1) return CommandLineRequest::Run;
  const std::string& word = words[0];
  if (word == "--version") return CommandLineRequest::Version;
  if (word == "--help") return CommandLineRequest::Help;
  bool switchCharacter = word.size() == 2 && (word[0] == '/' || word[0] == '-');
  if (switchCharacter && (word[1] == '?' || UpperCasedByte(word[1]) == 'H')) {
    return CommandLineRequest::Help;
  }
  return CommandLineRequest::Run;
}

void ParseOptions(RunState& state, const std::vector<std::string>& words) {
  state.SquishMode = false;
  state.JamMode = false;
  AllocateTables(state);
  state.OriginCount = 0;
  state.OriginsCollected = 0;
  state.MsgCount = 0;
  state.MsgFileList[1] = "*.Msg";
  state.ReportFileName = ' ';
  state.LineSpacing = 0;
  state.AppendMode = false;
  state.NodeNumbersOnly = false;
  state.CustomTitle = false;
  state.SortByOrigin = true;
  state.Descending = false;
  state.DecodeCharsets = false;
  state.DefaultCharset = Charset::Cp437;
  if (words.empty()) StopWithError("Nothing to do!");

  std::string title;
  for (const std::string& word : words) ApplyWord(state, word, title);

  // A base file's extension is written as Linux tossers write it; the file is found in any case.
  if (state.SquishMode) state.SquishDataPath = FindHostPath(state.MsgPath + ".sqd").Path;
  if (state.JamMode) {
    state.JamHeaderPath = FindHostPath(state.MsgPath + ".jhr").Path;
    state.JamIndexPath = FindHostPath(state.MsgPath + ".jdx").Path;
    state.JamTextPath = FindHostPath(state.MsgPath + ".jdt").Path;
  }
  if (state.CustomTitle) {
    // With /C the title is UTF-8, and its length is the columns it takes in the frame.
    TextMeasure measure = MeasureOf(state);
    if (state.DecodeCharsets) {
      std::string decoded;
      DecodeText(title, Charset::Utf8, decoded, TitleTextCapacity);
      title = decoded;
    }
    title.resize(PrefixLength(title, TitleTextCapacity, measure));
    std::size_t columns = ColumnsOf(title, measure);
    if (state.NodeNumbersOnly && columns > 34) {
      StopWithError("Custom header too long: 34 characters maximum");
    }
    if (columns > 72) {
      StopWithError("Custom header too long: 72 characters maximum");
    }
    state.TitleText.Store(FrameTitle(title, state.NodeNumbersOnly ? 40 : 78, measure));
  }
  if (state.ReportFileName == " " && state.LineSpacing >= 1) {
    GoToPosition(1, CurrentRow() + 2);
    WriteText("Lines single spaced for screen output.  Ignoring /L parameter.");
  }
}

std::string FrameTitle(std::string_view title, int width, TextMeasure measure) {
  std::string core = "( ";
  for (char character : title) core += character == '_' ? ' ' : character;
  // An odd title gets a second blank so that the core is even and both sides come out equal: 3
  // columns make a core of 8, and (78 - 8) / 2 gives 35 on each side.
  core += ColumnsOf(title, measure) % 2 == 0 ? " )" : "  )";
  int sides = (width - static_cast<int>(ColumnsOf(core, measure))) / 2;
  // A core wider than width gets no "=" at all and is not cut.
  std::string rule(sides > 0 ? static_cast<std::size_t>(sides) : 0, '=');
  return rule + core + rule;
}

}  // namespace zantu
