// The fast Squish scan against the stream's plain rule (SquishRuleOrigins): the same origins,
// in the same order, for fixtures, real bases and random streams, however the stream is cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ScanTestSupport.h"
#include "fixtures/Fixtures.h"
#include "fixtures/SampleBase.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

using namespace std::string_literals;

// What a scan leaves for the tally: each entry's text and count, in order, and the number of
// its latest origin (which orders the entries for a descending tally; the scans below are
// made for one, the only kind that records it).
std::vector<std::string> Collection(const RunState& state) {
  std::vector<std::string> entries = CollectedOrigins(state);
  for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
    // Entries are numbered from 1, so the loop includes OriginCount. These strings make the list
    // longer than the number of entries, which matters to the size checks below.
    entries.push_back("latest of entry " + std::to_string(number) + ": " +
                      std::to_string(state.LastCollected[number]));
  }
  return entries;
}

std::vector<std::string> ReferenceOrigins(const std::string& stream, bool nodeNumbersOnly) {
  TableState table;
  table.State.NodeNumbersOnly = nodeNumbersOnly;
  table.State.Descending = true;
  CollectSquishRule(table.State, stream);
  return Collection(table.State);
}

// The fast scan over the stream cut at the given positions (ascending).
std::vector<std::string> FastOrigins(const std::string& stream, bool nodeNumbersOnly,
                                     const std::vector<std::size_t>& cuts = {}) {
  TableState table;
  table.State.NodeNumbersOnly = nodeNumbersOnly;
  table.State.Descending = true;
  ScanSquishPieces(table.State, stream, cuts);
  return Collection(table.State);
}

// The run's scan of the stream in parts of partSize bytes on threads threads, read in pieces of
// pieceSize bytes (0: the program's own).
std::vector<std::string> PartsOrigins(const std::string& stream, bool nodeNumbersOnly,
                                      std::uint64_t partSize, unsigned threads,
                                      std::size_t pieceSize = 0) {
  TableState table;
  table.State.NodeNumbersOnly = nodeNumbersOnly;
  table.State.Descending = true;
  ScanSquishParts(table.State, stream, partSize, threads, pieceSize);
  return Collection(table.State);
}

// Gives the cuts for equal pieces with a shorter last one: size 10 and pieceSize 4 give 4 and 8.
// Size 8 gives only 4, because the end itself is no cut. A pieceSize as large as the stream gives
// no cuts. It must be at least 1, since 0 would never end the loop on a stream with bytes.
std::vector<std::size_t> EveryPieceOf(std::size_t size, std::size_t pieceSize) {
  std::vector<std::size_t> cuts;
  for (std::size_t at = pieceSize; at < size; at += pieceSize) cuts.push_back(at);
  return cuts;
}

// The fast scan matches the reference whole, in pieces of the given sizes, and with both
// settings of /N.
void ExpectSameAsReference(const std::string& stream, const std::string& name,
                           const std::vector<std::size_t>& pieceSizes) {
  for (bool nodes : {false, true}) {
    std::vector<std::string> expected = ReferenceOrigins(stream, nodes);
    EXPECT_EQ(FastOrigins(stream, nodes), expected) << name << (nodes ? " /N" : "");
    for (std::size_t pieceSize : pieceSizes) {
      EXPECT_EQ(FastOrigins(stream, nodes, EveryPieceOf(stream.size(), pieceSize)), expected)
          << name << (nodes ? " /N" : "") << " in pieces of " << pieceSize;
      // The sizes serve twice: as pieces handed to one scan in turn, and as parts shared by two
      // threads. Entry order and latest numbers must come out as if nothing had been split.
      EXPECT_EQ(PartsOrigins(stream, nodes, pieceSize, 2), expected)
          << name << (nodes ? " /N" : "") << " in parts of " << pieceSize;
    }
  }
}

TEST(FastSquishScan, LineStartsAndMarkersAtEveryCut) {
  const std::string longText(300, 'x');
  // The s suffix keeps the NUL bytes in a case. A plain literal turned into a std::string would
  // end at its first NUL, and the case would silently test less.
  const std::string cases[] = {
      "* Origin: At the very start\r",
      " * Origin: One blank at the very start\r",
      "  * Origin: Two blanks\r",
      "\0\0 \0* Origin: Blank between NULs\r"s,
      " \0 * Origin: Two blanks with a NUL between\r"s,
      "\x8D\t\x01* Origin: After dropped bytes only\r",
      "text\r\0\0\0# Origin: Hash after NULs\r\n"s,
      "x* Origin: Not at a line start\r",
      "x\x8D* Origin: Dropped bytes after text\r",
      "**** Origin: Stars\r* * Origin: Star blank star\r",
      "# Origin: * Origin: Both markers\r",
      "#* Origin: Hash then star\r# # Origin: Hash blank hash\r",
      "*\x8D Ori\x00gin: \x01Interrupted marker\r"s,
      "* Origin:\r* Origin:X\r* Origin: \r",
      "* Origin: " + longText + "\r* Origin: After a long one\r",
      " * Origin: " + longText + longText + "\n# Origin: After a longer one\n",
      "*" + longText + "\r*" + std::string(1000, '\0') + "\r* Origin: Z\r",
      "* Origin: No line end at the end",
      "\r\r\n\n\r* Origin: Empty lines before\r",
      "SEEN-BY: 5020/1 *\r PATH: #1\r * Origin: Last (2:5020/1.7)\r",
  };
  for (const std::string& stream : cases) {
    for (bool nodes : {false, true}) {
      std::vector<std::string> expected = ReferenceOrigins(stream, nodes);
      EXPECT_EQ(FastOrigins(stream, nodes), expected) << Escaped(stream);
      // Cuts at 0 and at stream.size() leave one side empty, so a piece without bytes must change
      // nothing either.
      for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        EXPECT_EQ(FastOrigins(stream, nodes, {cut}), expected)
            << Escaped(stream) << " cut at " << cut;
      }
      EXPECT_EQ(FastOrigins(stream, nodes, EveryPieceOf(stream.size(), 1)), expected)
          << Escaped(stream) << " byte by byte";
    }
  }
}

