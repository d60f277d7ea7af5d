// The message file list and the Fido message scan on real files in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ScanTestSupport.h"
#include "fixtures/Fixtures.h"
#include "platform/paths/PathRules.h"
#include "scan/Parts.h"
#include "scan/Scan.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

using namespace std::string_literals;

// In the table test this line is in the second file of each area, so its entry shows that the scan
// went on after whatever the first file held.
const std::string Sentinel = "* Origin: Sentinel (1:1/1)";

// An empty text with terminatingNul false leaves a header and nothing after it, which the "header
// only, 190 bytes" case needs.
std::string MessageWithText(const std::string& text, bool terminatingNul = true) {
  FidoMessage message;
  message.Body = text;
  message.TerminatingNul = terminatingNul;
  return FidoMessageBytes(message);
}

// Lists directory/*.MSG into the state and scans it.
void ListAndScan(RunState& state, const std::string& directory) {
  // Slot 1 carries the pattern in and the listed paths follow from slot 2, so the listing has to
  // come before the scan.
  state.MsgFileList[1] = directory + "/*.MSG";
  ListMessageFiles(state);
  ScanFidoMessages(state);
}

// NodeNumbersOnly stands last and has a default, so that only the rows testing /N have to name it.
struct FileCase {
  const char* Name;
  std::string FileBytes;
  std::vector<std::string> Expected;  // before the sentinel's entry
  bool NodeNumbersOnly = false;
};

TEST(FidoScan, FirstOriginLineOfEachMessage) {
  // The subject holds Ctrl-Z and line ends on purpose: Ctrl-Z ends the text in the body, but in
  // the header it must not hide the origin line that follows.
  FidoMessage ctrlZHeader;
  ctrlZHeader.Subject = "Re: \x1A\r\n\x1A";
  ctrlZHeader.Body = "Hi\r* Origin: After the header (1:2/3)\r";
  // The marker "* Origin: " takes 10 characters, so a line cut to 79 keeps 69 of these and the
  // entry is a blank and 69 x. With /N the line is not cut first, and the entry keeps a blank and
  // 79 x, 80 characters in all.
  const std::string longText(100, 'x');
  const std::string tooLongLine(300, 'w');
  const FileCase cases[] = {
      {"tossed echomail",
       MessageWithText(EchomailText({"Hello All!", "", "Body."}, "* Origin: Somewhere (2:5020/1)")),
       {" Somewhere (2:5020/1)"}},
      {"indented by blanks and tabs", MessageWithText("Hi\r  \t * Origin: A\r"), {" A"}},
      {"after empty lines and kludges",
       MessageWithText("\x01MSGID: 1:2/3 1\r\r\n\r\x01* Origin: A\r"),
       {" A"}},
      {"soft carriage return before it", MessageWithText("\x8D* Origin: A\r"), {}},
      {"other capitals", MessageWithText("* ORIGIN: A\r* origin: A\r"), {}},
      {"no blank after the asterisk", MessageWithText("*Origin: A\r"), {}},
      {"ends right after the colon", MessageWithText("* Origin:\r"), {}},
      {"quoted", MessageWithText(" MI> * Origin: A\r"), {}},
      {"nothing after the marker", MessageWithText("* Origin: \r"), {" "}},
      {"only blanks after the marker", MessageWithText("* Origin:      \r"), {" "}},
      {"blanks after the marker go", MessageWithText("* Origin:    Somewhere\r"), {" Somewhere"}},
      {"first of two", MessageWithText("* Origin: One\r* Origin: Two\r"), {" One"}},
      {"hash marker", MessageWithText("# Origin: A\r* Origin: B\r"), {" A"}},
      {"both markers on one line",
       MessageWithText("# Origin: * Origin: Somewhere\r"),
       {" * Origin: Somewhere", " Somewhere"}},
      {"both markers with blanks between",
       MessageWithText("# Origin:   * Origin: X\r"),
       {" * Origin: X", " X"}},
      {"NUL right after the last origin line",
       MessageWithText("Hi\r* Origin: A (1:2/3)"),
       {" A (1:2/3)\0"s}},
      {"CR LF line ends", MessageWithText("Hi\r\n* Origin: A\r\nSEEN-BY: 1/2\r\n"), {" A"}},
      {"line feed after the marker", MessageWithText("* Origin: \n  Somewhere\r"), {" Somewhere"}},
      {"only the first line feed goes", MessageWithText("* Origin: A\nB\nC\r"), {" AB\nC"}},
      {"Ctrl-Z before the origin hides it", MessageWithText("Hi\r\x1A* Origin: A\r"), {}},
      {"Ctrl-Z inside the origin line", MessageWithText("* Origin: Some\x1Awhere\r"), {" Some"}},
      {"Ctrl-Z and line ends in the header",
       FidoMessageBytes(ctrlZHeader),
       {" After the header (1:2/3)"}},
      {"8-bit bytes stay",
       MessageWithText("* Origin: Caf\x82 (2:320/219)\r"),
       {" Caf\x82 (2:320/219)"}},
      {"after a line longer than 255", MessageWithText(tooLongLine + "\r* Origin: A\r"), {" A"}},
      {"long line cut to 79 before the marker goes",
       MessageWithText("* Origin: " + longText + "\r"),
       {" " + longText.substr(0, 69)}},
      {"long line with /N: only the entry cut",
       MessageWithText("* Origin: " + longText + "\r"),
       {" " + longText.substr(0, 79)},
       true},
      {"header only, 190 bytes", MessageWithText("", false), {}},
      {"shorter than a header", std::string(100, 'a'), {}},
      {"empty file", "", {}},
  };
  for (const FileCase& c : cases) {
    // Directory and table are new for each case, so no file or collected origin carries over from
    // the case before.
    TempDir area;
    WriteFileBytes(area.Path("1.MSG"), c.FileBytes);
    // The name sorts after 1.MSG, which is why the sentinel's entry is expected last.
    WriteFileBytes(area.Path("2.MSG"), MessageWithText(Sentinel + "\r"));
    TableState table;
    table.State.NodeNumbersOnly = c.NodeNumbersOnly;
    ListAndScan(table.State, area.Root);
    std::vector<std::string> expected = c.Expected;
    expected.push_back(" Sentinel (1:1/1)");
    EXPECT_EQ(CollectedOrigins(table.State), expected) << c.Name;
    // Files too short to hold a message, even the empty one, give no origin but are not reported
    // as unreadable either.
    EXPECT_TRUE(table.State.UnreadableFiles.empty()) << c.Name;
  }
}

