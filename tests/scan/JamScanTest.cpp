// The JAM scan on bases built from tables in a temporary directory: its text rules against the
// Fido scan's, the origin line search in pieces, the faults of real writers and damage, the
// character-set kludges, and the real public bases.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ScanTestSupport.h"
#include "fixtures/Fixtures.h"
#include "platform/paths/HostPaths.h"
#include "scan/JamKludges.h"
#include "scan/OriginLine.h"
#include "scan/Parts.h"
#include "scan/Scan.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

using namespace std::string_literals;

// Builds JAM bases in memory, writes them to a temporary directory, scans them with ScanJamBase
// and compares the entries, the messages read and the messages found damaged. The files of a base
// are strings until WriteJamBase stores them, so a case can cut or rearrange their bytes first.
// The text rules are checked by giving the same text to the Fido scan. The origin line search, the
// kludge reader and StoreMessageOrigins are also called directly, without a base. A message with
// the sentinel origin shows that the scan reached the messages around the one under test.
const std::string SentinelOrigin = "* Origin: Sentinel (1:1/1)";

JamMessage Tossed(const std::string& originLine, const std::vector<std::string>& body = {"Hi!"}) {
  JamMessage message;
  message.Text = JamEchomailText(body, originLine);
  return message;
}

JamMessage WithText(const std::string& text) {
  JamMessage message;
  message.Text = text;
  return message;
}

void ScanJam(RunState& state, const std::string& basePath, bool nodeNumbersOnly = false) {
  state.JamMode = true;
  state.NodeNumbersOnly = nodeNumbersOnly;
  state.MsgPath = basePath;
  // As option parsing names the files: found in any case.
  state.JamHeaderPath = FindHostPath(basePath + ".jhr").Path;
  state.JamIndexPath = FindHostPath(basePath + ".jdx").Path;
  state.JamTextPath = FindHostPath(basePath + ".jdt").Path;
  ScanJamBase(state);
}

// The origins the Fido scan collects from a message of this text, and those the JAM scan
// collects from a message of the same text; a sentinel after each keeps the run going.
struct BothScans {
  std::vector<std::string> Fido, Jam;
};
BothScans ScanBoth(const std::string& text, bool nodeNumbersOnly) {
  TempDir directory;
  FidoMessage stored, sentinel;
  stored.Body = text;
  // The JAM message holds the text alone. A NUL added after the Fido text would give that scan one
  // byte more, which an origin line without a line end would keep.
  stored.TerminatingNul = false;
  sentinel.Body = SentinelOrigin + "\r";
  WriteFidoArea(directory.Path("area"), {stored, sentinel});
  WriteJamBase(directory.Path("echo"), JamBaseBytes({WithText(text), Tossed(SentinelOrigin)}));

  BothScans found;
  {
    TableState table;
    table.State.NodeNumbersOnly = nodeNumbersOnly;
    table.State.MsgFileList[1] = directory.Path("area") + "/*.MSG";
    ListMessageFiles(table.State);
    ScanFidoMessages(table.State);
    found.Fido = CollectedOrigins(table.State);
  }
  TableState table;
  ScanJam(table.State, directory.Path("echo"), nodeNumbersOnly);
  found.Jam = CollectedOrigins(table.State);
  // Both messages count as read whatever their text gives, even when it is empty.
  EXPECT_EQ(table.State.MsgCount, 2);
  return found;
}

struct TextCase {
  const char* Name;
  std::string Text;
  bool NodeNumbersOnly;
};

