// The Squish scan under /C: the set of each frame found piece by piece as the stream arrives,
// the bytes from 128 up kept, and the cuts counted in characters; checked against the byte by
// byte rule (SquishRuleOrigins), the stream cut into pieces of many sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/Fixtures.h"
#include "platform/system/CharacterTables.h"
#include "scan/Collect.h"
#include "scan/ScanTestSupport.h"
#include "scan/SquishFrames.h"
#include "scan/SquishStream.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

[[maybe_unused]] const bool TablesLoaded = LoadCharsetTables().empty();

using Entries = std::vector<std::pair<std::string, std::int32_t>>;

// A /C scan of bytes by scan (into the state), and the entries it leaves.
template <typename Scan>
Entries ScannedEntries(bool nodeNumbersOnly, Charset fallback, Scan scan) {
  TableState table;
  RunState& state = table.State;
  state.DecodeCharsets = true;
  state.DefaultCharset = fallback;
  state.NodeNumbersOnly = nodeNumbersOnly;
  scan(state);
  Entries entries;
  for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
    const OriginEntry& entry = state.OriginTable[number];
    entries.push_back({std::string(entry.Text.View()), entry.Count});
  }
  return entries;
}

// The entries the stream's plain rule gives: the reference.
Entries RuleEntries(std::string_view bytes, bool nodeNumbersOnly, Charset fallback) {
  return ScannedEntries(nodeNumbersOnly, fallback,
                        [&](RunState& state) { CollectSquishRule(state, bytes); });
}

Entries ScanInPieces(std::string_view bytes, std::size_t step, bool nodeNumbersOnly,
                     Charset fallback) {
  return ScannedEntries(nodeNumbersOnly, fallback, [&](RunState& state) {
    std::vector<std::size_t> cuts;
    for (std::size_t offset = step; offset < bytes.size(); offset += step) cuts.push_back(offset);
    ScanSquishPieces(state, bytes, cuts);
  });
}

// The run's scan in parts of partSize bytes on threads threads, read in pieces of pieceSize
// bytes (0: the program's own).
Entries ScanInParts(std::string_view bytes, std::uint64_t partSize, unsigned threads,
                    bool nodeNumbersOnly, Charset fallback, std::size_t pieceSize = 0) {
  return ScannedEntries(nodeNumbersOnly, fallback, [&](RunState& state) {
    ScanSquishParts(state, bytes, partSize, threads, pieceSize);
  });
}

const std::string Russian866 = "\x8f\xe0\xa8\xa2\xa5\xe2 \xac\xa8\xe0";
const std::string Russian1251 = "\xcf\xf0\xe8\xe2\xe5\xf2 \xec\xe8\xf0";

// A base whose frames use several sets, some naming none, one deleted, one with control
// information that has no NUL, slack after some, and soft line breaks (141) in the text.
std::string MixedBase() {
  std::vector<SquishMessage> messages;
  auto add = [&](std::string control, std::string origin, std::uint32_t slack = 0) {
    SquishMessage message;
    message.Control = std::move(control);
    message.Body = SquishEchomailText({"\x8d\xa2\xae\xa2\x8d\xa8", "Hello."}, origin);
    message.Slack = slack;
    messages.push_back(message);
    return &messages.back();
  };
  add(SquishControl({}, 1, "CP1251 2"), "* Origin: " + Russian1251 + " (2:5020/1)", 40);
  add("\x01MSGID: 2:5020/2 2", " * Origin: " + Russian866 + " (2:5020/1)");
  add(SquishControl({}, 3, "UTF-8 4"), "* Origin: Привет мир (2:5020/1)");
  add(SquishControl({}, 4, "IBMPC 2") +
          "\x01"
          "CODEPAGE: 866",
      "# Origin: " + Russian866 + " (2:5020/1)", 7)
      ->ControlNul = false;
  add(SquishControl({}, 5, "KOI8-R 2"),
      "* Origin: \xf0\xd2\xc9\xd7\xc5\xd4 \xcd\xc9\xd2 (2:5020/1)")
      ->Deleted = true;
  add(SquishControl({}, 6, "UTF-8 4"), "* Origin: Caf\xe9 \xd0\x9f" + std::string(120, 'x'));
  add(SquishControl({}, 7, "LATIN-1 2"), "* Origin: M\xe4rchenwald (2:240/1)");
  return SquishDataBytes(messages);
}

