// The report's text layout, byte for byte, without a file or a screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/Report.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::Escaped;
using testing::NarrowFrame;
using testing::WideFrame;

// One entry of a tally as a test states it. The counts of all rows together make the total that
// the percentages are taken from.
struct TallyRow {
  std::string Text;
  std::int32_t Count;
};

// A RunState holding a finished tally; the table lives as long as the fixture.
struct Tally {
  // Builds the state by hand as a finished count would leave it. MsgCount, LineSpacing and the
  // title stay at their defaults, and a test that depends on them sets them afterwards.
  explicit Tally(const std::vector<TallyRow>& rows, bool nodeLayout = false) {
    // Entries are numbered from 1, so the table has one more slot than there are rows and slot 0
    // stays unused.
    Table.resize(rows.size() + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      Table[i + 1].Text.Store(rows[i].Text);
      Table[i + 1].Count = rows[i].Count;
      // This sum is what each percentage divides by: counts of 4, 6 and 2 give 12, so the first
      // entry has 33.33%.
      State.TotalOrigins += rows[i].Count;
    }
    // State only points into Table. The table must have its final size by now, because a later
    // resize could move the entries and leave this pointer dangling.
    State.OriginTable = Table.data();
    State.OriginTableSize = static_cast<std::int32_t>(rows.size());
    State.OriginCount = static_cast<std::int32_t>(rows.size());
    State.NodeNumbersOnly = nodeLayout;
  }
  // The whole file report as WriteReport sends it to the file.
  std::string FileReport(std::string_view timestamp) const {
    // Header, entries and summary are joined with nothing between them, so each part must bring
    // its own empty lines. An entry line comes without a line end, which is added here after the
    // gap that EntrySpacing puts before it.
    std::string text = ReportHeader(State, ReportForm::File);
    for (std::int32_t i = 1; i <= State.OriginCount; ++i) {
      text += EntrySpacing(State) + EntryLine(State, Table[i]) + "\r\n";
    }
    // The number of entries is passed on its own and becomes the "Found 3" of the summary.
    return text + ReportSummary(State, ReportForm::File, State.OriginCount, timestamp);
  }
  std::vector<OriginEntry> Table;
  RunState State;
};

// Ends each line with CR LF, the last one too, so an empty string in the list stands for an empty
// line.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The rules are as wide as the layouts they belong to: 78 columns for origin lines, 40 for node
// numbers.
const std::string WideRule(78, '=');
const std::string NarrowRule(40, '=');

TEST(ReportLayout, WorkedExampleOriginLayout) {
  Tally tally({{" Another Example Point (2:345/6.7)", 4},
               {" Example BBS (1:234/5)", 6},
               {" Third Board (3:456/78)", 2}});
  // The message count appears only in the summary. The percentages rest on the 12 origins counted,
  // so 6 of them give 50.00% although there are 14 messages.
  tally.State.MsgCount = 14;
  std::string expected = Lines({
      "",
      WideFrame,
      " ORIGIN LINE                                                         ACTIVITY",
      WideRule,
      "",
      " Another Example Point (2:345/6.7)                                     33.33%",
      " Example BBS (1:234/5)                                                 50.00%",
      " Third Board (3:456/78)                                                16.67%",
      "",
      WideRule,
      " Found 3 unique origin lines in 14 msgs on 07 Mar 09:05:03",
      WideRule,
      "",
      "",
  });
  std::string actual = tally.FileReport("07 Mar 09:05:03");
  EXPECT_EQ(actual, expected) << Escaped(actual);
}

// With a spacing of 1 the empty line under the rule is the first entry's own gap, not one from the
// header. The empty line after the last entry belongs to the summary. In the file form the line
// "Found 3 unique node numbers in " keeps its trailing blank.
TEST(ReportLayout, WorkedExampleNodeLayoutWithSpacingOne) {
  Tally tally({{"1:234/5.0", 6}, {"2:345/6.7", 4}, {"3:456/78.0", 2}}, true);
  tally.State.MsgCount = 14;
  tally.State.LineSpacing = 1;
  std::string expected = Lines({
      "",
      NarrowFrame,
      " ORIGIN                        ACTIVITY",
      NarrowRule,
      "",
      "  1:234/5.0             6 msg   50.00%",
      "",
      "  2:345/6.7             4 msg   33.33%",
      "",
      "  3:456/78.0            2 msg   16.67%",
      "",
      NarrowRule,
      "   Found 3 unique node numbers in ",
      "   14 msgs on 07 Mar 09:05:03",
      NarrowRule,
      "",
      "",
  });
  std::string actual = tally.FileReport("07 Mar 09:05:03");
  EXPECT_EQ(actual, expected) << Escaped(actual);
}