// Every rule of the stored message's text gives the same origins in both scans.
TEST(JamScan, TextRulesAreTheFidoScans) {
  const std::string longText(100, 'x');
  const std::string tooLongLine(300, 'w');
  // The first four rows are used again by index after the loop, so new rows belong below them.
  const TextCase cases[] = {
      {"the first origin only", "* Origin: One (1:2/3)\r* Origin: Two (1:2/4)\r", false},
      {"a soft carriage return hides it", "Hi\r\x8D* Origin: Soft (1:2/3)\r", false},
      {"Ctrl-Z ends the text", "Hi\r\x1A* Origin: Hidden (1:2/3)\r", false},
      {"Ctrl-Z inside the origin line", "* Origin: Some\x1Awhere\r", false},
      {"tossed echomail", JamEchomailText({"Hello All!", "", "Body."}, "* Origin: Here (2:5020/1)"),
       false},
      {"indented by blanks, tabs and control bytes", "Hi\r  \t\x01 * Origin: A\r", false},
      {"after empty lines and kludges", "\x01PID: X\r\r\n\r\x01* Origin: A\r", false},
      {"other capitals", "* ORIGIN: A\r* origin: A\r", false},
      {"no blank after the asterisk", "*Origin: A\r", false},
      {"ends right after the colon", "* Origin:\r", false},
      {"a line that ends inside the marker", "* Orig\r* Origin: B\r", false},
      {"quoted", " MI> * Origin: A\r", false},
      {"a star line before it", "*bold* words\r* Origin: B\r", false},
      {"a hash line before it", "#include <stdio.h>\r# Origin: B\r", false},
      {"a star later on a line", "Look * Origin: A\r* Origin: B\r", false},
      {"nothing after the marker", "* Origin: \r", false},
      {"only blanks after the marker", "* Origin:      \r", false},
      {"blanks after the marker go", "* Origin:    Somewhere\r", false},
      {"hash marker first", "# Origin: A\r* Origin: B\r", false},
      {"both markers on one line", "# Origin: * Origin: Somewhere\r", false},
      {"both markers with blanks between", "# Origin:   * Origin: X\r", false},
      {"NUL right after the last line", "Hi\r* Origin: A (1:2/3)\0"s, false},
      {"no line end at the end", "Hi\r* Origin: A (1:2/3)", false},
      {"NULs before it", "Text\r\0\0* Origin: After NULs\r"s, false},
      {"a NUL in front on the line", "Text\0* Origin: After a NUL\r"s, false},
      {"CR LF line ends", "Hi\r\n* Origin: A\r\nSEEN-BY: 1/2\r\n", false},
      {"a line feed is no line end", "Hi\n* Origin: A\r", false},
      {"line feed after the marker", "* Origin: \n  Somewhere\r", false},
      {"only the first line feed goes", "* Origin: A\nB\nC\r", false},
      {"8-bit bytes stay", "* Origin: Caf\x82 (2:320/219)\r", false},
      {"after a line longer than 255", tooLongLine + "\r* Origin: A\r", false},
      {"a marker past 255 bytes of a line", tooLongLine + "* Origin: A\r", false},
      {"an origin line longer than 255", "* Origin: " + tooLongLine + "\r", false},
      {"long line cut to 79 before the marker goes", "* Origin: " + longText + "\r", false},
      {"long line with /N: only the entry cut", "* Origin: " + longText + "\r", true},
      {"an origin line longer than 255 with /N", "* Origin: " + tooLongLine + "\r", true},
      {"empty text", "", false},
      {"only Ctrl-Z", "\x1A", false},
      {"only blanks and line ends", " \r\n\t\r", false},
  };
  for (const TextCase& c : cases) {
    // This only shows that the two scans agree; a mistake made by both would pass. That is why
    // some results are also written out after the loop.
    BothScans found = ScanBoth(c.Text, c.NodeNumbersOnly);
    EXPECT_EQ(found.Jam, found.Fido) << c.Name << ": " << Escaped(c.Text);
  }

  // Where the Squish stream would differ, written out.
  EXPECT_EQ(ScanBoth(cases[0].Text, false).Jam,
            (std::vector<std::string>{" One (1:2/3)", " Sentinel (1:1/1)"}));
  EXPECT_EQ(ScanBoth(cases[1].Text, false).Jam, std::vector<std::string>{" Sentinel (1:1/1)"});
  EXPECT_EQ(ScanBoth(cases[2].Text, false).Jam, std::vector<std::string>{" Sentinel (1:1/1)"});
  EXPECT_EQ(ScanBoth(cases[3].Text, false).Jam,
            (std::vector<std::string>{" Some", " Sentinel (1:1/1)"}));
}

