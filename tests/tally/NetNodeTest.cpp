/*
 * Turns stored origin texts into node addresses and checks the results, first through tables of
 * worked examples, then against a slow, literal version of the same rules. ExpectAddresses feeds
 * each stored text to NetNodeAddress, while the ExtractNetNodes tests fill a run's table, rewrite
 * it in place and read the rows back. LiteralAddress is a separate implementation that deletes one
 * piece of text at a time, so the random test compares two independent ways to the same answer.
 * The memory test runs in a child process, because running out of memory ends the process.
 */
#include <gtest/gtest.h>

#include "platform/system/System.h"
#include "support/MemoryLimit.h"
#include "support/TestSupport.h"
#include "tally/Tally.h"
#include "tally/TallyTesting.h"
#include "text/Text.h"

namespace zantu::testing {
namespace {

struct AddressCase {
  std::string Stored;  // as the scan stored it, blank included
  std::string Expected;
};

void ExpectAddresses(const std::vector<AddressCase>& cases) {
  for (const AddressCase& row : cases) {
    // Escaped makes unprintable bytes and blanks of the stored text readable in the failure
    // message, which would otherwise show only the two addresses.
    EXPECT_EQ(std::string(NetNodeAddress(row.Stored).View()), row.Expected) << Escaped(row.Stored);
  }
}

// The text behind the last "(" counts first, then what follows the last blank in it. " A/B Board"
// has a "/" but no "(", so the blanks leave "Board", which gains "0:" and ".0". A blank just
// before the end leaves nothing, hence "0:.0".
TEST(NetNodeAddress, WorkedExamples) {
  ExpectAddresses({
      {" Some BBS (1:234/56)", "1:234/56.0"},
      {" Some BBS (2:345/67.8)", "2:345/67.8"},
      {" Some BBS (234/56)", "0:234/56.0"},
      {" Some BBS (1:234/56@fidonet)", "1:234/56.0"},
      {" Some BBS (1:234/56.7@fidonet)", "1:234/56.7"},
      {" Some BBS 1:234/56", "1:234/56.0"},
      {" The (Best) BBS (1:234/56)", "1:234/56.0"},
      {" Some BBS", "0:[UnKnown].0"},
      {" A/B Board", "0:Board.0"},
      {" Some BBS (1:234/56) Region 12", "0:12.0"},
      {" Some BBS (1:234/56) ", "0:.0"},
      {" Some BBS ( 1:234/56 )", "0:.0"},
      {" Some BBS (@1:234/56)", "@1:234/56.0"},
  });
}

// The "/" is looked for in the whole text, before anything is cut. " (" has none and becomes the
// placeholder, while " Only ( and / here" passes that check and ends as "here", although the "/"
// itself is cut away.
TEST(NetNodeAddress, PlaceholderAndCompleteAddresses) {
  ExpectAddresses({
      {" 2:5020/1.5", "2:5020/1.5"},  // complete: unchanged
      {"2:5020/1.5", "2:5020/1.5"},
      {" [UnKnown]", "0:[UnKnown].0"},
      {"", "0:[UnKnown].0"},
      {" ", "0:[UnKnown].0"},
      {" Node (1:2/3) no slash after", "0:after.0"},
      {" (", "0:[UnKnown].0"},
      {" Only ( and / here", "0:here.0"},
      {" X (1:2/3)(4:5/6)", "4:5/6.0"},
      {" X (1:2/3)junk)", "1:2/3.0"},
      {" X (1:2/3@a@b)", "1:2/3.0"},
      {" X (@1:2/3@fidonet)", "@1:2/3@fidonet.0"},  // a leading "@" keeps all after it
      {" X/ (@)", "0:@.0"},
      {" X (1:2/3.4.5)", "1:2/3.4.5"},
      {" X (:2/3)", ":2/3.0"},
  });
}

TEST(NetNodeAddress, CutsToEightyCharacters) {
  std::string digits75(75, '5');
  std::string digits74(74, '3');
  ExpectAddresses({
      // 79 characters without ":": "0:" in front pushes out the last one, no ".0" fits.
      {" 234/" + digits75, "0:234/" + digits75.substr(1)},
      // 79 characters with ":" but no ".": only the "." fits.
      {" 1:2/" + digits75, "1:2/" + digits75 + "."},
      // 78 characters: ".0" fits exactly.
      {" 1:2/" + digits74, "1:2/" + digits74 + ".0"},
      // 80 characters (no blank in front): nothing fits.
      {"1:2/" + std::string(76, '7'), "1:2/" + std::string(76, '7')},
      {"2/" + std::string(78, '7'), "0:2/" + std::string(76, '7')},
  });
  // The cases above pin exact texts; this loop states the bound itself. "2/" with 75 digits has 77
  // characters, "0:" makes it 79, and only the "." still fits, which gives 80.
  for (const std::string& stored : {" 234/" + digits75, " 1:2/" + digits75, "2/" + digits75}) {
    EXPECT_LE(NetNodeAddress(stored).Length, 80u);
  }
}

// Equal addresses stay separate entries here, each with its own count, even a negative one.
// Joining them is left to the merge, which runs after the sort.
TEST(ExtractNetNodes, RewritesEveryEntryInPlaceAndKeepsCounts) {
  TallyState run;
  AddRows(run.State, {{" Alpha (1:2/3)", 1},
                      {" alpha (1:2/3)", 4},
                      {" Beta (2:3/4.5@fidonet)", 1},
                      {" Alpha (1:2/3)", 7},
                      {" No address", 1},
                      {" Other text", -2},
                      {"", 1}});
  ExtractNetNodes(run.State);
  EXPECT_EQ(RowsOf(run.State), (std::vector<Row>{{"1:2/3.0", 1},
                                                 {"1:2/3.0", 4},
                                                 {"2:3/4.5", 1},
                                                 {"1:2/3.0", 7},
                                                 {"0:[UnKnown].0", 1},
                                                 {"0:[UnKnown].0", -2},
                                                 {"0:[UnKnown].0", 1}}));
}

TEST(ExtractNetNodes, IgnoresStaleBytesBehindAText) {
  TallyState run;
  AddRows(run.State, {{" A (1:2/3) tail", 1}, {" A (1:2/3)", 1}, {" A (1:2/3)", 1}});
  // The second entry held a longer text before: its old bytes must not count.
  run.State.OriginTable[2].Text.Store(" A (1:2/3) tail");
  // " A (1:2/3)" is 10 characters long. Reading past Length would find the old " tail" and give
  // "0:tail.0", as the first entry rightly does.
  run.State.OriginTable[2].Text.Length = 10;
  ExtractNetNodes(run.State);
  EXPECT_EQ(RowsOf(run.State), (std::vector<Row>{{"0:tail.0", 1}, {"1:2/3.0", 1}, {"1:2/3.0", 1}}));
}

TEST(ExtractNetNodes, NeedsNoMemory) {
  ChildResult child = RunInChild([&] {
    TallyState run;
    AddOrigins(run.State, {"A (1:2/3)", "B (1:2/4)", "A (1:2/3)"});
    // The table is filled before the limit is set, so only what ExtractNetNodes itself asks for
    // counts against it.
    LimitMemory(0);
    ExtractNetNodes(run.State);
    UnlimitMemory();
  });
  EXPECT_FALSE(child.Stopped) << child.Output;
}

// The rules word for word, one deletion at a time, as text operations.
std::string LiteralAddress(std::string_view storedText) {
  constexpr auto None = std::string::npos;
  std::string text(storedText.substr(0, OriginTextCapacity));
  if (text.find('/') == None) text = "[UnKnown]";
  // Each pass deletes through the first "(" left, so the text behind the last one remains. This
  // must precede the search for ")", or the ")" of an earlier pair would cut off the address: "
  // The (Best) BBS (1:234/56)" would end at "Best".
  for (std::size_t at = text.find('('); at != None; at = text.find('(')) text.erase(0, at + 1);
  for (std::size_t at = text.find(' '); at != None; at = text.find(' ')) text.erase(0, at + 1);
  if (std::size_t at = text.find(')'); at != None) text.erase(at);
  // An "@" that leads stays.
  for (std::size_t at = text.find('@'); at != None && at >= 1; at = text.find('@')) text.erase(at);
  // The zone goes in before the point, and each step cuts to the capacity. A text of 79 characters
  // without ":" grows to 81, loses its last character, and has no room left for ".0".
  if (text.find(':') == None) text = ("0:" + text).substr(0, OriginTextCapacity);
  if (text.find('.') == None) text = (text + ".0").substr(0, OriginTextCapacity);
  return text;
}

TEST(NetNodeAddress, AgreesWithTheRulesTakenLiterallyOnRandomTexts) {
  // Texts of the characters the rules look at, among others, of every length up to 80.
  const std::string alphabet = "(() @@::..//1234abc ";
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of such a generator repeat after short cycles, so only the high ones are used.
    // The fixed seed gives the same texts in each run.
    return seed >> 33;
  };
  for (int round = 0; round < 200000; ++round) {
    std::string text(next() % 81, ' ');
    for (char& c : text) c = alphabet[next() % alphabet.size()];
    ASSERT_EQ(std::string(NetNodeAddress(text).View()), LiteralAddress(text)) << Escaped(text);
  }
}

}  // namespace
}  // namespace zantu::testing