TEST(SquishCharsetScan, FramesFoundPieceByPieceAgreeWithTheRule) {
  std::string base = MixedBase();
  // The same base with its third frame's length spoilt, so that the fourth must be searched
  // for, and cut short in the middle of a frame's control information.
  std::string damaged = base;
  std::size_t third = 256;
  for (int frame = 0; frame < 2; ++frame) {
    std::uint32_t length = 0;
    for (int at = 0; at < 4; ++at) {
      length |= std::uint32_t(static_cast<unsigned char>(damaged[third + 12 + at])) << (8 * at);
    }
    third += 28 + length;
  }
  damaged[third + 12] = static_cast<char>(damaged[third + 12] + 9);
  std::string cut = base.substr(0, base.size() - 20);
  cut.resize(base.rfind("\x53\x44\xae\xaf") + 28 + 238 + 5);

  for (const std::string* bytes : {&base, &damaged, &cut}) {
    for (bool nodeNumbersOnly : {false, true}) {
      Entries rule = RuleEntries(*bytes, nodeNumbersOnly, Charset::Cp866);
      ASSERT_FALSE(rule.empty());
      for (std::size_t step : {std::size_t(1), std::size_t(3), std::size_t(29), std::size_t(267),
                               std::size_t(4096), bytes->size()}) {
        EXPECT_EQ(ScanInPieces(*bytes, step, nodeNumbersOnly, Charset::Cp866), rule)
            << "pieces of " << step << (nodeNumbersOnly ? " with /N" : "") << " of a base of "
            << bytes->size() << " bytes";
      }
    }
  }

  Entries whole = ScanInPieces(base, base.size(), false, Charset::Cp866);
  std::string x63(63, 'x');
  Entries expected = {
      {" Привет мир (2:5020/1)", 5},
      {" Caf\uFFFD П" + x63, 1},
      {" Märchenwald (2:240/1)", 1},
  };
  // Frames 1 to 5 all say the same in their own sets; the deleted frame still counts.
  EXPECT_EQ(whole, expected);
}

// Parts scanned apart find their frames from the middle of the stream; each part's origins
// before its first frame header take their sets once the frames before are followed, and a
// part that finds a header the frames from the start do not take (the damaged base) sends the
// stream to one scan from the start. A part boundary at every position.
TEST(SquishCharsetScan, PartsScannedApartAgreeWithTheRule) {
  std::string base = MixedBase();
  std::string damaged = base;
  damaged[256 + 12] = static_cast<char>(damaged[256 + 12] + 9);  // the first frame's length
  // A signature inside a message's text, and origin lines in control information.
  std::string inside = base;
  inside.insert(inside.find("Hello."), "SD\xae\xaf* Origin: Inside (1:1/1)\r");
  inside.insert(inside.find("\x01MSGID"), "\r* Origin: In the kludges (1:1/2)\r");
  for (const std::string* bytes : {&base, &damaged, &inside}) {
    for (bool nodeNumbersOnly : {false, true}) {
      Entries rule = RuleEntries(*bytes, nodeNumbersOnly, Charset::Cp866);
      ASSERT_FALSE(rule.empty());
      for (std::size_t partSize = 1; partSize <= bytes->size(); partSize += 1 + partSize / 64) {
        unsigned threads = 1 + partSize % 2;
        ASSERT_EQ(ScanInParts(*bytes, partSize, threads, nodeNumbersOnly, Charset::Cp866), rule)
            << "parts of " << partSize << " on " << threads << " threads"
            << (nodeNumbersOnly ? " with /N" : "") << " of a base of " << bytes->size() << " bytes";
      }
    }
  }
}

TEST(SquishCharsetScan, ByteOneHundredFortyOneIsALetterUnderC) {
  // Without /C a soft line break before the marker is dropped and the origin found; with /C
  // it is the letter "Н" and the line no origin line.
  std::string bytes = "\r\x8d* Origin: Node (1:1/1)\r* Origin: Other (1:1/2)\r";
  Entries decoded = ScanInPieces(bytes, bytes.size(), false, Charset::Cp866);
  EXPECT_EQ(decoded, (Entries{{" Other (1:1/2)", 1}}));
}