// The search's result for text given in pieces of `step` bytes.
std::string SearchedInPieces(const std::string& text, std::size_t step) {
  OriginLineSearch search;
  StartOriginLineSearch(search);
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t at = 0; at < text.size(); at += step) {
    std::size_t size = text.size() - at < step ? text.size() - at : step;
    // A true result ends the feeding, and the rest of the text is not handed over. Otherwise the
    // search carries its place in the line from piece to piece in search.
    if (SearchOriginLinePiece(search, bytes + at, size)) break;
  }
  // Called however the loop ended, since the text may stop without a line end, and Found and
  // Length are read only after it.
  EndOriginLineSearch(search);
  return search.Found ? "found: " + std::string(search.Line, search.Length) : "none";
}

TEST(JamScan, OriginLineSearchGivesTheSameLineInPiecesOfEverySize) {
  const std::string texts[] = {
      "Hi\r* Origin: A (1:2/3)\rSEEN-BY: 1/2\r",
      "Look * here\r \t*bold*\r  # Origin: Hash\r",
      "Text\r\n\r\n\0\0* Origin: After NULs\r"s,
      "Hi\r\x1A* Origin: Hidden\r",
      "* Orig\r* Origin: Two\x1Atail",
      "Hi\n* Origin: Not at a line start\r",
      std::string(300, 'w') + "\r" + std::string(20, ' ') + "* Origin: " + std::string(300, 'v'),
      "Last line * Origin: none\r   ",
  };
  for (const std::string& text : texts) {
    // A step larger than the text hands it over in one piece, the result that the smaller steps
    // must repeat.
    std::string whole = SearchedInPieces(text, text.size() + 1);
    for (std::size_t step = 1; step <= text.size(); ++step) {
      ASSERT_EQ(SearchedInPieces(text, step), whole) << Escaped(text) << " in pieces of " << step;
    }
  }
  EXPECT_EQ(SearchedInPieces(texts[0], 64), "found: * Origin: A (1:2/3)");
  EXPECT_EQ(SearchedInPieces(texts[3], 64), "none");
  EXPECT_EQ(SearchedInPieces(texts[4], 64), "found: * Origin: Two");
  // The line found holds at most 255 bytes: 10 for the marker with its blank and 245 of the 300
  // letters. The 20 blanks in front are not part of it.
  EXPECT_EQ(SearchedInPieces(texts[6], 64), "found: * Origin: " + std::string(245, 'v'));
}

// The search's result for text given as two pieces, cut at `cut`, each in a buffer of its own
// exactly as long as the piece, so that a read past either end shows under a sanitizer.
std::string SearchedInTwoPieces(const std::string& text, std::size_t cut) {
  OriginLineSearch search;
  StartOriginLineSearch(search);
  for (std::string_view piece :
       {std::string_view(text).substr(0, cut), std::string_view(text).substr(cut)}) {
    std::vector<unsigned char> bytes(piece.begin(), piece.end());
    if (!bytes.empty() && SearchOriginLinePiece(search, bytes.data(), bytes.size())) break;
  }
  EndOriginLineSearch(search);
  return search.Found ? "found: " + std::string(search.Line, search.Length) : "none";
}

// A line begins at its first byte above 32: blanks and control bytes before a marker are passed
// over, "!" (33) and every byte above it make the line one that begins otherwise. Whole, and
// cut at every position.
TEST(JamScan, OriginLineSearchPassesOverBytesUpTo32BeforeAMarker) {
  struct Case {
    std::string Text;
    std::string Expected;
  };
  const Case cases[] = {
      {" * Origin: A\r", "found: * Origin: A"},
      {"Hi\r * Origin: A\r", "found: * Origin: A"},
      {"Hi\r\x01* Origin: A\r", "found: * Origin: A"},
      {"Hi\r\x1F# Origin: A\r", "found: # Origin: A"},
      {"Hi\r \t\x01\0 \n* Origin: A\r"s, "found: * Origin: A"},
      {"!* Origin: A\r", "none"},
      {"Hi\r!* Origin: A\r", "none"},
      {"Hi\r !# Origin: A\r", "none"},
      {"Hi\r\x01!* Origin: A\r", "none"},
      {"Hi\r\"* Origin: A\r", "none"},
      {"Hi\r\x7F* Origin: A\r", "none"},
      {"Hi\r\xFF* Origin: A\r", "none"},
      {"Hi\r!* Origin: A\r\x01* Origin: B\r", "found: * Origin: B"},
      {"Hi\r!\r * Origin: B\r", "found: * Origin: B"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SearchedInPieces(c.Text, c.Text.size()), c.Expected) << Escaped(c.Text);
    for (std::size_t cut = 0; cut <= c.Text.size(); ++cut) {
      EXPECT_EQ(SearchedInTwoPieces(c.Text, cut), c.Expected)
          << Escaped(c.Text) << " cut at " << cut;
    }
  }
}

