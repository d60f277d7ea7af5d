// The tally through the built binary, once per sort option: which origins come out, in which
// order, with which member's text and count, and the sort's progress on the console.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "report/Report.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

struct Entry {
  std::string Text;  // as stored: a blank, then the origin text; or an address with /N
  int Count;
};

// In the order of the data file. Case variants and the two boards that agree in their first
// 19 characters decide which member's text survives; the 17 lines of one filler make the
// 25 lines that give the text sort its one dot.
std::vector<std::string> CollectedOrigins() {
  std::vector<std::string> fillers(17, "Filler (1:9/9)");
  std::vector<std::string> origins;
  origins.insert(origins.end(), fillers.begin(), fillers.begin() + 6);
  for (const char* origin : {"Alpha BBS (1:1/1)", "mu (1:5/5)", "Zeta (1:3/4)",
                             "Some Bulletin Board Two (1:2/4)", "Mu (1:5/5)"}) {
    origins.push_back(origin);
  }
  origins.insert(origins.end(), fillers.begin(), fillers.begin() + 6);
  for (const char* origin :
       {"alpha bbs (1:1/1)", "Some Bulletin Board One (1:2/3)", "MU (1:5/5)"}) {
    origins.push_back(origin);
  }
  origins.insert(origins.end(), fillers.begin(), fillers.begin() + 5);
  return origins;
}

void WriteSquishBase(const std::string& dataFile, const std::vector<std::string>& origins) {
  std::vector<SquishMessage> messages;
  for (const std::string& origin : origins) {
    SquishMessage message;
    message.Control = SquishControl(message.Origin);
    message.Body =
        SquishEchomailText({"Hello All!", "", "Some text."}, "* Origin: " + origin, message.Origin);
    messages.push_back(message);
  }
  WriteFileBytes(dataFile, SquishDataBytes(messages));
}

// The report's entry lines, in order and in one piece.
std::string EntryLines(const std::vector<Entry>& entries, int total, bool nodeLayout) {
  std::string block;
  for (const Entry& entry : entries) {
    block += (nodeLayout ? NodeEntryLine(entry.Text, entry.Count, total)
                         : OriginEntryLine(entry.Text, entry.Count, total)) +
             "\r\n";
  }
  return block;
}

struct SortCase {
  std::vector<std::string> Options;
  std::vector<Entry> Entries;
};

void ExpectTally(const SortCase& sortCase, bool nodeLayout) {
  TempDir base;
  std::vector<std::string> origins = CollectedOrigins();
  WriteSquishBase(base.Path("ECHO.SQD"), origins);
  std::vector<std::string> arguments = {"/P" + base.Path("echo"), "/$",
                                        "/F-" + base.Path("report.txt")};
  arguments.insert(arguments.end(), sortCase.Options.begin(), sortCase.Options.end());
  RunResult result = RunZantu(arguments);
  std::string what = ::testing::PrintToString(sortCase.Options);
  ASSERT_EQ(result.ExitCode, 0) << what << Escaped(result.Output) << result.Errors;

  std::string report = ReadFileBytes(base.Path("report.txt"));
  int total = int(origins.size());
  std::string entries = EntryLines(sortCase.Entries, total, nodeLayout);
  std::size_t at = report.find(entries);
  EXPECT_NE(at, std::string::npos) << what << "\n" << report;
  // Nothing but the header before the entries, and the summary after them.
  std::string header = "=\r\n\r\n";
  EXPECT_EQ(report.substr(0, at).rfind(header), at - header.size()) << what << "\n" << report;
  EXPECT_EQ(report.substr(at + entries.size(), 2), "\r\n") << what << "\n" << report;
  std::string found =
      nodeLayout ? "   Found " + std::to_string(sortCase.Entries.size()) +
                       " unique node numbers in \r\n   " + std::to_string(total) + " msgs on "
                 : " Found " + std::to_string(sortCase.Entries.size()) +
                       " unique origin lines in " + std::to_string(total) + " msgs on ";
  EXPECT_NE(report.find(found), std::string::npos) << what << "\n" << report;
  // 25 lines give the text sort one dot; the activity sort of 5 or 6 entries gives none.
  EXPECT_NE(result.Output.find("Sorting, please wait.\nWriting "), std::string::npos)
      << what << Escaped(result.Output);
}