// A frame's set is read from its control information only when an origin needs it, which may
// be long after the bytes it was read from are gone: a frame of 600 KiB, its origin at its end,
// scanned in pieces smaller than the frame, and in parts that begin in its text.
TEST(SquishCharsetScan, ASetIsKeptUntilTheEndOfALongFrame) {
  std::vector<SquishMessage> messages(2);
  messages[0].Control = SquishControl({}, 1, "CP1251 2");
  messages[0].Body = SquishEchomailText(std::vector<std::string>(10000, std::string(60, 'x')),
                                        "* Origin: " + Russian1251 + " (2:5020/1)");
  messages[1].Control = SquishControl({}, 2, "CP866 2");
  messages[1].Body = SquishEchomailText({"Hello."}, "* Origin: " + Russian866 + " (2:5020/2)");
  std::string base = SquishDataBytes(messages);
  Entries expected = {{" Привет мир (2:5020/1)", 1}, {" Привет мир (2:5020/2)", 1}};
  ASSERT_EQ(RuleEntries(base, false, Charset::Cp437), expected);
  for (std::uint64_t partSize : {std::uint64_t(4096), std::uint64_t(100000)}) {
    EXPECT_EQ(ScanInParts(base, partSize, 2, false, Charset::Cp437), expected) << partSize;
  }
  EXPECT_EQ(ScanInPieces(base, 65536, false, Charset::Cp437), expected);
}

// Long runs of bytes that /C still drops (zeros, ^A, 127) before a marker, the blank in front of
// it among them: the look back over them agrees with the rule, in pieces and in parts.
TEST(SquishCharsetScan, LongRunsOfDroppedBytesBeforeAMarker) {
  const std::string zeros(70000, '\0');
  std::vector<SquishMessage> messages(3);
  messages[0].Control = SquishControl({}, 1, "CP866 2");
  messages[0].Body = SquishEchomailText(
      {"start"}, zeros + " " + zeros + "* Origin: " + Russian866 + " (2:5020/1)");
  messages[1].Control = SquishControl({}, 2, "CP1251 2");
  messages[1].Body =
      SquishEchomailText({'x' + std::string(40000, '\x01')},
                         std::string(30000, '\x7f') + "* Origin: " + Russian1251 + " (2:5020/2)");
  messages[2].Control = SquishControl({}, 3, "UTF-8 4");
  messages[2].Body =
      SquishEchomailText({"y"}, ' ' + std::string(17, '\0') + " * Origin: Привет мир (2:5020/3)");
  std::string base = SquishDataBytes(messages);
  for (bool nodeNumbersOnly : {false, true}) {
    Entries rule = RuleEntries(base, nodeNumbersOnly, Charset::Cp437);
    ASSERT_FALSE(rule.empty());
    for (std::size_t step :
         {std::size_t(1000), std::size_t(4096), std::size_t(65536), base.size()}) {
      EXPECT_EQ(ScanInPieces(base, step, nodeNumbersOnly, Charset::Cp437), rule) << step;
    }
    for (std::uint64_t partSize : {std::uint64_t(4096), std::uint64_t(50000)}) {
      EXPECT_EQ(ScanInParts(base, partSize, 2, nodeNumbersOnly, Charset::Cp437), rule) << partSize;
    }
  }
}

// Sets the message length in the header of frame number `frame` (0 the first) to its frame's
// length and moreThanTheFrame more.
void SetMessageLength(std::string& base, int frame, std::int64_t moreThanTheFrame) {
  auto longAt = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (int k = 0; k < 4; ++k) value |= std::uint32_t(std::uint8_t(base[at + k])) << (8 * k);
    return value;
  };
  std::size_t header = 256;
  for (int k = 0; k < frame; ++k) header += 28 + longAt(header + 12);
  auto length = static_cast<std::uint32_t>(longAt(header + 12) + moreThanTheFrame);
  for (int k = 0; k < 4; ++k) base[header + 16 + k] = static_cast<char>(length >> (8 * k));
}

// Three short frames of other sets than the /C default, the second one's origin line in a set
// of its own: small enough for a part boundary at every position, on one to three threads, in
// pieces of the program's size and of a few bytes.
std::string ThreeFrames() {
  std::vector<SquishMessage> messages(3);
  const char* sets[] = {"CP866 2", "CP1251 2", "CP1251 2"};
  const std::string origins[] = {Russian866 + " (2:5020/1)", Russian1251 + " (2:5020/2)",
                                 Russian1251 + " (2:5020/3)"};
  for (int k = 0; k < 3; ++k) {
    messages[k].Control = std::string(1, '\x01') + "CHRS: " + sets[k];
    messages[k].Body = "Hi\r * Origin: " + origins[k] + "\r";
  }
  return SquishDataBytes(messages);
}