// Cuts a file of the base to its first bytes, or a number of bytes off its end when negative.
void Cut(std::string& file, long bytes) {
  // On a 16-byte file 5 keeps the first 5 bytes and -3 keeps 13. The number taken off must not
  // exceed the size, or the unsigned subtraction wraps and resize throws; a positive number above
  // the size would lengthen the file with NULs.
  file.resize(bytes >= 0 ? std::size_t(bytes) : file.size() - std::size_t(-bytes));
}

struct BaseCase {
  const char* Name;
  std::vector<JamMessage> Rows;       // after a first message whose origin is the sentinel
  std::vector<std::string> Expected;  // the entries after the sentinel's
  int Read;                           // messages read, the sentinel's included
  // Damaged messages are not among those read: with the sentinel, one message whose text lies
  // beyond .JDT and one good one, Read is 2 and Damaged 1.
  int Damaged = 0;
  // Changes the finished files in memory just before they are written; left null, the base is
  // stored as built.
  std::function<void(JamBase&)> Spoil = nullptr;
};

TEST(JamScan, FaultsOfRealWritersAndDamage) {
  JamMessage deleted = Tossed("* Origin: Deleted (1:2/1)");
  deleted.Deleted = true;
  JamMessage moved = Tossed("* Origin: Moved (1:2/2)");
  moved.Moved = true;
  JamMessage overstated = Tossed("* Origin: Overstated (1:2/3)");
  overstated.SubfieldOverstatement = 8 * 11;  // 8 bytes for each of its subfields
  JamMessage farOverstated = Tossed("* Origin: Past the file (1:2/4)");
  // Reaches far beyond the end of .JHR, yet the origin is expected and no damage counted: a wrong
  // subfield length alone does not cost the message.
  farOverstated.SubfieldOverstatement = 0x7FFFFFFF;
  JamMessage numbered = Tossed("* Origin: Misnumbered (1:2/5)");
  numbered.MessageNumber = 9999;
  JamMessage holeCrc, holeBoth;
  // One hole has only its header offset marked, the other both fields. Either is passed over and
  // counts neither as read nor as damaged.
  holeCrc.Hole = JamIndexHole::HeaderOffset;
  holeBoth.Hole = JamIndexHole::BothFields;
  JamMessage textTooLong = Tossed("* Origin: Text too long (1:2/6)");
  textTooLong.TextLength = 100000;
  JamMessage textTooFar = Tossed("* Origin: Text too far (1:2/7)");
  // Only 16 bytes below the 32-bit limit, so offset plus length passes it. A bounds check that
  // added them in 32 bits would wrap to a small number and take the text to be inside .JDT.
  textTooFar.TextOffset = 0xFFFFFFF0;
  JamMessage headerTooFar = Tossed("* Origin: Header too far (1:2/8)");
  headerTooFar.HeaderOffset = 0x00100000;
  JamMessage inBaseHeader = Tossed("* Origin: In the base header (1:2/9)");
  inBaseHeader.HeaderOffset = 0;  // the base header begins with the signature too
  JamMessage unsigned_ = Tossed("* Origin: Unsigned (1:2/10)");
  unsigned_.Signed = false;
  JamMessage deletedTooFar = deleted;
  // This deleted message is not damaged, so deletion is settled before the text's place matters.
  // The next one lacks the signature and is damaged, so the signature counts even for a deleted
  // header.
  deletedTooFar.TextOffset = 0xFFFFFFF0;
  JamMessage deletedUnsigned = deleted;
  deletedUnsigned.Signed = false;
  // 10000 lines of 60 letters come to more than 600000 bytes, over twice 256 KiB, so the search
  // must carry on through several windows before it meets the origin line.
  JamMessage big = Tossed("* Origin: After 600 KiB (1:2/11)",
                          std::vector<std::string>(10000, std::string(60, 'b')));
  JamMessage across = Tossed("");
  // The origin line of the next message's text crosses the end of the text window.
  across.Text = std::string(256 * 1024 - 5, 'a') + "\r* Origin: Across (1:2/12)\r";

  const BaseCase cases[] = {
      {"origins in the last message and none in another",
       {Tossed(""), Tossed("* Origin: Last (1:2/0)")},
       {" Last (1:2/0)"},
       3},
      {"deleted messages are not read",
       {deleted, Tossed("* Origin: B (1:2/0)")},
       {" B (1:2/0)"},
       2},
      {"index holes", {holeCrc, Tossed("* Origin: B (1:2/0)"), holeBoth}, {" B (1:2/0)"}, 2},
      {"a header moved to the end, its old copy deleted",
       {moved, Tossed("* Origin: B (1:2/0)")},
       {" Moved (1:2/2)", " B (1:2/0)"},
       3},
      {"SubfieldLen too large",
       {overstated, farOverstated},
       {" Overstated (1:2/3)", " Past the file (1:2/4)"},
       3},
      {"MessageNumbers that do not match the index", {numbered}, {" Misnumbered (1:2/5)"}, 2},
      {"TxtLen beyond .JDT", {textTooLong, Tossed("* Origin: B (1:2/0)")}, {" B (1:2/0)"}, 2, 1},
      {"TxtOffset beyond .JDT", {textTooFar}, {}, 1, 1},
      {"a header beyond .JHR", {headerTooFar}, {}, 1, 1},
      {"a header within the base header", {inBaseHeader}, {}, 1, 1},
      {"a header without signature", {unsigned_}, {}, 1, 1},
      {"a deleted header with a text beyond .JDT", {deletedTooFar}, {}, 1, 0},
      {"a deleted header without signature", {deletedUnsigned}, {}, 1, 1},
      {"a text larger than the window", {big}, {" After 600 KiB (1:2/11)"}, 2},
      {"an origin line across the text window's end",
       {across, Tossed("* Origin: Next (1:2/13)")},
       {" Across (1:2/12)", " Next (1:2/13)"},
       3},
      {"texts out of order",
       {Tossed("* Origin: B (1:2/0)"), Tossed("* Origin: C (1:2/0)")},
       {" C (1:2/0)", " B (1:2/0)"},
       3,
       0,
       [](JamBase& base) {
         // The index names the last two headers the other way round.
         std::string second = base.Index.substr(8, 8);
         // Index records are 8 bytes and record 0 is the sentinel's, so 8 and 16 are where the two
         // rows' records begin. The texts stay in their old order in .JDT, and the scan must go
         // back for the second one; entries follow the index.
         base.Index.replace(8, 8, base.Index.substr(16, 8));
         base.Index.replace(16, 8, second);
       }},
      {"a .JHR cut inside the last header's fixed part",
       {Tossed("* Origin: B (1:2/0)"), Tossed("* Origin: Cut (1:2/0)")},
       {" B (1:2/0)"},
       2,
       1,
       [](JamBase& base) {
         // Record 2 begins at byte 16 and its header offset at byte 20, lowest byte first. Two
         // bytes are enough because these few headers lie below 64 KiB. Keeping 40 bytes from
         // there leaves the 76-byte fixed part incomplete.
         std::size_t last = static_cast<unsigned char>(base.Index[20]) |
                            static_cast<unsigned char>(base.Index[21]) << 8;
         Cut(base.Headers, long(last) + 40);
       }},
      {"a .JHR cut inside the last header's subfields",
       {Tossed("* Origin: Cut (1:2/0)")},
       {" Cut (1:2/0)"},
       2,
       0,
       [](JamBase& base) { Cut(base.Headers, -10); }},
      {"a .JDX cut inside its last record",
       {Tossed("* Origin: B (1:2/0)"), Tossed("* Origin: Cut (1:2/0)")},
       {" B (1:2/0)"},
       2,
       1,
       [](JamBase& base) { Cut(base.Index, -3); }},
      {"a .JDT cut inside the last text",
       {Tossed("* Origin: B (1:2/0)"), Tossed("* Origin: Cut (1:2/0)")},
       {" B (1:2/0)"},
       2,
       1,
       [](JamBase& base) { Cut(base.Texts, -1); }},
  };
  for (const BaseCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<JamMessage> rows = {Tossed(SentinelOrigin)};
    rows.insert(rows.end(), c.Rows.begin(), c.Rows.end());
    JamBase base = JamBaseBytes(rows, 1);
    if (c.Spoil) c.Spoil(base);
    TempDir directory;
    WriteJamBase(directory.Path("echo"), base);
    TableState table;
    // Written as echo but asked for as ECHO, so the scan must find the files without regard to
    // letter case.
    ScanJam(table.State, directory.Path("ECHO"));
    std::vector<std::string> expected = {" Sentinel (1:1/1)"};
    expected.insert(expected.end(), c.Expected.begin(), c.Expected.end());
    EXPECT_EQ(CollectedOrigins(table.State), expected);
    EXPECT_EQ(table.State.MsgCount, c.Read);
    EXPECT_EQ(table.State.DamagedMessages, c.Damaged);
  }
}