// A part owns the lines that begin in it, the last one read on into the next part however many
// pieces on: a part boundary at every position of each case, scanned by one thread and by
// several, read in pieces of the program's size and in pieces of a few bytes.
TEST(FastSquishScan, PartBoundaryAtEveryPosition) {
  const std::string longText(300, 'x');
  const std::string cases[] = {
      "* Origin: A\r* Origin: B\r\r\n* Origin: A\r",
      " * Origin: One blank\r  * Origin: Two blanks\r\0 \0* Origin: NULs\r"s,
      "x* Origin: Not at a line start\r* Origin: At one\n",
      "# Origin: * Origin: Both markers\r# Origin: * Origin: Both markers\r",
      "*\x8D Ori\x00gin: \x01Interrupted marker\r\r"s,
      "* Origin: " + longText + "\r* Origin: After a long one\r* Origin: " + longText + "\r",
      "*" + longText + "\r*" + std::string(600, '\0') + "\r* Origin: Z\r",
      "* Origin: Far" + std::string(100, '\0') + "\r* Origin: Next\r",
      "* Origin: No line end at the end",
      "\r\r\n\n\r* Origin: Empty lines before\r \r * Origin: Z\r",
      "SEEN-BY: 5020/1 *\r PATH: #1\r * Origin: Last (2:5020/1.7)\r* Origin: Z",
  };
  for (const std::string& stream : cases) {
    for (bool nodes : {false, true}) {
      std::vector<std::string> expected = ReferenceOrigins(stream, nodes);
      for (std::size_t partSize = 1; partSize <= stream.size(); ++partSize) {
        unsigned threads = 1 + partSize % 3;
        for (std::size_t pieceSize : {std::size_t(0), 1 + partSize % 7}) {
          ASSERT_EQ(PartsOrigins(stream, nodes, partSize, threads, pieceSize), expected)
              << Escaped(stream) << " in parts of " << partSize << " on " << threads
              << " threads, pieces of " << pieceSize;
        }
      }
    }
  }
}

TEST(FastSquishScan, MarkerCharactersAtEveryPlaceOfTheSearchBlocks) {
  // The search looks at 64 bytes at a time and then at the tail: a candidate at each offset,
  // preceded by text, by dropped bytes or by a blank.
  for (std::size_t offset = 0; offset < 200; ++offset) {
    for (const std::string& filler : {"a"s, "\0"s, "\xE0"s}) {
      std::string stream;
      while (stream.size() + 1 < offset) stream += filler;
      if (offset > 0) stream += offset % 3 == 0 ? " " : "\r";
      stream += "* Origin: Offset " + std::to_string(offset) + "\r#\r";
      // Ends the stream in a lone star that never becomes a marker, 0 to 69 filler bytes after the
      // last line end, so the tail of the search has a candidate too.
      stream += std::string(offset % 70, filler[0]) + "*";
      ExpectSameAsReference(stream, "offset " + std::to_string(offset), {64, 61});
    }
  }
}

TEST(FastSquishScan, LookBackAndLongLinesAcrossPieces) {
  // Longer than the pieces of 1000, 4096, and 65536 bytes used below, so the blank or text that
  // decides about a marker can lie in a much earlier piece than the marker.
  const std::string dropped(70000, '\0');
  const std::string stream =
      "start\r" + dropped + " " + dropped + "* Origin: Far after its blank\r" + "x" + dropped +
      "* Origin: Far after text\r" + dropped + " " + dropped + " " +
      "* Origin: Two blanks far apart\r" + "* Origin: " + std::string(100000, 'L') + dropped +
      "\r* Origin: After\r";
  // Of the five marker lines, the one behind a single blank and the two right after a line end
  // count. Text or a second blank in front rules a marker out, however many dropped bytes lie
  // between.
  ASSERT_EQ(ReferenceOrigins(stream, false).size(), 6u);  // three origins, each latest number
  ExpectSameAsReference(stream, "far apart", {4096, 65536, 262144, 1000, 99999});
}