TEST(FidoScan, ListsMessageFilesInNaturalOrderUnderTheFullPath) {
  TempDir base;
  // A directory name long enough that no path fits the old 40-character slots.
  std::string directory = base.Path("a-message-directory-with-a-rather-long-name/echo");
  MakeDirectory(directory);
  // The files are made out of order and in mixed case. Natural order compares the numbers, so 10
  // comes after 3, where a comparison by characters would put it before 2.
  for (const char* name : {"10.MSG", "2.MSG", "1.msg", "3.Msg"}) {
    WriteFileBytes(directory + "/" + name, MessageWithText(Sentinel + "\r"));
  }
  WriteFileBytes(directory + "/.4.MSG", MessageWithText(Sentinel + "\r"));  // hidden
  WriteFileBytes(directory + "/5.MSG.BAK", MessageWithText(Sentinel + "\r"));
  WriteFileBytes(directory + "/6.TXT", MessageWithText(Sentinel + "\r"));
  // The name fits the pattern, but a directory present at listing time is left out: the count
  // below is 4, not 5.
  MakeDirectory(directory + "/7.MSG");

  TableState table;
  RunState& state = table.State;
  state.MsgFileList[1] = directory + "/*.MSG";
  ListMessageFiles(state);

  // The listing rewrites the pattern in slot 1 with a lower-case extension, while the files found
  // keep the case they have on disk.
  EXPECT_EQ(state.MsgFileList[1], directory + "/*.msg");
  ASSERT_EQ(state.MsgPath, directory);
  ASSERT_GT(state.MsgPath.size(), 40u);
  // An assertion rather than an expectation, because the slots read below hold listed files only
  // if the count is right.
  ASSERT_EQ(state.MsgCount, 4);
  EXPECT_EQ(state.MsgFileList[2], state.MsgPath + "/1.msg");
  EXPECT_EQ(state.MsgFileList[3], state.MsgPath + "/2.MSG");
  EXPECT_EQ(state.MsgFileList[4], state.MsgPath + "/3.Msg");
  EXPECT_EQ(state.MsgFileList[5], state.MsgPath + "/10.MSG");

  ScanFidoMessages(state);
  // The four files hold the same origin, so this counts origins as they are collected, repeats
  // included, and not different entries.
  EXPECT_EQ(state.OriginsCollected, 4);
  EXPECT_TRUE(state.UnreadableFiles.empty());
}