// What a scan leaves for the tally.
struct JamScanResult {
  std::vector<std::string> Origins;
  // Copied from entry 1 on, so position 0 here belongs to entry 1. Together with the order of
  // Origins it shows that parts were joined in the order of the base.
  std::vector<std::int32_t> LastCollected;
  std::int32_t Read = 0, Damaged = 0;
  bool operator==(const JamScanResult&) const = default;
};

JamScanResult ScanInParts(const std::string& basePath, bool nodes, bool decoding,
                          std::uint64_t partRecords, unsigned threads) {
  SetScanSizes({partRecords, 0, threads});
  TableState table;
  table.State.Descending = true;
  table.State.DecodeCharsets = decoding;
  table.State.DefaultCharset = Charset::Cp437;
  ScanJam(table.State, basePath, nodes);
  SetScanSizes({});
  JamScanResult result{
      CollectedOrigins(table.State), {}, table.State.MsgCount, table.State.DamagedMessages};
  for (std::int32_t at = 1; at <= table.State.OriginCount; ++at) {
    result.LastCollected.push_back(table.State.LastCollected[at]);
  }
  return result;
}

TEST(JamScan, PartsReadOnSeveralThreadsCollectWhatOneReadingDoes) {
  // Repeated origins far apart, messages that give nothing or two origins, damage, and the same
  // origin in two character sets (one entry with /C, two without).
  std::vector<JamMessage> rows;
  const std::string names[] = {"Alpha (2:5020/1)", "Beta (2:5020/2.7)", "Gamma (1:1/1)"};
  // For 0 to 39 the remainders 1, 2 and 3 of 9 occur five times each (1, 10, 19, 28 and 37 for the
  // first). These are the deleted messages, the holes and the damaged ones, so the counts checked
  // below depend on both 40 and 9.
  for (int at = 0; at < 40; ++at) {
    JamMessage message = Tossed("* Origin: " + names[at * 7 % 3]);
    switch (at % 9) {
      case 1:
        message.Deleted = true;
        break;
      case 2:
        message.Hole = JamIndexHole::BothFields;
        break;
      case 3:
        message.Signed = false;
        break;
      case 4:
        message = Tossed("# Origin: * Origin: Both markers (2:5020/4)");
        break;
      case 5:
        message = Tossed("* Origin: \x8C\xA8\xE0 (2:5030/5)");
        break;
      case 6:
        message = Tossed("* Origin: \xD0\x9C\xD0\xB8\xD1\x80 (2:5030/5)");
        // Set after the assignment, which replaces the whole message. In a JAM base the kludge is
        // kept in the header's subfields, not in the text as in the Fido messages.
        message.Kludges = {"CHRS: UTF-8 4"};
        break;
      case 7:
        message = Tossed("");
        break;
    }
    rows.push_back(message);
  }
  TempDir directory;
  WriteJamBase(directory.Path("echo"), JamBaseBytes(rows));
  for (bool nodes : {false, true}) {
    for (bool decoding : {false, true}) {
      // 1000 records to a part is more than the base has, so one thread reads it undivided for the
      // others to be compared with.
      JamScanResult whole = ScanInParts(directory.Path("echo"), nodes, decoding, 1000, 1);
      ASSERT_EQ(whole.Damaged, 5);
      ASSERT_EQ(whole.Read, 40 - 5 - 5 - 5);  // deleted, holes, damaged
      for (std::uint64_t partRecords : {1, 2, 3, 7, 39}) {
        for (unsigned threads : {1u, 2u, 3u}) {
          EXPECT_EQ(ScanInParts(directory.Path("echo"), nodes, decoding, partRecords, threads),
                    whole)
              << "parts of " << partRecords << " on " << threads << " threads, /N " << nodes
              << ", /C " << decoding;
        }
      }
    }
  }
}