TEST(ReportLayout, LineSpacingShapesTheGapBeforeEachEntry) {
  // 0: one empty line after the title only; positive: that many before every entry;
  // negative: none anywhere.
  for (std::int16_t spacing : {0, 1, 3, 10, -3, -32768}) {
    Tally tally({{" A (1:1/1)", 1}, {" B (1:1/2)", 1}});
    tally.State.LineSpacing = spacing;
    std::string gap;
    // A negative spacing never enters this loop, so the gap stays empty even for -32768, the
    // lowest value of the 16-bit setting.
    for (int i = 0; i < spacing; ++i) gap += "\r\n";
    std::string first = OriginEntryLine(" A (1:1/1)", 1, 2) + "\r\n";
    std::string second = OriginEntryLine(" B (1:1/2)", 1, 2) + "\r\n";
    // Only a spacing of 0 gets the empty line after the title. With 1 the result looks the same
    // there, but the line comes from the gap, and it then stands before the second entry too.
    std::string afterTitle = spacing == 0 ? "\r\n" : "";
    std::string expected = "\r\n" + FrameRow(false) + "\r\n" +
                           ColumnHeaderRow(false, ReportForm::File) + "\r\n" + WideRule + "\r\n" +
                           afterTitle + gap + first + gap + second;
    std::string actual = tally.FileReport("T");
    // Only the beginning is compared, up to the second entry. What follows is the summary, which
    // has a test of its own.
    EXPECT_EQ(actual.substr(0, expected.size()), expected) << "spacing " << spacing << "\n"
                                                           << Escaped(actual);
  }
}

TEST(ReportLayout, HeaderRowsAndCustomTitleInBothForms) {
  EXPECT_EQ(FrameRow(false).size(), 78u);
  EXPECT_EQ(FrameRow(false), WideFrame);
  EXPECT_EQ(FrameRow(true), NarrowFrame);
  EXPECT_EQ(ColumnHeaderRow(false, ReportForm::File), ColumnHeaderRow(false, ReportForm::Screen));
  // The heading is one column short of the frame because the "%" of the entries below it also ends
  // in column 77.
  EXPECT_EQ(ColumnHeaderRow(false, ReportForm::File).size(), 77u);
  EXPECT_EQ(ColumnHeaderRow(true, ReportForm::File), " ORIGIN                        ACTIVITY");
  // Only the narrow heading differs between the forms: on the screen it has one more blank at its
  // end.
  EXPECT_EQ(ColumnHeaderRow(true, ReportForm::Screen), " ORIGIN                        ACTIVITY ");

  // The framed text is 18 characters long, so 30 signs on each side make 78 and 11 on each side
  // make 40.
  std::string wideTitle = std::string(30, '=') + "( My Echo Report )" + std::string(30, '=');
  std::string narrowTitle = std::string(11, '=') + "( My Echo Report )" + std::string(11, '=');
  // Expected is the whole header. A custom title takes the place of the lower rule, and on the
  // screen it is followed by two empty lines where a rule has one.
  struct Case {
    bool Node;
    bool Custom;
    ReportForm Form;
    std::string Expected;
  };
  std::vector<Case> cases = {
      {false, false, ReportForm::File,
       Lines({"", FrameRow(false), ColumnHeaderRow(false, ReportForm::File), WideRule, ""})},
      {false, true, ReportForm::File,
       Lines({"", FrameRow(false), ColumnHeaderRow(false, ReportForm::File), wideTitle, ""})},
      {true, true, ReportForm::File,
       Lines({"", FrameRow(true), ColumnHeaderRow(true, ReportForm::File), narrowTitle, ""})},
      // The screen: a rule is ended by the first of two line ends, a title by its own.
      {false, false, ReportForm::Screen,
       Lines({"", FrameRow(false), ColumnHeaderRow(false, ReportForm::Screen), WideRule, ""})},
      {false, true, ReportForm::Screen,
       Lines({"", FrameRow(false), ColumnHeaderRow(false, ReportForm::Screen), wideTitle, "", ""})},
      {true, false, ReportForm::Screen,
       Lines({"", FrameRow(true), ColumnHeaderRow(true, ReportForm::Screen), NarrowRule, ""})},
      {true, true, ReportForm::Screen,
       Lines({"", FrameRow(true), ColumnHeaderRow(true, ReportForm::Screen), narrowTitle, "", ""})},
  };
  for (const Case& c : cases) {
    Tally tally({{"x", 1}}, c.Node);
    tally.State.CustomTitle = c.Custom;
    // The title is stored even where CustomTitle is false. Those cases still expect the plain
    // rule, which shows that the flag decides and not whether there is a text.
    tally.State.TitleText.Store(c.Node ? narrowTitle : wideTitle);
    std::string actual = ReportHeader(tally.State, c.Form);
    EXPECT_EQ(actual, c.Expected) << "node " << c.Node << " custom " << c.Custom << " screen "
                                  << (c.Form == ReportForm::Screen) << "\n"
                                  << Escaped(actual);
  }
}

