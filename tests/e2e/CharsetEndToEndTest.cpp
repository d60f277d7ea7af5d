// Character sets (/C) through the built binary: a message's set found from its kludges in
// *.MSG texts and in Squish control information, origins decoded into UTF-8 and tallied as one,
// the cuts and columns counted in characters, the report file in UTF-8, and the real Russian
// echo base.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "report/Report.h"
#include "support/TestSupport.h"
#include "support/Tmux.h"
#include "text/Characters.h"

namespace zantu::testing {
namespace {

// The same nine letters and one space in four sets: ten bytes each in the three single-byte sets
// and nineteen in UTF-8. Tests that expect origins to merge need all four to decode to the same
// text, so change them together.
const std::string Russian866 = "\x8f\xe0\xa8\xa2\xa5\xe2 \xac\xa8\xe0";  // Привет мир
const std::string Russian1251 = "\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0";
const std::string RussianKoi8 = "\xf0\xd2\xc9\xd7\xc5\xd4 \xcd\xc9\xd2";
const std::string RussianUtf8 = "Привет мир";

// A *.MSG text with the given kludge lines (each opened by ^A) before its body and origin.
std::string MessageText(const std::vector<std::string>& kludges, const std::string& origin,
                        const std::vector<std::string>& body = {"Hello."}) {
  std::string text;
  for (const std::string& kludge : kludges) text += "\x01" + kludge + "\r";
  for (const std::string& line : body) text += line + "\r";
  // The origin bytes go in as they are, whatever set they are in, so the caller has to pass a
  // kludge (or a /C default) that fits them. The tear line and SEEN-BY are plain ASCII and read
  // alike in all the sets used here.
  text += "--- GoldED+/LNX 1.1.5\r* Origin: " + origin + "\rSEEN-BY: 5020/1\r";
  return text;
}

// Only the body is set; the other header fields keep the defaults of FidoMessage, so the messages
// of an area differ in nothing but their text.
void WriteArea(const std::string& directory, const std::vector<std::string>& texts) {
  std::vector<FidoMessage> messages;
  for (const std::string& text : texts) {
    FidoMessage message;
    message.Body = text;
    messages.push_back(message);
  }
  WriteFidoArea(directory, messages);
}

// One Squish message per (control information, origin line) pair.
void WriteSquishBase(const std::string& dataPath,
                     const std::vector<std::pair<std::string, std::string>>& messages) {
  std::vector<SquishMessage> frames;
  std::uint32_t serial = 1;
  for (const auto& [control, origin] : messages) {
    SquishMessage message;
    message.Control = control;
    message.Body = SquishEchomailText({"Hello."}, origin);
    // Gives 17, 34, 0, 17 for the first four messages, so the frames of one base do not all carry
    // the same slack.
    message.Slack = serial % 3 * 17;
    // The serial is advanced here, after the slack above has used it; swapping the two lines would
    // shift the slack values. The remainder keeps the seconds to one digit, so the date stays 19
    // characters long however many messages there are.
    message.DateTime = "07 Mar 94  09:05:0" + std::to_string(serial++ % 10);
    frames.push_back(message);
  }
  WriteFileBytes(dataPath, SquishDataBytes(frames));
}

// One JAM message per (FTSKLUDGE subfields, origin text) pair.
void WriteJamArea(const std::string& basePath,
                  const std::vector<std::pair<std::vector<std::string>, std::string>>& messages) {
  std::vector<JamMessage> rows;
  for (const auto& [kludges, origin] : messages) {
    JamMessage message;
    message.Kludges = kludges;
    // The marker is added here, so callers pass the bare origin text, whereas callers of
    // WriteSquishBase pass the whole line with its marker. The kludges travel in their own list
    // and are not part of the text.
    message.Text = JamEchomailText({"Hello."}, "* Origin: " + origin);
    rows.push_back(message);
  }
  WriteJamBase(basePath, JamBaseBytes(rows));
}

// An empty charset gives control information that names no set, which leaves the message to the /C
// default. Otherwise the argument is the name with its level, such as "CP866 2".
std::string Control(const std::string& charset) {
  return charset.empty() ? "\x01MSGID: 2:5020/1 12345678\x01TID: hpt"
                         : SquishControl({}, 0x12345678, charset);
}

// The entry lines of a report file (between the title and the empty line before the summary).
std::vector<std::string> EntryLines(const std::string& report) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Lines end at CR LF, and whatever follows the last pair is dropped. An empty report therefore
  // gives no lines at all, and so no entries.
  for (std::size_t end; (end = report.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(report.substr(start, end - start));
  }
  std::vector<std::string> entries;
  // The entries start at index 5, after an empty line, the frame, the column heads, the title and
  // another empty line. A report with fewer lines gives an empty list, which then fails the
  // comparison in the test instead of reading out of range.
  for (std::size_t at = 5; at < lines.size() && !lines[at].empty(); ++at) {
    entries.push_back(lines[at]);
  }
  return entries;
}

// What one run left behind: the process result, the raw bytes of the report file, and the entry
// lines cut out of those bytes.
struct Tally {
  RunResult Run;
  std::string Report;
  std::vector<std::string> Entries;
};

// The arguments are taken by value, so the /F added here does not end up in the caller's list,
// which some tests extend and pass again. Runs in one directory share the name report.txt, so the
// bytes are read into the tally before another run can touch the file.
Tally RunOn(const TempDir& directory, std::vector<std::string> arguments) {
  arguments.push_back("/F-" + directory.Path("report.txt"));
  RunOptions options;
  // The summary line prints the date and time, so a fixed clock is needed for reports that are
  // compared byte for byte.
  options.Environment = FixedClock("2026-03-07 09:05:03");
  Tally tally;
  tally.Run = RunZantu(arguments, options);
  tally.Report = ReadFileBytes(directory.Path("report.txt"));
  tally.Entries = EntryLines(tally.Report);
  return tally;
}

// Builds the line the report should hold for an origin: a space, the text, and the percentage set
// flush right so that its sign lands in column 77.
std::string EntryOf(const std::string& text, double percent) {
  char number[16];
  std::snprintf(number, sizeof number, "%.2f", percent);
  std::string field = number;
  // Measured in screen columns, not bytes. " Привет мир (2:5020/1)" takes 22 columns, so the
  // number is padded to 54 and ends in column 76. A cut origin of 69 letters takes 70 with its
  // space, which leaves 6 columns and one blank before "25.00".
  int width = 76 - int(ColumnsOf(" " + text, TextMeasure::Characters));
  while (int(field.size()) < width) field.insert(0, 1, ' ');
  return " " + text + field + "%";
}

TEST(CharsetRun, OneOriginInFourSetsIsOneEntryWithCAndFourWithout) {
  TempDir directory;
  WriteArea(directory.Path("fido"),
            {MessageText({"MSGID: 2:5020/1 1", "CHRS: CP866 2"}, Russian866 + " (2:5020/1)"),
             MessageText({"CHRS: UTF-8 4"}, RussianUtf8 + " (2:5020/1)"),
             MessageText({"CHRS: KOI8-R 2"}, RussianKoi8 + " (2:5020/1)"),
             MessageText({"CHARSET: CP1251"}, Russian1251 + " (2:5020/1)")});
  WriteSquishBase(directory.Path("echo.sqd"),
                  {{Control("CP866 2"), "* Origin: " + Russian866 + " (2:5020/1)"},
                   {Control("UTF-8 4"), "* Origin: " + RussianUtf8 + " (2:5020/1)"},
                   {Control("KOI8-R 2"), "* Origin: " + RussianKoi8 + " (2:5020/1)"},
                   {Control("CP1251 2"), "* Origin: " + Russian1251 + " (2:5020/1)"}});
  WriteJamArea(directory.Path("jam"), {{{"CHRS: CP866 2"}, Russian866 + " (2:5020/1)"},
                                       {{"CHRS: UTF-8 4"}, RussianUtf8 + " (2:5020/1)"},
                                       {{"CHRS: KOI8-R 2"}, RussianKoi8 + " (2:5020/1)"},
                                       {{"CHARSET: CP1251"}, Russian1251 + " (2:5020/1)"}});
  // The end of the path tells the three formats apart below, so these names must keep their
  // endings. The Squish base is given without the .sqd its file was written with.
  for (std::string base : {"/P" + directory.Path("fido"), "/P" + directory.Path("echo"),
                           "/P" + directory.Path("jam")}) {
    std::vector<std::string> arguments = {base};
    if (base.ends_with("echo")) arguments.push_back("/$");
    if (base.ends_with("jam")) arguments.push_back("/J");
    Tally without = RunOn(directory, arguments);
    EXPECT_EQ(without.Run.ExitCode, 0) << base;
    // Without /C the *.MSG and JAM origins are four different byte strings and so four entries. In
    // the Squish base only the space between the words and the one before the address remain ahead
    // of "(2:5020/1)", hence the two spaces in the expected text.
    if (!base.ends_with("echo")) {
      EXPECT_EQ(without.Entries.size(), 4u) << base << Joined(without.Entries);
    } else {
      // The Squish scan drops every byte from 128 up without /C: the sets look alike then.
      EXPECT_EQ(without.Entries, std::vector<std::string>{EntryOf("  (2:5020/1)", 100)}) << base;
    }
    // None of the messages is in code page 437, so the four can only merge if each is decoded by
    // the set its own kludge names and not by this default.
    arguments.push_back("/CCP437");
    Tally with = RunOn(directory, arguments);
    EXPECT_EQ(with.Run.ExitCode, 0) << base << with.Run.Output;
    EXPECT_EQ(with.Entries, std::vector<std::string>{EntryOf(RussianUtf8 + " (2:5020/1)", 100)})
        << base << Joined(with.Entries);
  }
}

// Runs each row through *.MSG, Squish and JAM and expects the same entry from all three. IBMPC
// alone leaves the choice to /C, while a CODEPAGE line beside it settles the set: the same bytes
// read as Russian under /CCP437 only with "CODEPAGE: 866". The /C name is accepted in either case
// and as a bare number. Bytes that the set cannot decode, such as 0xE9 before a space in UTF-8 or
// above 127 in ASCII, become U+FFFD one by one.
TEST(CharsetRun, TheSetOfAMessageFromItsKludgesOrTheDefault) {
  struct Case {
    std::vector<std::string> Kludges;  // *.MSG kludge lines; for Squish the control information
    std::string Origin;                // the bytes of the origin text
    std::string Default;               // the /C argument
    std::string Expected;              // the entry's text as the report writes it, UTF-8
  } cases[] = {
      {{"CHRS: IBMPC 2", "CODEPAGE: 866"}, Russian866, "/CCP437", RussianUtf8},
      {{"CHRS: IBMPC 2"}, Russian866, "/CCP437", "Åα¿óÑΓ ¼¿α"},
      {{"CHRS: IBMPC 2"}, Russian866, "/C866", RussianUtf8},
      {{}, Russian866, "/CCP437", "Åα¿óÑΓ ¼¿α"},
      {{}, Russian866, "/cCp866", RussianUtf8},
      {{}, Russian1251, "/C1251", RussianUtf8},
      {{"CHRS: +7_FIDO 1"}, Russian866, "/CLATIN-1", RussianUtf8},
      {{"CHRS: UTF-8 4"}, "Caf\xe9 \xd0 end", "/CCP437", "Caf\uFFFD \uFFFD end"},
      // Decoded as U+008E, a C1 control, which the report writes as U+FFFD.
      {{"CHRS: MAC 2"}, "Caf\x8e", "/CLATIN-1", "Caf\uFFFD"},
      {{"CHRS: ASCII 1"}, "Caf\xe9", "/CCP437", "Caf\uFFFD"},
      {{"CHRS: LATIN-1 2"}, "M\xe4rchenwald", "/CCP866", "Märchenwald"},
  };
  for (const Case& row : cases) {
    std::string origin = row.Origin + " (2:5020/7)";
    std::string expected = EntryOf(row.Expected + " (2:5020/7)", 100);
    // A new directory for each row keeps the messages of earlier rows out of the tally, so the one
    // entry has to stand at 100 percent.
    TempDir directory;
    WriteArea(directory.Path("fido"), {MessageText(row.Kludges, origin)});
    Tally fido = RunOn(directory, {"/P" + directory.Path("fido"), row.Default});
    EXPECT_EQ(fido.Entries, std::vector<std::string>{expected})
        << Joined(row.Kludges) << " " << row.Default << " *.MSG: " << Joined(fido.Entries);

    // Starting with a MSGID means that a row without kludges still has control information, only
    // with no set named in it.
    std::string control = "\x01MSGID: 2:5020/7 1";
    for (const std::string& kludge : row.Kludges) control += "\x01" + kludge;
    WriteSquishBase(directory.Path("echo.sqd"), {{control, "* Origin: " + origin}});
    Tally squish = RunOn(directory, {"/P" + directory.Path("echo"), "/$", row.Default});
    EXPECT_EQ(squish.Entries, std::vector<std::string>{expected})
        << Joined(row.Kludges) << " " << row.Default << " Squish: " << Joined(squish.Entries);

    WriteJamArea(directory.Path("jam"), {{row.Kludges, origin}});
    Tally jam = RunOn(directory, {"/P" + directory.Path("jam"), "/J", row.Default});
    EXPECT_EQ(jam.Entries, std::vector<std::string>{expected})
        << Joined(row.Kludges) << " " << row.Default << " JAM: " << Joined(jam.Entries);
  }
}

// The sixth message is the telling one: it repeats "CHRS: IBMPC 2" from the fifth but lacks its
// CODEPAGE line, so it has to fall back to /CCP437. A set kept from the message before would turn
// it into Russian.
TEST(CharsetRun, JamMessagesThatRepeatTheirKludgesAndChangeThem) {
  // Each message has its own set, whether its kludges repeat the message before or not.
  TempDir directory;
  std::string address = " (2:5020/7)";
  WriteJamArea(directory.Path("jam"), {{{"CHRS: CP866 2"}, Russian866 + address},
                                       {{"CHRS: CP866 2"}, Russian866 + address},
                                       {{"CHRS: KOI8-R 2"}, RussianKoi8 + address},
                                       {{"CHRS: KOI8-R 2"}, RussianKoi8 + address},
                                       {{"CHRS: IBMPC 2", "CODEPAGE: 866"}, Russian866 + address},
                                       {{"CHRS: IBMPC 2"}, Russian866 + address},
                                       {{"CHRS: IBMPC 2"}, Russian866 + address},
                                       {{"CHRS: CP866 2"}, Russian866 + address}});
  Tally jam = RunOn(directory, {"/P" + directory.Path("jam"), "/J", "/CCP437"});
  // Two of the eight messages (the sixth and seventh) read in code page 437, which is 25 percent;
  // the other six decode to the same Russian origin and make 75.
  EXPECT_EQ(jam.Entries, (std::vector<std::string>{EntryOf("Åα¿óÑΓ ¼¿α" + address, 25),
                                                   EntryOf(RussianUtf8 + address, 75)}))
      << Joined(jam.Entries);
}

// Both decoy lines name CP1251 while the origin bytes and the default are code page 866, so
// obeying either would garble the origin. The literal is split after its last \x01 because the C
// of CHRS is a hex digit and would be read into the escape.
TEST(CharsetRun, OnlyLinesThatBeganWithByteOneAreKludges) {
  TempDir directory;
  // A text line that reads like a kludge, and one after the origin line: neither counts.
  std::string text =
      "\x01MSGID: 2:5020/1 1\rCHRS: CP1251 2\r\r\x01PID: x\r* Origin: " + Russian866 +
      " (2:5020/1)\r\x01"
      "CHRS: CP1251 2\r";
  WriteArea(directory.Path("fido"), {text});
  Tally tally = RunOn(directory, {"/P" + directory.Path("fido"), "/CCP866"});
  EXPECT_EQ(tally.Entries, std::vector<std::string>{EntryOf(RussianUtf8 + " (2:5020/1)", 100)})
      << Joined(tally.Entries);
}

// Messages with and without a set alternate. If the set were carried over, the second origin would
// be read as CP1251 and the fourth as KOI8-R, though both are in the default code page 866.
TEST(CharsetRun, EachSquishFrameStartsWithTheDefaultAgain) {
  TempDir directory;
  WriteSquishBase(directory.Path("echo.sqd"),
                  {{Control("CP1251 2"), "* Origin: 1 " + Russian1251 + " (2:5020/1)"},
                   {Control(""), "* Origin: 2 " + Russian866 + " (2:5020/1)"},
                   {Control("KOI8-R 2"), "* Origin: 3 " + RussianKoi8 + " (2:5020/1)"},
                   {Control(""), "* Origin: 4 " + Russian866 + " (2:5020/1)"}});
  Tally tally = RunOn(directory, {"/P" + directory.Path("echo"), "/$", "/CCP866"});
  std::vector<std::string> expected;
  // The leading digit keeps the four origins apart, 25 percent each, and fixes their order in the
  // report.
  for (int node = 1; node <= 4; ++node) {
    expected.push_back(EntryOf(std::to_string(node) + " " + RussianUtf8 + " (2:5020/1)", 25));
  }
  EXPECT_EQ(tally.Entries, expected) << Joined(tally.Entries);
}

TEST(CharsetRun, CutsAndColumnsCountCharacters) {
  std::string longRussian;  // 100 letters, 200 bytes in UTF-8
  for (int at = 0; at < 10; ++at) longRussian += "Длинностро";
  std::string wide = "日本語のボード";  // 7 characters, 14 columns
  TempDir directory;
  WriteArea(directory.Path("fido"), {MessageText({"CHRS: UTF-8 4"}, longRussian + " (2:5020/1)"),
                                     MessageText({"CHRS: UTF-8 4"}, wide + " (3:1/1)"),
                                     MessageText({"CHRS: UTF-8 4"}, "Станция номер один (1:1/1)"),
                                     MessageText({"CHRS: UTF-8 4"}, "Станция номер два (1:1/2)")});
  // Every letter here is two bytes in UTF-8, so 69 characters are 138 bytes. The address lies
  // beyond the cut and is missing from the expected entry.
  std::string cut = longRussian.substr(0, 2 * 69);  // 79 less the marker's 10
  Tally tally = RunOn(directory, {"/P" + directory.Path("fido"), "/CUTF-8"});
  // Ordered by UTF-8 bytes: Д is D0 94, С is D0 A1 and 日 starts with E6. Of the two stations "два"
  // comes before "один", because д (D0 B4) is below о (D0 BE).
  std::vector<std::string> expected = {
      EntryOf(cut, 25),
      EntryOf("Станция номер два (1:1/2)", 25),
      EntryOf("Станция номер один (1:1/1)", 25),
      EntryOf(wide + " (3:1/1)", 25),
  };
  EXPECT_EQ(tally.Entries, expected) << Joined(tally.Entries);
  // The percentage ends in column 77 whatever the bytes: 70 characters, 14 wide columns.
  EXPECT_EQ(ColumnsOf(tally.Entries[0], TextMeasure::Characters), 77u);
  // The seven wide characters fill 14 columns and " (3:1/1)" another 8; with the leading space
  // that is 23, so 53 columns of number and one sign reach 77.
  EXPECT_EQ(ColumnsOf(tally.Entries[3], TextMeasure::Characters), 77u);

  // A JAM base follows the same cuts.
  WriteJamArea(directory.Path("jam"), {{{"CHRS: UTF-8 4"}, longRussian + " (2:5020/1)"},
                                       {{"CHRS: UTF-8 4"}, wide + " (3:1/1)"},
                                       {{"CHRS: UTF-8 4"}, "Станция номер один (1:1/1)"},
                                       {{"CHRS: UTF-8 4"}, "Станция номер два (1:1/2)"}});
  Tally jam = RunOn(directory, {"/P" + directory.Path("jam"), "/J", "/CUTF-8"});
  EXPECT_EQ(jam.Entries, expected) << Joined(jam.Entries);

  // Without /C twenty bytes are ten Cyrillic letters: the two stations merge.
  Tally bytes = RunOn(directory, {"/P" + directory.Path("fido")});
  // The station names first differ at character 15, which is byte 27. A comparison of 20
  // characters tells them apart and one of 20 bytes does not, so the long origin, the wide one and
  // the merged stations remain.
  EXPECT_EQ(bytes.Entries.size(), 3u) << Joined(bytes.Entries);

  // With /N a line is not cut at 79, and the entry keeps 80 characters.
  TempDir nodesDirectory;
  // This origin gets its own directory so that the four messages above do not join the tally.
  WriteArea(nodesDirectory.Path("fido"), {MessageText({"CHRS: UTF-8 4"}, "X/" + longRussian)});
  Tally nodes = RunOn(nodesDirectory, {"/P" + nodesDirectory.Path("fido"), "/CUTF-8", "/N"});
  // The zone and prefix "0:X/" take 4 of the 80 characters, which leaves 76 letters or 152 bytes.
  // The name then fills its column, so the count follows with no gap.
  EXPECT_EQ(nodes.Entries,
            std::vector<std::string>{"  0:X/" + longRussian.substr(0, 2 * 76) + "1 msg  100.00%"})
      << Joined(nodes.Entries);
}

// With /N the first two origins give the same address, with or without brackets, and count as 2 of
// 4. A word with a slash but no zone is put under zone 0, and a text without any address becomes
// [UnKnown].
TEST(CharsetRun, NodeNumbersFromDecodedTextsAndTheirColumns) {
  TempDir directory;
  WriteArea(directory.Path("fido"), {MessageText({"CHRS: CP866 2"}, Russian866 + " (2:5020/1)"),
                                     MessageText({"CHRS: UTF-8 4"}, "Москва 2:5020/1"),
                                     MessageText({"CHRS: UTF-8 4"}, "Узел Москва/Тверь"),
                                     MessageText({"CHRS: UTF-8 4"}, "Без адреса")});
  Tally tally = RunOn(directory, {"/P" + directory.Path("fido"), "/CCP866", "/N"});
  // The counts begin in column 25 on all three lines. "Москва/Тверь" is 12 characters but 23
  // bytes, so padding by bytes would pull its count to the left.
  EXPECT_EQ(tally.Entries, (std::vector<std::string>{
                               "  0:[UnKnown].0         1 msg   25.00%",
                               "  0:Москва/Тверь.0      1 msg   25.00%",
                               "  2:5020/1.0            2 msg   50.00%",
                           }))
      << Joined(tally.Entries);
}

// Only Latin letters are folded: "zeta" sorts as "ZETA" and comes first. The rest go by bytes, Ё
// (D0 81), Б (D0 91), б (D0 B1), which is not the order of the Russian alphabet and keeps capital
// and small letters apart.
TEST(CharsetRun, SortsByCapitalsOfAToZThenTheUtf8Bytes) {
  TempDir directory;
  WriteArea(directory.Path("fido"), {MessageText({"CHRS: UTF-8 4"}, "б (1:1/1)"),
                                     MessageText({"CHRS: UTF-8 4"}, "Б (1:1/2)"),
                                     MessageText({"CHRS: UTF-8 4"}, "zeta (1:1/3)"),
                                     MessageText({"CHRS: UTF-8 4"}, "Ёж (1:1/4)")});
  Tally tally = RunOn(directory, {"/P" + directory.Path("fido"), "/CUTF-8"});
  EXPECT_EQ(tally.Entries,
            (std::vector<std::string>{EntryOf("zeta (1:1/3)", 25), EntryOf("Ёж (1:1/4)", 25),
                                      EntryOf("Б (1:1/2)", 25), EntryOf("б (1:1/1)", 25)}))
      << Joined(tally.Entries);
}

TEST(CharsetRun, ReportFileInUtf8ByteForByte) {
  TempDir directory;
  WriteArea(directory.Path("fido"),
            {MessageText({"CHRS: CP866 2"}, Russian866 + " (2:5020/1)"),
             MessageText({"CHRS: UTF-8 4"}, RussianUtf8 + " (2:5020/1)"),
             MessageText({"CHRS: LATIN-1 2"}, "Caf\xe9 Terminus (2:320/219)"),
             MessageText({"CHRS: UTF-8 4"}, "東京 (3:1/1)")});
  // /Sa- puts the most active origin first, and the two at 25 percent follow in text order. The
  // underscores in the title argument are printed as spaces.
  Tally tally =
      RunOn(directory, {"/P" + directory.Path("fido"), "/CCP866", "/Sa-", "/TОтчёт_за_март"});
  EXPECT_EQ(tally.Run.ExitCode, 0);
  // The title "( Отчёт за март  )" is 18 columns wide, so 30 signs on either side make the same 78
  // as the ruled lines. The first two messages share one origin, hence 3 unique lines in 4
  // messages.
  const std::string expected =
      "\r\n"
      "==============================( [ ZANTU ] v2.2 )==============================\r\n"
      " ORIGIN LINE                                                         ACTIVITY\r\n" +
      std::string(30, '=') + "( Отчёт за март  )" + std::string(30, '=') + "\r\n" +
      "\r\n"
      " Привет мир (2:5020/1)                                                 50.00%\r\n"
      " Café Terminus (2:320/219)                                             25.00%\r\n"
      " 東京 (3:1/1)                                                          25.00%\r\n"
      "\r\n"
      "==============================================================================\r\n"
      " Found 3 unique origin lines in 4 msgs on 07 Mar 09:05:03\r\n"
      "==============================================================================\r\n"
      "\r\n"
      "\r\n";
  EXPECT_EQ(tally.Report, expected) << Escaped(tally.Report);
}

// The third origin holds a sequence that would set the terminal title, one that would clear the
// screen, and U+009B, which some terminals take as the start of a control sequence. That literal
// is split because the digit 2 after \x9b would be read into the escape.
TEST(CharsetRun, TheScreenShowsUtf8AndNoControlReachesTheTerminal) {
  TempDir directory;
  WriteArea(directory.Path("fido"), {MessageText({"CHRS: CP866 2"}, Russian866 + " (2:5020/1)"),
                                     MessageText({"CHRS: UTF-8 4"}, "東京のボード (3:1/1)"),
                                     MessageText({"CHRS: UTF-8 4"},
                                                 "Evil\x1b]2;pwned\x07\x1b[2J\xc2\x9b"
                                                 "2J (1:1/2)")});
  // The program runs inside tmux and not through RunZantu, so the clock settings are passed by
  // putting env and its assignments in front of the command.
  std::vector<std::string> words = {"env"};
  for (const std::string& entry : FixedClock("2026-03-07 09:05:03")) words.push_back(entry);
  for (std::string word : {ZantuBinary(), "/P" + directory.Path("fido"), std::string("/CCP866"),
                           std::string("/TОтчёт")}) {
    words.push_back(word);
  }
  TmuxSession terminal(ProgramLine(words), 80, 25);
  ASSERT_TRUE(terminal.WaitForExit()) << terminal.CaptureText();
  EXPECT_EQ(terminal.ExitCode(), 0);
  std::vector<std::string> lines = terminal.CaptureLines();
  auto trimmed = [](std::string line) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
  };
  // The screen has the layout of the report file: the frame at index 1, the title at 3 and the
  // entries from 5.
  EXPECT_EQ(lines[1], WideFrame) << Joined(lines);
  EXPECT_EQ(lines[3], std::string(34, '=') + "( Отчёт  )" + std::string(34, '=')) << Joined(lines);
  // The escape bytes show as their code page 437 glyphs, the C1 control as U+FFFD.
  EXPECT_EQ(lines[5], trimmed(EntryOf("Evil←]2;pwned•←[2J\uFFFD"
                                      "2J (1:1/2)",
                                      33.33)))
      << Joined(lines);
  EXPECT_EQ(lines[6], trimmed(EntryOf(RussianUtf8 + " (2:5020/1)", 33.33))) << Joined(lines);
  EXPECT_EQ(lines[7], trimmed(EntryOf("東京のボード (3:1/1)", 33.33))) << Joined(lines);
  // Checks the effect as well as the text: had the first sequence got through, the terminal would
  // now bear this title.
  EXPECT_NE(terminal.Title(), "pwned");
}

// With /C a title is measured in columns: 36 wide characters fill the limit of 72 and 37 need 74.
// Under /N the limit is 34, which 17 of them fill and 18 exceed. The title is read as UTF-8 even
// when /C names code page 866. The substr calls cut at multiples of 3, the UTF-8 length of 東.
TEST(CharsetRun, TitleLimitsCountColumns) {
  std::string wide36, wide37;
  for (int at = 0; at < 36; ++at) wide36 += "東";
  wide37 = wide36 + "東";
  std::string russian72;
  for (int at = 0; at < 72; ++at) russian72 += "Я";
  struct Case {
    std::vector<std::string> Arguments;
    bool TooLong;
    std::string Message;
  } cases[] = {
      {{"/T" + wide36, "/CUTF-8"}, false, ""},
      {{"/T" + wide37, "/CUTF-8"}, true, "72 characters maximum"},
      {{"/T" + russian72, "/CUTF-8"}, false, ""},
      {{"/T" + russian72}, true, "72 characters maximum"},  // 144 bytes without /C
      {{"/T" + wide36.substr(0, 17 * 3), "/N", "/C866"}, false, ""},
      {{"/T" + wide36.substr(0, 18 * 3), "/N", "/C866"}, true, "34 characters maximum"},
  };
  for (const Case& row : cases) {
    // No base is needed, because this path leads nowhere. The exit code is 2 either way and cannot
    // show which error ended the run, so the message has to.
    std::vector<std::string> arguments = {"/PC:\\nowhere"};
    arguments.insert(arguments.end(), row.Arguments.begin(), row.Arguments.end());
    RunResult result = RunZantu(arguments);
    EXPECT_EQ(result.ExitCode, 2) << Joined(arguments);
    bool stopped =
        result.Output.find("Custom header too long: " + row.Message) != std::string::npos;
    EXPECT_EQ(stopped && !row.Message.empty(), row.TooLong) << Joined(arguments) << result.Output;
  }
}

// Covers a missing name, a set that is not offered, UTF8 without its hyphen, and an unlisted
// number. The error repeats the argument as typed, down to the small c.
TEST(CharsetRun, UnknownOrMissingSetNames) {
  for (std::string argument : {"/C", "/CKOI8-U", "/cUTF8", "/C65001"}) {
    RunResult result = RunZantu({"/PC:\\nowhere", argument});
    EXPECT_EQ(result.ExitCode, 2) << argument;
    EXPECT_NE(result.Output.find("ERROR: Unknown character set " + argument + "\n"),
              std::string::npos)
        << Escaped(result.Output);
  }
  TempDir directory;
  // No kludge names a set, so the result depends on the two /C arguments alone: the bytes are
  // CP1251 and would read as other letters under CP866.
  WriteArea(directory.Path("fido"), {MessageText({}, Russian1251 + " (2:5020/1)")});
  // The last /C wins.
  Tally tally = RunOn(directory, {"/P" + directory.Path("fido"), "/CCP866", "/C1251"});
  EXPECT_EQ(tally.Entries, std::vector<std::string>{EntryOf(RussianUtf8 + " (2:5020/1)", 100)});
}

// The real Russian echo under /$ /CCP866 reads as Russian text: the same bytes taken whole in
// *.MSG mode (where they survive undecoded) and converted by iconv give the same origins.
TEST(CharsetRun, RealRussianEchoReadsAsRussian) {
  const std::string base = CorpusPath("squish-ru.linux.chainik/ru.linux.chainik");
  ZANTU_SKIP_WITHOUT_CORPUS(base + ".sqd");
  if (RunCommand({"sh", "-c", "command -v iconv"}).ExitCode != 0) GTEST_SKIP() << "no iconv";
  TempDir directory;
  std::vector<std::string> texts = SquishMessageTexts(ReadFileBytes(base + ".sqd"));
  // Also guards the resize below, which would fill up with empty texts if fewer than 40 had been
  // read.
  ASSERT_EQ(texts.size(), 1834u);
  // A few messages carried over as *.MSG files: the origins of the first 40.
  texts.resize(40);
  WriteArea(directory.Path("fido"), texts);
  Tally raw = RunOn(directory, {"/P" + directory.Path("fido")});
  ASSERT_EQ(raw.Run.ExitCode, 0);
  WriteFileBytes(directory.Path("raw.txt"), raw.Report);
  RunResult converted =
      RunCommand({"iconv", "-f", "CP866", "-t", "UTF-8", directory.Path("raw.txt")});
  ASSERT_EQ(converted.ExitCode, 0);
  // One byte is one character in code page 866, so the columns agree; the order differs where
  // the two sets order their letters differently.
  std::vector<std::string> expected = EntryLines(converted.Output);
  Tally decoded = RunOn(directory, {"/P" + directory.Path("fido"), "/CCP866"});
  ASSERT_EQ(decoded.Run.ExitCode, 0);
  std::vector<std::string> entries = decoded.Entries;
  // Both lists are sorted the same way, so only the entries and their percentages are compared and
  // not the order in which the two runs printed them.
  std::sort(expected.begin(), expected.end());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, expected) << Joined(entries);
  // 0xD0 is the first UTF-8 byte of the Russian capitals and about half of the small letters.
  // Asking for three such lines keeps the comparison above from passing on origins that are plain
  // ASCII.
  int cyrillic = 0;
  for (const std::string& line : entries) cyrillic += line.find("\xd0") != std::string::npos;
  EXPECT_GE(cyrillic, 3) << Joined(entries);

  // And the whole base as a Squish base: its most active origin reads as the words it is.
  Tally squish = RunOn(directory, {"/P" + base, "/$", "/CCP866", "/Sa-"});
  ASSERT_EQ(squish.Run.ExitCode, 0);
  ASSERT_FALSE(squish.Entries.empty());
  // /Sa- sorts by activity, so the first entry is the busiest origin of the whole base.
  EXPECT_EQ(squish.Entries[0], EntryOf("Главное - вовремя проснуться (2:5020/828.777)", 12))
      << Joined(squish.Entries);
  EXPECT_NE(squish.Report.find("Found 118 unique origin lines in 1834 msgs"), std::string::npos);
}

}  // namespace
}  // namespace zantu::testing