TEST(JamScan, CharacterSetKludgesOfAMessage) {
  JamMessage message = Tossed("* Origin: A (1:2/3)");
  // Only three of these count. CHRSX has no colon after the name, chrs is in small letters, and
  // TZUTC and TID are other kludges. Those that count are given in stored order with their names.
  message.Kludges = {"TZUTC: 0300", "CHRS: CP866 2", "CHRSX",   "CHARSET: LATIN-1",
                     "chrs: lower", "CODEPAGE: 437", "TID: hpt"};
  message.SubfieldOverstatement = 8 * 15;
  JamBase base = JamBaseBytes({message});
  // The subfields of the one header, with what SubfieldLen overstates cut off by the file.
  std::string_view subfields(base.Headers);
  // Skips the 1024 bytes of the base header and the 76 of the message header's fixed part, so the
  // view begins at the first subfield.
  subfields.remove_prefix(1024 + 76);
  CharacterSetKludges kludges = CharacterSetKludgesOf(subfields);
  ASSERT_EQ(kludges.Count, 3u);
  EXPECT_EQ(kludges.Texts[0], "CHRS: CP866 2");
  EXPECT_EQ(kludges.Texts[1], "CHARSET: LATIN-1");
  EXPECT_EQ(kludges.Texts[2], "CODEPAGE: 437");

  // More than there is room for: the first ones are kept. Subfields of other kinds that hold
  // such a text do not count.
  message.Kludges = {"CHRS: A", "CHRS: B", "CHRS: C", "CHRS: D", "CHRS: E"};
  message.Subject = "CHRS: not a kludge";
  base = JamBaseBytes({message});
  // The view pointed into the bytes of the base just replaced, so it must be taken again before it
  // is read.
  subfields = base.Headers;
  subfields.remove_prefix(1024 + 76);
  kludges = CharacterSetKludgesOf(subfields);
  ASSERT_EQ(kludges.Count, CharacterSetKludges::Capacity);
  EXPECT_EQ(kludges.Texts[3], "CHRS: D");
  EXPECT_EQ(CharacterSetKludgesOf("").Count, 0u);
}