// Bytes drawn so that markers, blanks, line ends and dropped bytes meet often.
std::string RandomStream(std::mt19937& random) {
  static const std::vector<std::string> pieces = {
      "* Origin: ", "# Origin: ",  " * Origin: ", "Origin: ", "*",    "#",
      " ",          "  ",          "\r",          "\n",       "\r\n", "\0"s,
      "\t",         "\x8D",        "\xFF",        "\x7F",     "\x1A", "\x01",
      "Node",       " (2:5020/1)", "x",           "Origin",   ":",    "\xA0\xE0\xAF"};
  // The generator yields the same numbers everywhere, but how a distribution uses them is up to
  // the library, and so is the order in which the compiler evaluates the two random() arguments
  // below. A seed therefore repeats a failing round only with the same toolchain.
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  std::uniform_int_distribution<int> length(0, 400);
  std::string stream;
  int count = length(random);
  for (int k = 0; k < count; ++k) {
    if (random() % 50 == 0) {
      stream += std::string(random() % 300, random() % 2 == 0 ? 'y' : '\0');
    } else {
      stream += pieces[pick(random)];
    }
  }
  return stream;
}

TEST(FastSquishScan, RandomStreamsInRandomPieces) {
  std::mt19937 random(20240607);
  for (int round = 0; round < 3000; ++round) {
    std::string stream = RandomStream(random);
    std::vector<std::size_t> cuts;
    // Up to five cuts. They may repeat or fall on 0 or the end, which makes empty pieces; an empty
    // stream gets none. They are drawn in no order, hence the sort before FastOrigins takes them.
    for (std::size_t k = random() % 6; k > 0 && !stream.empty(); --k) {
      cuts.push_back(random() % (stream.size() + 1));
    }
    std::sort(cuts.begin(), cuts.end());
    bool nodes = round % 2 == 1;
    std::vector<std::string> expected = ReferenceOrigins(stream, nodes);
    ASSERT_EQ(FastOrigins(stream, nodes, cuts), expected)
        << "round " << round << ": " << Escaped(stream);
    std::size_t partSize = 1 + random() % 64;
    ASSERT_EQ(PartsOrigins(stream, nodes, partSize, 2), expected)
        << "round " << round << " in parts of " << partSize << ": " << Escaped(stream);
  }
}

SquishMessage Tossed(const std::string& originLine, std::uint16_t node) {
  SquishMessage message;
  message.Origin.Node = node;
  message.Control = SquishControl(message.Origin);
  // The quoted line has the marker after other text, so each body holds a candidate that must not
  // count besides the origin line it is given.
  message.Body =
      SquishEchomailText({"Hello All!", "", "QQ> * Origin: Quoted"}, originLine, message.Origin);
  return message;
}

TEST(FastSquishScan, DataFilesAndTheSampleBase) {
  std::vector<SquishMessage> messages;
  for (std::uint16_t k = 0; k < 400; ++k) {
    // The first test that fits wins: 77 divides by both 7 and 11 and gets the indented line. With
    // k in the address the Station lines stay distinct although they share nine names, while the
    // line with both markers repeats.
    std::string origin = k % 7 == 0    ? " * Origin: Indented (2:5020/" + std::to_string(k) + ")"
                         : k % 11 == 0 ? "# Origin: * Origin: Both (2:5020/1)"
                         : k % 13 == 0 ? ""
                                       : "* Origin: Station " + std::to_string(k % 9) +
                                             " (2:5020/" + std::to_string(k) + ")";
    messages.push_back(Tossed(origin, k));
    // The periods 5, 3 and 17 share no factor with each other or with 7, 11 and 13 above, so over
    // 400 messages these settings meet the kinds of origin line in changing combinations.
    messages.back().Slack = k % 5 == 0 ? 300 : 0;
    messages.back().ControlNul = k % 3 != 0;
    messages.back().Deleted = k % 17 == 0;
  }
  std::string tossed = SquishDataBytes(messages);
  // Guards the comparison: if the builder or the reference gave no origins, two empty lists would
  // agree and prove nothing. The size includes the latest-origin strings.
  ASSERT_GT(ReferenceOrigins(tossed, false).size(), 300u);
  ExpectSameAsReference(tossed, "tossed", {4096, 65536, 777});
  ExpectSameAsReference(SquishDataBytes(SampleSquishArea()), "sample base", {4096, 100});
}

TEST(FastSquishScan, TheRealPublicBase) {
  const std::string path = CorpusPath("squish-ru.linux.chainik/ru.linux.chainik.sqd");
  ZANTU_SKIP_WITHOUT_CORPUS(path);
  std::string bytes = ReadFileBytes(path);
  ASSERT_GT(ReferenceOrigins(bytes, false).size(), 1000u);
  ExpectSameAsReference(bytes, "public base", {262144, 4096, 4099});
}

}  // namespace
}  // namespace zantu::testing
