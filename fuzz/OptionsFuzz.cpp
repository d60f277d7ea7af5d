// Option parsing on arbitrary argument lists (arguments separated by NUL bytes in the input),
// taken into words as the command line is. The settings that return are checked against a
// model of the options; a report file option only ever names a file in the private directory.
#include <dirent.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/system/CommandLine.h"
#include "run/Options.h"
#include "text/Text.h"

namespace zantu::fuzz {
namespace {

// Positions count from 1. Outside the word the result is '\0', so tests on the second, third or
// fourth character need no length check: for "/S" position 3 gives '\0', which equals no option
// letter or sign.
char CharacterAt(std::string_view word, std::size_t position) {
  return position >= 1 && position <= word.size() ? word[position - 1] : '\0';
}

// The first character is not looked at, and a third character of '-' or '+' is required, so a word
// that passes has at least three characters. Confined relies on that.
bool IsReportFileWord(std::string_view word) {
  char letter = CharacterAt(word, 2);
  char mode = CharacterAt(word, 3);
  return (letter == 'F' || letter == 'f') && (mode == '-' || mode == '+');
}

// The report file option with its name put in the private directory, without anything that
// could lead out of it.
std::string Confined(const std::string& word) {
  // The first three characters stay, so the option and its sign are parsed as given. Separators
  // and colons are dropped from the rest, which leaves one file name: "/F+a/b:c" becomes "/F+",
  // the directory, "/" and "abc".
  std::string confined = word.substr(0, 3) + SandboxDirectory() + "/";
  for (std::size_t at = 3; at < word.size(); ++at) {
    char byte = word[at];
    if (byte != '/' && byte != '\\' && byte != ':') confined += byte;
  }
  return confined;
}

// The /L rule: a sign, then decimal digits or "$" and hexadecimal digits, within 32 bits.
std::optional<std::int64_t> ModelNumber(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::int64_t value = 0;
  if (!text.empty() && text[0] == '$') {
    text.remove_prefix(1);
    // A sign or "$" with no digit after it is no number.
    if (text.empty()) return std::nullopt;
    std::uint64_t pattern = 0;
    for (char digit : text) {
      std::string_view digits = "0123456789ABCDEF";
      std::size_t at =
          digits.find(static_cast<char>(UpperCasedByte(static_cast<unsigned char>(digit))));
      if (at == std::string_view::npos) return std::nullopt;
      pattern = pattern * 16 + at;
      // Testing after each digit keeps the pattern within 32 bits before the next multiplication,
      // so a long run of digits cannot overflow the 64-bit value.
      if (pattern > 0xFFFFFFFFu) return std::nullopt;
    }
    // The 32 bits are read as a signed number: "$FFFFFFFF" gives -1, and "-$FFFFFFFF" then gives
    // 1.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(pattern));
  } else {
    if (text.empty()) return std::nullopt;
    for (char digit : text) {
      if (digit < '0' || digit > '9') return std::nullopt;
      value = value * 10 + (digit - '0');
      // One more than the largest positive value is let through here, because "-2147483648" needs
      // it before the sign is applied. Without the minus the range test at the end rejects it.
      if (value > 0x80000000LL) return std::nullopt;
    }
  }
  if (negative) value = -value;
  if (value < -0x80000000LL || value > 0x7FFFFFFFLL) return std::nullopt;
  return value;
}

// The initial values are what a run must hold when no word changes them, since the comparison
// covers unmentioned options too.
struct ModelSettings {
  bool NodeNumbersOnly = false;
  bool SquishMode = false;
  bool JamMode = false;  // of /$ and /J the last given decides
  bool SortByOrigin = true;
  bool Descending = false;
  bool CustomTitle = false;
  std::int16_t LineSpacing = 0;
  bool ReportFile = false;
  std::string MsgPath;
  bool DecodeCharsets = false;
  Charset DefaultCharset = Charset::Cp437;
};

// The settings of a run whose every word was accepted.
ModelSettings ModelOptions(const std::vector<std::string>& words) {
  ModelSettings model;
  for (const std::string& word : words) {
    char letter =
        static_cast<char>(UpperCasedByte(static_cast<unsigned char>(CharacterAt(word, 2))));
    char third =
        static_cast<char>(UpperCasedByte(static_cast<unsigned char>(CharacterAt(word, 3))));
    if (letter == 'L') {
      // A missing or malformed number counts as 0, so "/L" and "/L12x" both set the spacing to 0.
      std::int64_t number =
          ModelNumber(word.size() > 2 ? std::string_view(word).substr(2) : "").value_or(0);
      // Values below -32768 are held at -32768, while larger ones keep their low 16 bits: 40000
      // becomes -25536.
      model.LineSpacing = number < -32768 ? std::int16_t(-32768) : std::int16_t(number);
    }
    if (letter == 'N') model.NodeNumbersOnly = true;
    if (letter == 'S') {
      // Each S word sets the sort key anew, but Descending is only ever switched on: "/SO-"
      // followed by "/SA" sorts by activity and stays descending.
      model.SortByOrigin = third == 'O';
      if (CharacterAt(word, 4) == '-') model.Descending = true;
    }
    if (letter == 'T') model.CustomTitle = true;
    if (letter == 'P') {
      model.MsgPath = word.substr(2);
      // Just one trailing separator is removed, so "/Pmail//" leaves "mail/". A later P word
      // replaces the whole path.
      if (!model.MsgPath.empty() && (model.MsgPath.back() == '\\' || model.MsgPath.back() == '/'))
        model.MsgPath.pop_back();
    }
    if (CharacterAt(word, 2) == '$') {
      model.SquishMode = true;
      model.JamMode = false;
    }
    if (letter == 'J') {
      model.JamMode = true;
      model.SquishMode = false;
    }
    if (letter == 'F' && (third == '-' || third == '+')) model.ReportFile = true;
    if (letter == 'C') {
      model.DecodeCharsets = CharsetNamed(word.substr(2), model.DefaultCharset);
    }
  }
  return model;
}

int SandboxFiles() {
  DIR* directory = ::opendir(SandboxDirectory().c_str());
  int count = 0;
  // The directory's own "." and ".." entries are skipped, so an empty directory counts as 0.
  while (const dirent* entry = ::readdir(directory)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  ::closedir(directory);
  return count;
}

}  // namespace
}  // namespace zantu::fuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  zantu::fuzz::PrepareHarness();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zantu;
  using namespace zantu::fuzz;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> arguments{"zantu"};
  std::size_t start = 0;
  // The bound includes size, so an empty input still yields one empty argument and a trailing NUL
  // yields one more. For "/N\0/T" start goes 0, 3, 6 and the loop ends.
  while (start <= bytes.size()) {
    std::size_t end = bytes.find('\0', start);
    if (end == std::string_view::npos) end = bytes.size();
    arguments.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  std::vector<char*> argv;
  // These pointers lead into the strings of arguments, which must not grow or change while argv is
  // in use. The closing null is left out of the count passed on, as with main.
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> words = CommandLineWords(int(argv.size() - 1), argv.data());
  std::vector<std::string> given;
  // Index 0 is the program name. Empty arguments are expected to vanish from the words.
  for (std::size_t at = 1; at < arguments.size(); ++at) {
    if (!arguments[at].empty()) given.push_back(arguments[at]);
  }
  Check(words == given, "the words are not the arguments", bytes);
  int reportWords = 0;
  // This has to follow the comparison above, which needs the words unchanged, and precede parsing,
  // which opens the report file.
  for (std::string& word : words) {
    if (IsReportFileWord(word)) {
      word = Confined(word);
      ++reportWords;
    }
  }
  EmptySandbox();
  int descriptors = OpenDescriptors();

  RunState state;
  int code = 0;
  bool returned = RunsThrough([&] { ParseOptions(state, words); }, code);
  // After a stop only the exit code is checked, as the model describes just those runs whose words
  // were all accepted.
  if (returned) {
    ModelSettings model = ModelOptions(words);
    Check(!words.empty(), "no words, and no stop", bytes);
    Check(state.LineSpacing == model.LineSpacing, "LineSpacing differs from the model", bytes);
    Check(state.NodeNumbersOnly == model.NodeNumbersOnly, "NodeNumbersOnly differs", bytes);
    Check(state.SquishMode == model.SquishMode, "SquishMode differs", bytes);
    Check(state.JamMode == model.JamMode, "JamMode differs", bytes);
    Check(state.SortByOrigin == model.SortByOrigin, "SortByOrigin differs", bytes);
    Check(state.Descending == model.Descending, "Descending differs", bytes);
    Check(state.CustomTitle == model.CustomTitle, "CustomTitle differs", bytes);
    Check(state.MsgPath == model.MsgPath, "MsgPath differs", bytes);
    Check(state.DecodeCharsets == model.DecodeCharsets, "DecodeCharsets differs", bytes);
    // The character set matters only when decoding is on, so it is not compared otherwise.
    Check(!model.DecodeCharsets || state.DefaultCharset == model.DefaultCharset,
          "DefaultCharset differs", bytes);
    // A single blank as the name stands for no report file.
    Check((state.ReportFileName != " ") == model.ReportFile, "ReportFileName differs", bytes);
    Check(!model.ReportFile || IsReportFileOpen(state.ReportFile), "report file not open", bytes);
    if (state.CustomTitle) {
      std::string_view title = state.TitleText.View();
      Check(ColumnsOf(title, MeasureOf(state)) == (state.NodeNumbersOnly ? 40u : 78u),
            "title of a wrong width", bytes);
      // The width check above has already aborted on an empty title, so front and back have a
      // character to read.
      Check(title.front() == '=' && title.back() == '=', "title without its rule", bytes);
    }
    if (state.SquishMode) {
      const std::string& path = state.SquishDataPath;
      // A host path, or another drive's DOS form; the extension as Linux tossers write it.
      bool full = path.starts_with("/") || (path.size() >= 3 && path[1] == ':' && path[2] == '\\');
      Check(full && path.ends_with(".sqd"), "a data file path that is not a full path to a .sqd",
            bytes);
    }
    const std::string& pattern = state.MsgFileList[1];
    Check(pattern == "*.Msg" || pattern.ends_with("\\*.Msg"), "a pattern without *.Msg", bytes);
  } else {
    Check(code == ExitFailure, "an option stop without exit code 2", bytes);
  }
  // The report file may still be open here, after a stop as well, so it must be released before
  // descriptors are compared.
  ReleaseRun(state);
  // Fewer files are fine: two words may name the same file, or a stop may come before a later word
  // is reached.
  Check(SandboxFiles() <= reportWords, "more files than report file options", bytes);
  Check(OpenDescriptors() == descriptors, "a descriptor left open", bytes);
  return 0;
}