TEST(JamScan, StoredOriginsOfALine) {
  struct Row {
    std::string Line;
    bool NodeNumbersOnly;
    std::vector<std::string> Texts;
  } rows[] = {
      {"* Origin: A (1:2/3)", false, {" A (1:2/3)"}},
      {"# Origin: * Origin: B", false, {" * Origin: B", " B"}},
      {"# Origin:  \n * Origin: B", false, {" * Origin: B", " B"}},
      // Each marker loses the first line feed after it, and the first origin keeps the second.
      {"# Origin: \n* Origin: a\nb", false, {" * Origin: a\nb", " ab"}},
      {"* Origin: \n\n x", false, {" \n x"}},
      {"* Origin: " + std::string(100, 'x'), false, {" " + std::string(69, 'x')}},
      {"* Origin: " + std::string(100, 'x'), true, {" " + std::string(79, 'x')}},
      {"* Origin:", false, {}},
      {"Nothing", false, {}},
  };
  for (const Row& row : rows) {
    MessageOrigins origins;
    origins.Count = 5;  // what it held before does not matter
    StoreMessageOrigins(row.Line, row.NodeNumbersOnly, origins);
    std::vector<std::string> texts;
    for (int at = 0; at < origins.Count; ++at)
      texts.push_back(' ' + std::string(origins.Texts[at]));
    EXPECT_EQ(texts, row.Texts) << Escaped(row.Line);
  }
}