TEST(ReportLayout, EntryLinesAndTheirFieldWidths) {
  // These lengths lie around the limit of the origin layout, where the "%" stands in column 77.
  // After 70 characters there is room for " 33.33%", and 70 + 7 = 77. After 72 the number no
  // longer fits its field, and the line grows to 72 + 6 = 78 instead of losing a digit.
  std::string text70 = ' ' + std::string(69, 'o');
  std::string text72 = ' ' + std::string(71, 'o');
  // The longest address here ends in column 24, and the last digit of a count normally stands in
  // column 25. A count of 15 therefore follows the address directly and pushes the rest of the
  // line one column right.
  std::string address22 = "21:12345/12345.1234567";
  ASSERT_EQ(address22.size(), 22u);
  struct Case {
    bool Node;
    std::string Text;
    std::int32_t Count, Total;
    std::string Expected;
  };
  std::vector<Case> cases = {
      {false, " Example BBS (1:234/5)", 6, 12,
       " Example BBS (1:234/5)                                                 50.00%"},
      // 70 characters still leave the "%" in column 77.
      {false, text70, 1, 3, text70 + " 33.33%"},
      // 72 characters: the field is 4 wide, the number is 5, and it follows the text directly.
      {false, text72, 1, 8, text72 + "12.50%"},
      {false, " Solo (1:1/1)", 1, 1, " Solo (1:1/1)" + std::string(57, ' ') + "100.00%"},
      // The quotient is formed first: 23/160 lies just below 0.14375, so 14.37 and not 14.38.
      {false, " Q", 23, 160, " Q" + std::string(69, ' ') + "14.37%"},
      {true, "1:234/5.0", 6, 12, "  1:234/5.0             6 msg   50.00%"},
      {true, address22, 15, 30, "  " + address22 + "15 msg   50.00%"},
      {true, "1:1/1.0", 1, 1, "  1:1/1.0" + std::string(15, ' ') + "1 msg  100.00%"},
      {true, "2:5020/1.0", 12345, 12346, "  2:5020/1.0        12345 msg   99.99%"},
      {true, "2:5020/1.0", 1, 800, "  2:5020/1.0            1 msg    0.13%"},
  };
  for (const Case& c : cases) {
    // The two layouts have separate functions taking the same text, count and total; EntryLine,
    // used for whole reports, chooses by the state.
    std::string actual = c.Node ? NodeEntryLine(c.Text, c.Count, c.Total)
                                : OriginEntryLine(c.Text, c.Count, c.Total);
    EXPECT_EQ(actual, c.Expected) << Escaped(actual);
  }
  EXPECT_EQ(OriginEntryLine(text70, 1, 3).size(), 77u);
  EXPECT_EQ(OriginEntryLine(text72, 1, 8).size(), 78u);
  EXPECT_EQ(NodeEntryLine("1:234/5.0", 6, 12).size(), 38u);
}

// An origin line may hold any byte, and the layout must neither drop nor replace one. Only the
// text's own part is compared, since the padding and percentage after it are tested elsewhere.
TEST(ReportLayout, EntryLineKeepsEveryByteOfTheText) {
  std::string text = " \x1b[2J\x07\xB0\xFF\r (1:1/1)";
  Tally tally({{text, 1}});
  std::string line = EntryLine(tally.State, tally.Table[1]);
  EXPECT_EQ(line.substr(0, text.size()), text);
}

// The forms differ at the end: the file gets two empty lines after the closing rule and the screen
// one. In the node layout the screen also loses the blank after "in".
TEST(ReportLayout, SummaryInBothLayoutsAndForms) {
  struct Case {
    bool Node;
    ReportForm Form;
    std::string Expected;
  };
  std::vector<Case> cases = {
      {false, ReportForm::File,
       Lines({"", WideRule, " Found 2 unique origin lines in 749 msgs on 31 Dec 23:59:59", WideRule,
              "", ""})},
      {false, ReportForm::Screen,
       Lines({"", WideRule, " Found 2 unique origin lines in 749 msgs on 31 Dec 23:59:59", WideRule,
              ""})},
      {true, ReportForm::File,
       Lines({"", NarrowRule, "   Found 2 unique node numbers in ",
              "   749 msgs on 31 Dec 23:59:59", NarrowRule, "", ""})},
      {true, ReportForm::Screen,
       Lines({"", NarrowRule, "   Found 2 unique node numbers in", "   749 msgs on 31 Dec 23:59:59",
              NarrowRule, ""})},
  };
  for (const Case& c : cases) {
    Tally tally({{"a", 1}, {"b", 1}}, c.Node);
    tally.State.MsgCount = 749;
    std::string actual = ReportSummary(tally.State, c.Form, 2, "31 Dec 23:59:59");
    EXPECT_EQ(actual, c.Expected) << Escaped(actual);
  }
  // The count is not cut to 16 bits.
  Tally big({{"a", 1}});
  // One table entry is enough to ask for 70000, because the summary prints the number it is given
  // and not the size of the table. Cut to 16 bits, 70000 would appear as 4464.
  big.State.MsgCount = 100000;
  EXPECT_NE(ReportSummary(big.State, ReportForm::File, 70000, "T")
                .find(" Found 70000 unique origin lines in 100000 msgs on T"),
            std::string::npos);
}