TEST(SquishCharsetScan, APartBoundaryAtEveryPosition) {
  std::string base = ThreeFrames();
  std::string searched = base;  // the second header no frame's: the third is searched for
  SetMessageLength(searched, 1, 1);
  for (const std::string* bytes : {&base, &searched}) {
    for (bool nodeNumbersOnly : {false, true}) {
      Entries rule = RuleEntries(*bytes, nodeNumbersOnly, Charset::Cp437);
      ASSERT_EQ(rule.size(), 3u);
      for (std::size_t partSize = 1; partSize <= bytes->size(); ++partSize) {
        unsigned threads = 1 + partSize % 3;
        for (std::size_t pieceSize : {std::size_t(0), 1 + partSize % 29}) {
          ASSERT_EQ(
              ScanInParts(*bytes, partSize, threads, nodeNumbersOnly, Charset::Cp437, pieceSize),
              rule)
              << "parts of " << partSize << " on " << threads << " threads, pieces of " << pieceSize
              << (nodeNumbersOnly ? " with /N" : "") << " of a base of " << bytes->size()
              << " bytes";
        }
      }
    }
  }
}

// A frame header whose message is longer than its frame is no frame's: the set of the frame
// before holds on until the next signature's frame. Were it taken, its control information
// would name the set of the second origin.
TEST(SquishCharsetScan, AMessageLongerThanItsFrameIsNoFrame) {
  struct Case {
    const char* Name;
    std::int64_t MoreThanTheFrame;
    std::string Second;
  };
  const Case cases[] = {
      {"a message as long as its frame", 0, " Привет мир (2:5020/2)"},
      {"a message one byte longer than its frame", 1, " ╧ЁштхЄ ьшЁ (2:5020/2)"},
      {"a message far longer than its frame", 100000, " ╧ЁштхЄ ьшЁ (2:5020/2)"},
  };
  for (const Case& c : cases) {
    std::string base = ThreeFrames();
    SetMessageLength(base, 1, c.MoreThanTheFrame);
    Entries expected = {
        {" Привет мир (2:5020/1)", 1}, {c.Second, 1}, {" Привет мир (2:5020/3)", 1}};
    EXPECT_EQ(RuleEntries(base, false, Charset::Cp437), expected) << c.Name;
    for (std::size_t step : {std::size_t(1), std::size_t(300), base.size()}) {
      EXPECT_EQ(ScanInPieces(base, step, false, Charset::Cp437), expected)
          << c.Name << " in pieces of " << step;
    }
    EXPECT_EQ(ScanInParts(base, 400, 2, false, Charset::Cp437), expected) << c.Name;
  }
}

// The frames read a frame's set only when asked; its control information, looked at in a piece
// whose bytes are then overwritten, still gives it. Each frame's set, asked at its last byte,
// in pieces of every size from one byte to the whole base.
TEST(SquishCharsetScan, FramesKeepAControlInformationNotYetReadAcrossPieces) {
  std::string base = MixedBase();
  std::vector<std::size_t> lastBytes;
  const std::string signature = "\x53\x44\xae\xaf";
  for (std::size_t at = base.find(signature, 257); at != std::string::npos;
       at = base.find(signature, at + 1)) {
    lastBytes.push_back(at - 1);
  }
  lastBytes.push_back(base.size() - 1);
  auto stream = [&](std::size_t step) {
    SquishFrames frames;
    StartSquishFrames(frames, Charset::Cp437);
    std::vector<unsigned char> piece(step);
    std::vector<Charset> sets;
    auto asked = lastBytes.begin();
    for (std::size_t start = 0; start < base.size(); start += step) {
      std::size_t size = std::min(step, base.size() - start);
      std::memcpy(piece.data(), base.data() + start, size);
      for (; asked != lastBytes.end() && *asked < start + size; ++asked) {
        AdvanceSquishFrames(frames, piece.data(), start, *asked);
        sets.push_back(SquishFramesCharset(frames));
      }
      AdvanceSquishFrames(frames, piece.data(), start, start + size);
      EndSquishFramesPiece(frames);
      std::fill(piece.begin(), piece.end(), '\x01');
    }
    return sets;
  };
  std::vector<Charset> expected = {Charset::Cp1251, Charset::Cp437, Charset::Utf8,  Charset::Cp866,
                                   Charset::Koi8R,  Charset::Utf8,  Charset::Latin1};
  for (std::size_t step = 1; step <= base.size(); step += 1 + step / 8) {
    ASSERT_EQ(stream(step), expected) << "pieces of " << step;
  }
}

}  // namespace
}  // namespace zantu::testing
