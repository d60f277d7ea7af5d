// The Squish stream rules on bytes in memory: what is taken, dropped, cut and stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScanTestSupport.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

using namespace std::string_literals;

// Each call scans into a fresh table, so no count or text carries over from one case to the next.
// The result has one text per origin collected: the "every origin line counts" case gets the same
// text back twice.
std::vector<std::string> ScanStream(const std::string& bytes, bool nodeNumbersOnly = false) {
  TableState table;
  table.State.NodeNumbersOnly = nodeNumbersOnly;
  CollectSquishRule(table.State, bytes);
  return CollectedOrigins(table.State);
}

// Bytes is a std::string because some cases hold NULs. Expected lists the texts in the order their
// lines end in the stream, and an empty list means that no line may be taken.
struct StreamCase {
  const char* Name;
  std::string Bytes;
  std::vector<std::string> Expected;
};

TEST(SquishStream, OriginLinesAndTheirText) {
  // The cut to 79 is made while the marker is still on the line. "* Origin: " takes 10 of them, so
  // 69 of the 100 x remain, or 68 when a leading blank takes one more.
  const std::string longText(100, 'x');
  // Literals with an embedded NUL need the s suffix, because a string built from a plain char
  // pointer would end at the first NUL. The split before BBS keeps its two B's from being read as
  // more hex digits of the \x7F escape.
  const StreamCase cases[] = {
      {"plain", "* Origin: Somewhere (2:5020/1)\r", {" Somewhere (2:5020/1)"}},
      {"hash marker", "# Origin: Somewhere\r", {" Somewhere"}},
      {"line feed ends a line", "* Origin: A\n* Origin: B\n", {" A", " B"}},
      {"CR LF gives an empty line too", "* Origin: A\r\n\r\n", {" A"}},
      {"one leading blank", " * Origin: A\r", {" A"}},
      {"two leading blanks", "  * Origin: A\r", {}},
      {"blanks after the marker stay", "* Origin:   Somewhere\r", {"   Somewhere"}},
      {"nothing after the marker", "* Origin: \r", {" "}},
      {"no blank after the colon", "* Origin:\r* Origin:X\r", {}},
      {"other capitals", "* ORIGIN: A\r* origin: A\r", {}},
      {"no blank after the asterisk", "*Origin: A\r", {}},
      {"quoted", " MI> * Origin: A\r> * Origin: B\r", {}},
      {"both markers", "# Origin: * Origin: Somewhere\r", {" * Origin: Somewhere", " Somewhere"}},
      {"star then hash is one", "* Origin: # Origin: X\r", {" # Origin: X"}},
      {"final line without line end", "* Origin: A\r* Origin: B", {" A"}},
      {"tab before the marker is dropped", "\t* Origin: A\r", {" A"}},
      {"soft carriage return is dropped", "\x8D* Origin: A\r", {" A"}},
      {"NULs inside the marker", "* Ori\0\0gin: A\r"s, {" A"}},
      {"Ctrl-Z means nothing", "\x1A* Origin: A\r\x1A* Origin: B\r", {" A", " B"}},
      {"kludge byte dropped", "\x01* Origin: A\r", {" A"}},
      {"8-bit and DEL dropped",
       "* Origin: Caf\x82 \x7F"
       "BBS\r",
       {" Caf BBS"}},
      {"dropped byte then blank", "\0 * Origin: A\r"s, {" A"}},
      {"dropped bytes between two blanks", " \x8D * Origin: A\r", {}},
      {"every origin line counts",
       "Hello\r\r--- GoldED\r * Origin: A (1:2/3)\rSEEN-BY: 2/3\r\x01PATH: 2/3\r"
       "* Origin: A (1:2/3)\r",
       {" A (1:2/3)", " A (1:2/3)"}},
      {"long line cut to 79 before the marker goes",
       "* Origin: " + longText + "\r",
       {" " + std::string(69, 'x')}},
      {"the cut comes before the leading blank goes",
       " * Origin: " + longText + "\r",
       {" " + std::string(68, 'x')}},
  };
  for (const StreamCase& c : cases) {
    EXPECT_EQ(ScanStream(c.Bytes), c.Expected) << c.Name << ": " << Escaped(c.Bytes);
  }
}

TEST(SquishStream, NodeNumbersOnlyKeepsTheLongLineForTheEntryCut) {
  // The address at the end of a long origin line survives /N's cut, not the plain one.
  const std::string origin = std::string(60, 'a') + " (2:5020/1042.7)";
  const std::string stream = "* Origin: " + origin + "\r";
  EXPECT_EQ(ScanStream(stream, false), std::vector<std::string>{' ' + origin.substr(0, 69)});
  EXPECT_EQ(ScanStream(stream, true), std::vector<std::string>{" " + origin});
  const std::string longer = std::string(100, 'y');
  // This line of 110 is not cut to 79 under /N, but the entry still is cut: the blank and 79 y
  // make its 80 characters.
  EXPECT_EQ(ScanStream("* Origin: " + longer + "\r", true),
            std::vector<std::string>{' ' + longer.substr(0, 79)});
}

TEST(SquishStream, LineKeepsAtMost255CharactersAndGoesOn) {
  // Only the first 255 printable characters are kept; the line ends at its CR all the same.
  std::string huge = "* Origin: " + std::string(100000, 'z') + "\r* Origin: Next\r";
  // With /N the cut to 79 does not come first. Of the 255 characters kept, the marker takes 10 and
  // 245 z are left, which the entry then cuts to 79.
  std::vector<std::string> origins = ScanStream(huge, true);
  // The size must hold before the two elements are read, so this stops the test if it does not.
  ASSERT_EQ(origins.size(), 2u);
  EXPECT_EQ(origins[0], " " + std::string(79, 'z'));
  EXPECT_EQ(origins[1], " Next");
}

TEST(SquishStream, ZerosAnywhereChangeNothing) {
  const std::string stream = "Text\r * Origin: Split (2:5020/1)\rSEEN-BY: 5020/1\r";
  // The loop includes stream.size(), so the zeros also stand before the first byte and after the
  // last one, as well as inside the marker and on both sides of each line end.
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    // A zero-filled block tail, dropped wherever it stands.
    std::string spread = stream.substr(0, cut) + std::string(7, '\0') + stream.substr(cut);
    EXPECT_EQ(ScanStream(spread), std::vector<std::string>{" Split (2:5020/1)"})
        << "zeros at " << cut;
  }
}

TEST(SquishStream, ManyOriginsGrowTheTable) {
  std::string stream;
  // The numbers run from 0 to 1999 three times over, so the second and third rounds must find the
  // entries of the first and add none.
  for (int k = 0; k < 6000; ++k) stream += "* Origin: Node " + std::to_string(k % 2000) + "\r";
  TableState table;
  CollectSquishRule(table.State, stream);
  EXPECT_EQ(table.State.OriginsCollected, 6000);
  ASSERT_EQ(table.State.OriginCount, 2000);
  // Entries are numbered from 1 in order of first collection, so entry 1 holds Node 0 and entry
  // 2000 holds Node 1999.
  for (int k = 1; k <= 2000; ++k) {
    ASSERT_EQ(table.State.OriginTable[k].Text.View(), " Node " + std::to_string(k - 1));
    ASSERT_EQ(table.State.OriginTable[k].Count, 3);
  }
}

}  // namespace
}  // namespace zantu::testing