TEST(TallyEndToEnd, EverySortOptionOnASquishBase) {
  std::vector<SortCase> cases = {
      {{"/So+"},
       {{" Alpha BBS (1:1/1)", 2},
        {" Filler (1:9/9)", 17},
        {" mu (1:5/5)", 3},
        {" Some Bulletin Board One (1:2/3)", 2},
        {" Zeta (1:3/4)", 1}}},
      {{"/So-"},
       {{" Zeta (1:3/4)", 1},
        {" Some Bulletin Board Two (1:2/4)", 2},
        {" MU (1:5/5)", 3},
        {" Filler (1:9/9)", 17},
        {" alpha bbs (1:1/1)", 2}}},
      {{"/Sa+"},
       {{" Zeta (1:3/4)", 1},
        {" Alpha BBS (1:1/1)", 2},
        {" Some Bulletin Board One (1:2/3)", 2},
        {" mu (1:5/5)", 3},
        {" Filler (1:9/9)", 17}}},
      {{"/Sa-"},
       {{" Filler (1:9/9)", 17},
        {" MU (1:5/5)", 3},
        {" alpha bbs (1:1/1)", 2},
        {" Some Bulletin Board Two (1:2/4)", 2},
        {" Zeta (1:3/4)", 1}}},
      // Without /S the order is that of /So+.
      {{},
       {{" Alpha BBS (1:1/1)", 2},
        {" Filler (1:9/9)", 17},
        {" mu (1:5/5)", 3},
        {" Some Bulletin Board One (1:2/3)", 2},
        {" Zeta (1:3/4)", 1}}},
  };
  for (const SortCase& sortCase : cases) ExpectTally(sortCase, false);
}

TEST(TallyEndToEnd, NodeNumbersWithEverySortOption) {
  std::vector<SortCase> cases = {
      {{"/N", "/So+"},
       {{"1:1/1.0", 2},
        {"1:2/3.0", 1},
        {"1:2/4.0", 1},
        {"1:3/4.0", 1},
        {"1:5/5.0", 3},
        {"1:9/9.0", 17}}},
      {{"/N", "/So-"},
       {{"1:9/9.0", 17},
        {"1:5/5.0", 3},
        {"1:3/4.0", 1},
        {"1:2/4.0", 1},
        {"1:2/3.0", 1},
        {"1:1/1.0", 2}}},
      {{"/N", "/Sa+"},
       {{"1:2/3.0", 1},
        {"1:2/4.0", 1},
        {"1:3/4.0", 1},
        {"1:1/1.0", 2},
        {"1:5/5.0", 3},
        {"1:9/9.0", 17}}},
      {{"/N", "/Sa-"},
       {{"1:9/9.0", 17},
        {"1:5/5.0", 3},
        {"1:1/1.0", 2},
        {"1:2/3.0", 1},
        {"1:2/4.0", 1},
        {"1:3/4.0", 1}}},
  };
  for (const SortCase& sortCase : cases) ExpectTally(sortCase, true);
}

TEST(TallyEndToEnd, FidoAreaByActivityDescending) {
  TempDir base;
  std::vector<FidoMessage> messages;
  for (const char* origin : {"Gamma (1:3/3)", "Alpha (1:1/1)", "Beta (1:2/2)", "Gamma (1:3/3)",
                             "Alpha (1:1/1)", "Gamma (1:3/3)", "Alpha (1:1/1)"}) {
    FidoMessage message;
    message.Body = EchomailText({"Hello."}, std::string("* Origin: ") + origin);
    messages.push_back(message);
  }
  WriteFidoArea(base.Path("echo"), messages);
  RunResult result = RunZantu({"/P" + base.Path("echo"), "/Sa-", "/F-" + base.Path("report.txt")});
  ASSERT_EQ(result.ExitCode, 0) << Escaped(result.Output) << result.Errors;
  std::string report = ReadFileBytes(base.Path("report.txt"));
  EXPECT_NE(report.find(EntryLines(
                {{" Alpha (1:1/1)", 3}, {" Gamma (1:3/3)", 3}, {" Beta (1:2/2)", 1}}, 7, false)),
            std::string::npos)
      << report;
  EXPECT_NE(result.Output.find("Sorting, please wait\nWriting "), std::string::npos)
      << Escaped(result.Output);
}

}  // namespace
}  // namespace zantu::testing