// A file purged after the listing is simply gone; one that cannot be read as a file is named.
TEST(FidoScan, FileThatVanishesAfterTheListingIsPassedOverUnnamed) {
  TempDir area;
  const char* names[] = {"One", "Two", "Three", "Four", "Five"};
  for (int k = 0; k < 5; ++k) {
    WriteFileBytes(area.Path(std::to_string(k + 1) + ".MSG"),
                   MessageWithText("* Origin: " + std::string(names[k]) + "\r"));
  }
  TableState table;
  RunState& state = table.State;
  state.MsgFileList[1] = area.Root + "/*.MSG";
  ListMessageFiles(state);
  ASSERT_EQ(state.MsgCount, 5);

  std::filesystem::remove(area.Path("2.MSG"));
  std::filesystem::remove(area.Path("3.MSG"));
  MakeDirectory(area.Path("3.MSG"));  // opens, but cannot be read as a file
  std::filesystem::remove(area.Path("5.MSG"));
  // Opening a FIFO for reading normally blocks until a writer comes, and here none does.
  ASSERT_EQ(::mkfifo(area.Path("5.MSG").c_str(), 0644), 0);  // must not hang the scan
  // Copied before the scan, which closes gaps in the list. Slots 2 to 6 become listed[0] to
  // listed[4], so listed[1] is 2.MSG, the file that is gone, and listed[2] and listed[4] are the
  // directory and the FIFO.
  const std::vector<std::string> listed(state.MsgFileList + 2, state.MsgFileList + 7);
  ScanFidoMessages(state);

  EXPECT_EQ(CollectedOrigins(state), (std::vector<std::string>{" One", " Four"}));
  EXPECT_EQ(state.UnreadableFiles, (std::vector<std::string>{listed[2], listed[4]}));
  // Only the vanished file leaves the count. The two that cannot be read stay in it, although they
  // give no origins.
  EXPECT_EQ(state.MsgCount, 4);
  // The paths after the vanished one move down a slot: 3.MSG, listed in slot 4, is now in slot 3.
  EXPECT_EQ(std::vector<std::string>(state.MsgFileList + 2, state.MsgFileList + 6),
            (std::vector<std::string>{listed[0], listed[2], listed[3], listed[4]}));
}

// A tosser purging the area while the scan runs: run under strace by the test below, this lists
// the area named by ZANTU_PURGE_AREA, removes every second file when ZANTU_PURGE is 1 (after the
// listing, before the scan, as a purge in between would) and scans what is listed.
TEST(FidoScanPurge, ListRemoveAndScan) {
  const char* area = std::getenv("ZANTU_PURGE_AREA");
  const char* purge = std::getenv("ZANTU_PURGE");
  // In an ordinary run of the test program the variables are not set, and there is no area to work
  // on.
  if (area == nullptr || purge == nullptr) {
    GTEST_SKIP()
        << "run under strace by FidoScan.FilesPurgedAfterTheListingCostTheirFailedOpenAlone";
  }
  TableState table;
  RunState& state = table.State;
  state.MsgFileList[1] = std::string(area) + "/*.MSG";
  ListMessageFiles(state);
  // Kept apart because the scan lowers MsgCount by the files it finds gone.
  const std::int32_t listed = state.MsgCount;
  bool purging = std::string(purge) == "1";
  if (purging) {
    for (std::int32_t at = 2; at <= listed; at += 2) {
      // The parentheses make a std::string of the right side first; area is a plain char pointer,
      // and adding "/" to it directly would not compile.
      std::filesystem::remove(area + ("/" + std::to_string(at) + ".MSG"));
    }
  }
  SetScanSizes({});
  ScanFidoMessages(state);
  // The even numbers go, so an odd count keeps one more than half: of 5 files 2 and 4 are removed
  // and 3 stay.
  std::int32_t kept = purging ? (listed + 1) / 2 : listed;
  EXPECT_EQ(state.MsgCount, kept);
  EXPECT_EQ(state.OriginsCollected, kept);
  EXPECT_TRUE(state.UnreadableFiles.empty());
}