// The real bases of three BBS packages, each with a message of ours appended as a writer would
// add it: every one of their messages is read, none is damaged.
TEST(JamScan, RealBasesOfThreeWritersReadWithoutFault) {
  const std::string corpus = CorpusPath("jam-jamjam") + "/";
  ZANTU_SKIP_WITHOUT_CORPUS(corpus + "general.jhr");
  const struct {
    const char* Name;
    const char* Index;  // the file that holds the index
    int Messages;
  } bases[] = {{"elebbs", "elebbs.jdx", 4}, {"general", "general.jdx", 4}, {"ra", "ra..jdx", 3}};
  for (const auto& real : bases) {
    SCOPED_TRACE(real.Name);
    JamBase base = {ReadFileBytes(corpus + real.Name + ".jhr"), ReadFileBytes(corpus + real.Index),
                    ReadFileBytes(corpus + real.Name + ".jdt")};
    ASSERT_EQ(JamMessageTexts(base).size(), std::size_t(real.Messages));
    AppendJamMessage(base, Tossed(SentinelOrigin));
    TempDir directory;
    WriteJamBase(directory.Path(real.Name), base);
    TableState table;
    ScanJam(table.State, directory.Path(real.Name));
    EXPECT_EQ(CollectedOrigins(table.State), std::vector<std::string>{" Sentinel (1:1/1)"});
    EXPECT_EQ(table.State.MsgCount, real.Messages + 1);
    EXPECT_EQ(table.State.DamagedMessages, 0);
  }
}

// The scan tests are only as good as the bases they are given, so the builder's bytes are checked
// here without calling the scan.
TEST(JamBuilder, WritesWhatAnIndependentReaderFinds) {
  JamMessage deleted = Tossed("* Origin: Deleted");
  deleted.Deleted = true;
  JamMessage moved = Tossed("* Origin: Moved");
  moved.Moved = true;
  JamMessage hole;
  hole.Hole = JamIndexHole::BothFields;
  std::vector<JamMessage> rows = {Tossed("* Origin: One"), deleted, hole, moved,
                                  Tossed("* Origin: Two")};
  JamBase base = JamBaseBytes(rows, 100);
  EXPECT_EQ(base.Headers.substr(0, 4), "JAM\0"s);
  EXPECT_EQ(base.Headers.substr(20, 4), "\x64\0\0\0"s);  // BaseMsgNum
  // The first, the moved and the last message are active; the deleted one and the hole are not
  // counted.
  EXPECT_EQ(base.Headers.substr(12, 4), "\x03\0\0\0"s);  // ActiveMsgs
  EXPECT_EQ(base.Index.size(), 5u * 8);
  // The hole is row 2, so its record begins at byte 16, and it keeps its place with both fields
  // filled with 0xFF. Row 3, the moved message, begins at 24 with its header offset at 28, which
  // is read further down.
  EXPECT_EQ(base.Index.substr(16, 8), std::string(8, '\xFF'));
  // The moved message appears once, in its index position, although .JHR holds two headers for it.
  EXPECT_EQ(JamMessageTexts(base),
            (std::vector<std::string>{rows[0].Text, moved.Text, rows[4].Text}));
  // The moved header is the last in .JHR; its deleted copy is where it was.
  EXPECT_EQ(base.Headers.rfind("JAM\0"s),
            std::size_t(static_cast<unsigned char>(base.Index[28]) |
                        static_cast<unsigned char>(base.Index[29]) << 8));
}

}  // namespace
}  // namespace zantu::testing