// There is a pause after every 15th entry, and one more at the end if at least 8 entries have
// followed the last pause. With 22 entries only 7 follow the pause at 15, so there is no other;
// with 23 there is one after the last entry.
TEST(ReportLayout, PausesByNumberOfEntries) {
  struct Case {
    std::int32_t Entries;
    std::vector<std::int32_t> PausesAfter;
  };
  std::vector<Case> cases = {
      {1, {}},        {7, {}},        {8, {8}},           {14, {14}},
      {15, {15}},     {16, {15}},     {22, {15}},         {23, {15, 23}},
      {29, {15, 29}}, {30, {15, 30}}, {38, {15, 30, 38}}, {37, {15, 30}},
  };
  for (const Case& c : cases) {
    std::vector<std::int32_t> pauses;
    for (std::int32_t counter = 1; counter <= c.Entries; ++counter) {
      if (PausesAfterEntry(counter)) pauses.push_back(counter);
    }
    // The end is asked about separately, after the loop. At 15 or 30 entries only one of the two
    // functions may say yes, or the same number would stand in the list twice.
    if (PausesAfterLastEntry(c.Entries)) pauses.push_back(c.Entries);
    EXPECT_EQ(pauses, c.PausesAfter) << c.Entries << " entries";
  }
  EXPECT_EQ(PauseText(), "\r\nPress ENTER to Continue");
}

// The answer is compared whole and without trimming: a blank on either side or a second letter
// makes it an ordinary answer that goes on with the entries.
TEST(ReportLayout, OnlyQAloneAtAPauseSkipsToTheSummary) {
  for (const char* typed : {"q", "Q"}) EXPECT_TRUE(SkipsToSummary(typed)) << typed;
  for (const char* typed : {"", " q", "q ", "qq", "quit", "x", "\x1b"}) {
    EXPECT_FALSE(SkipsToSummary(typed)) << typed;
  }
}

TEST(ReportTimestamp, TwoDigitFieldsAndEnglishMonthNames) {
  struct Case {
    int Month, Day, Hour, Minute, Second;
    std::string Expected;
  };
  std::vector<Case> cases = {
      {3, 7, 9, 5, 3, "07 Mar 09:05:03"},      {1, 1, 0, 0, 0, "01 Jan 00:00:00"},
      {12, 31, 23, 59, 59, "31 Dec 23:59:59"}, {2, 29, 12, 0, 9, "29 Feb 12:00:09"},
      {4, 10, 10, 10, 10, "10 Apr 10:10:10"},  {5, 2, 1, 2, 3, "02 May 01:02:03"},
      {6, 2, 1, 2, 3, "02 Jun 01:02:03"},      {7, 2, 1, 2, 3, "02 Jul 01:02:03"},
      {8, 2, 1, 2, 3, "02 Aug 01:02:03"},      {9, 2, 1, 2, 3, "02 Sep 01:02:03"},
      {10, 2, 1, 2, 3, "02 Oct 01:02:03"},     {11, 2, 1, 2, 3, "02 Nov 01:02:03"},
  };
  for (const Case& c : cases) {
    ClockReading reading;
    reading.Year = 2026;
    reading.Month = c.Month;
    reading.Day = c.Day;
    reading.Hour = c.Hour;
    reading.Minute = c.Minute;
    reading.Second = c.Second;
    // Neither the hundredths nor the year appear in the text. With 99 hundredths the second must
    // still be cut and not rounded up, so 9:05:03.99 stays 09:05:03.
    reading.Hundredths = 99;
    EXPECT_EQ(FormatTimestamp(reading), c.Expected);
  }
  // This one takes no reading, so its text can't be known beforehand. Only the length is fixed: 6
  // for the day and month, a blank and 8 for the time.
  EXPECT_EQ(ReportTimestamp().size(), 15u);
}

}  // namespace
}  // namespace zantu