// ExitCode begins at -1 so that a result not filled in cannot pass for a successful run.
struct TracedScan {
  int ExitCode = -1;
  int FailedOpens = 0;     // of the area's files: "No such file"
  int DirectoryReads = 0;  // getdents64 calls
};

// Starts this same test program again under strace, with the filter set to the one test above and
// its arguments passed in the environment, then counts calls in the trace. The caller gives the
// trace file's path and should keep it outside the scanned area.
TracedScan TraceScan(const std::string& area, bool purge, const std::string& tracePath) {
  std::vector<char> self(4096);
  // readlink does not end the path with a NUL, so the returned length marks its end. It is -1 on
  // failure, which the command below turns into an empty program name.
  ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
  RunOptions options;
  options.Environment = {"ZANTU_PURGE_AREA=" + area,
                         std::string("ZANTU_PURGE=") + (purge ? "1" : "0")};
  // The leak check of a sanitizer build cannot run under a tracer.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set are kept in front, joined by a colon, so the traced run differs from this
  // one only in the leak check.
  options.Environment.push_back(
      "ASAN_OPTIONS=" + (asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
      "detect_leaks=0");
  // With -f the threads of the scan are traced too; without it the opens they make would be
  // missing from the counts.
  RunResult run = RunCommand({"strace", "-f", "-o", tracePath, "-e", "trace=openat,getdents64",
                              std::string(self.data(), length > 0 ? std::size_t(length) : 0),
                              "--gtest_filter=FidoScanPurge.ListRemoveAndScan"},
                             options);
  TracedScan traced;
  traced.ExitCode = run.ExitCode;
  std::istringstream trace(ReadFileBytes(tracePath));
  for (std::string line; std::getline(trace, line);) {
    // The open parenthesis is part of the search so that a call split over two lines counts once:
    // its "resumed" line has the name but no parenthesis after it.
    if (line.find("getdents64(") != std::string::npos) ++traced.DirectoryReads;
    // On several threads a call may be split: "openat(... <unfinished ...>" and "<... openat
    // resumed>) = -1 ENOENT".
    if (line.find("openat") != std::string::npos && line.find("= -1 ENOENT") != std::string::npos) {
      // The error stands only on the line that completes a call, so a split openat counts once as
      // well. The path is not looked at: failed opens outside the area, such as those made at
      // program start, are counted too.
      ++traced.FailedOpens;
    }
  }
  return traced;
}

// A file that is gone is passed over at the cost of its failed open: no directory is searched
// for it, as a look-up without regard to case would, once per file.
TEST(FidoScan, FilesPurgedAfterTheListingCostTheirFailedOpenAlone) {
  // A trial run on a trivial command tells whether strace is installed and permitted to trace, as
  // it may not be in a container.
  if (RunCommand({"strace", "-o", "/dev/null", "true"}).ExitCode != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  TempDir base;
  std::string area = base.Path("area");
  MakeDirectory(area);
  // Half of these are purged, so one directory search for each missing file would add at least
  // 2000 reads, far too many to overlook.
  constexpr int Files = 4000;
  for (int at = 1; at <= Files; ++at) {
    WriteFileBytes(area + "/" + std::to_string(at) + ".MSG",
                   MessageWithText("* Origin: Node " + std::to_string(at % 7) + " (1:2/3)\r"));
  }
  TracedScan whole = TraceScan(area, false, base.Path("whole.trace"));
  ASSERT_EQ(whole.ExitCode, 0);
  for (int at = 1; at <= Files; ++at) {
    WriteFileBytes(area + "/" + std::to_string(at) + ".MSG",
                   MessageWithText("* Origin: Node " + std::to_string(at % 7) + " (1:2/3)\r"));
  }
  TracedScan purged = TraceScan(area, true, base.Path("purged.trace"));
  ASSERT_EQ(purged.ExitCode, 0);
  // Taking the difference cancels the failed opens that both runs have in common, and leaves one
  // for each of the 2000 removed files.
  EXPECT_EQ(purged.FailedOpens - whole.FailedOpens, Files / 2);
  EXPECT_EQ(purged.DirectoryReads, whole.DirectoryReads);
}

// What a scan leaves for the tally.
struct FidoScanResult {
  std::vector<std::string> Origins;
  // One value for each entry, in the order of Origins, so that a wrong order of collecting shows
  // even where the texts agree.
  std::vector<std::int32_t> LastCollected;
  std::vector<std::string> Unreadable;
  // The defaulted comparison takes in every member, so one added later is compared without further
  // work.
  bool operator==(const FidoScanResult&) const = default;
};

// Writes the area of 40 messages anew, lists it, makes every eighth file from the fifth on a
// directory (listed, but it cannot be read as a file), and scans it.
FidoScanResult ScanInParts(const TempDir& area, bool nodes, bool decoding,
                           std::int32_t filesPerPart, unsigned threads) {
  // Repeated origins far apart, files that give nothing or two origins, and the same origin in
  // two character sets (one entry with /C, two without).
  const std::string names[] = {"Alpha (2:5020/1)", "Beta (2:5020/2.7)", "Gamma (1:1/1)"};
  for (int at = 1; at <= 40; ++at) {
    // Since 7 % 3 is 1, the index runs 1, 2, 0 and the three names take turns. This text stays for
    // the remainders 5, 6, 7 and 0 below; the files with remainder 5 are replaced by directories
    // after the listing.
    std::string text = "Hi!\r* Origin: " + names[at * 7 % 3] + "\r";
    switch (at % 8) {
      case 1:
        // The control byte has a literal of its own because a hex escape takes all hex digits that
        // follow: written together, the C of CHRS would become part of it.
        text =
            "\x01"
            "CHRS: CP866 2\r* Origin: \x8C\xA8\xE0 (2:5030/5)\r";
        break;
      case 2:
        text =
            "\x01"
            "CHRS: UTF-8 4\r* Origin: \xD0\x9C\xD0\xB8\xD1\x80 (2:5030/5)\r";
        break;
      case 3:
        text = "# Origin: * Origin: Both markers (2:5020/4)\r";
        break;
      case 4:
        text = "No origin line\r";
        break;
    }
    std::string path = area.Path(std::to_string(at) + ".MSG");
    // An earlier call left directories under some of these names, and a file cannot be written
    // over a directory. remove also deletes an empty directory, and does nothing when the name is
    // not there.
    std::filesystem::remove(path);
    WriteFileBytes(path, MessageWithText(text));
  }
  TableState table;
  RunState& state = table.State;
  state.NodeNumbersOnly = nodes;
  state.Descending = true;
  state.DecodeCharsets = decoding;
  state.DefaultCharset = Charset::Cp437;
  state.MsgFileList[1] = area.Root + "/*.MSG";
  ListMessageFiles(state);
  // Numbers 5, 13, 21, 29 and 37, five in all. This has to follow the listing, which would leave
  // directories out.
  for (int at = 5; at <= 40; at += 8) {
    std::filesystem::remove(area.Path(std::to_string(at) + ".MSG"));
    MakeDirectory(area.Path(std::to_string(at) + ".MSG"));
  }
  SetScanSizes({std::uint64_t(filesPerPart), 0, threads});
  ScanFidoMessages(state);
  // The sizes are not part of the state but outlast this call, so they are put back for the tests
  // that run after it.
  SetScanSizes({});
  FidoScanResult result{CollectedOrigins(state), {}, state.UnreadableFiles};
  // Entries are numbered from 1, so the last one is at OriginCount itself.
  for (std::int32_t at = 1; at <= state.OriginCount; ++at) {
    result.LastCollected.push_back(state.LastCollected[at]);
  }
  return result;
}

TEST(FidoScan, PartsReadOnSeveralThreadsCollectWhatOneReadingDoes) {
  TempDir area;
  for (bool nodes : {false, true}) {
    for (bool decoding : {false, true}) {
      // With 1000 files to a part the 40 files make a single part on one thread, the result the
      // others are measured against.
      FidoScanResult whole = ScanInParts(area, nodes, decoding, 1000, 1);
      // Makes sure the reference itself met the five directories, since two results that both
      // missed them would still be equal.
      ASSERT_EQ(whole.Unreadable.size(), 5u);
      // The sizes put the borders in different places: 1 makes every file a part, 7 leaves a last
      // part of 5, and 39 leaves a single file for the second part.
      for (std::int32_t filesPerPart : {1, 2, 3, 7, 39}) {
        for (unsigned threads : {1u, 2u, 3u}) {
          EXPECT_EQ(ScanInParts(area, nodes, decoding, filesPerPart, threads), whole)
              << "parts of " << filesPerPart << " on " << threads << " threads, /N " << nodes
              << ", /C " << decoding;
        }
      }
    }
  }
}

}  // namespace
}  // namespace zantu::testing
