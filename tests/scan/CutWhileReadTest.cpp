// A base file cut while the scan reads it (truncated between its opening and its reading): a
// read error that stops the run, never a tally of the bytes that were left passed off as whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ScanTestSupport.h"
#include "fixtures/Fixtures.h"
#include "platform/files/DataFile.h"
#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "scan/Parts.h"
#include "scan/Scan.h"
#include "scan/SquishStream.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

// The remainder by 97 makes the origins repeat: numbers 3 and 100 both give "* Origin: Board 3
// (2:5020/3)", so thousands of messages share 97 different lines.
std::string Origin(int number) {
  return "* Origin: Board " + std::to_string(number % 97) + " (2:5020/" +
         std::to_string(number % 97) + ")";
}

TEST(CutWhileRead, ASquishDataFileCutAfterItsOpeningIsAReadError) {
  std::vector<SquishMessage> messages(3000);
  for (int number = 0; number < 3000; ++number) {
    messages[number].Body = SquishEchomailText({"Hello all."}, Origin(number));
  }
  const std::string bytes = SquishDataBytes(messages);
  // More than eight times the 64 KB set below, so that the file is far larger than that figure.
  ASSERT_GT(bytes.size(), 512u * 1024);
  const struct {
    const char* What;
    std::size_t CutTo;
  } cases[] = {
      {"emptied", 0},
      {"cut in the middle", bytes.size() / 2},
      {"one byte short", bytes.size() - 1},
  };
  for (unsigned threads : {1u, 3u}) {
    SetScanSizes({64 * 1024, 0, threads});
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.What) + " on " + std::to_string(threads) + " threads");
      TempDir directory;
      WriteFileBytes(directory.Path("echo.sqd"), bytes);
      DataFile file;
      ASSERT_TRUE(OpenDataFile(file, directory.Path("echo.sqd")));
      // The cut goes by path while file stays open, so file.Size still holds the length found at
      // opening, and the scan is asked for bytes that are gone.
      ASSERT_EQ(::truncate(directory.Path("echo.sqd").c_str(), off_t(c.CutTo)), 0);
      TableState table;
      table.State.SquishDataPath = directory.Path("echo.sqd");
      ScannedParts scanned = ScanSquishStream(table.State, SquishSource{&file, {}}, file.Size);
      EXPECT_EQ(scanned.Failure, ScanFailure::ReadError);
      EXPECT_EQ(scanned.FailedPath, directory.Path("echo.sqd"));
    }
    // Whole, the same file scans to its end.
    TempDir directory;
    WriteFileBytes(directory.Path("echo.sqd"), bytes);
    DataFile file;
    ASSERT_TRUE(OpenDataFile(file, directory.Path("echo.sqd")));
    TableState table;
    ScannedParts scanned = ScanSquishStream(table.State, SquishSource{&file, {}}, file.Size);
    EXPECT_EQ(scanned.Failure, ScanFailure::None);
    // The scan leaves its origins in tables of its parts; they reach table.State only once merged
    // and stored.
    StoreMergedOrigins(table.State,
                       MergePartTables(table.State, scanned.Tables, scanned.PartOrigins));
    // Counts every origin line, not the 97 different texts.
    EXPECT_EQ(table.State.OriginsCollected, 3000);
  }
  // The sizes outlast the test, so they are put back for the tests that follow.
  SetScanSizes({});
}

// The JAM scan of the base at base (its path without the extension).
void ScanJamBaseAt(TableState& table, const std::string& base) {
  table.State.JamMode = true;
  table.State.MsgPath = base;
  table.State.JamHeaderPath = base + ".jhr";
  table.State.JamIndexPath = base + ".jdx";
  table.State.JamTextPath = base + ".jdt";
  ScanJamBase(table.State);
}

// Which file the seam cuts, and to how many bytes.
std::string CutPath;
// CutTheFile takes no arguments, so its path and length are passed through these two variables,
// set before the child starts.
off_t CutLength = 0;
void CutTheFile() {
  // A code other than the 2 expected below, so a truncation that failed can't pass for the read
  // error under test.
  if (::truncate(CutPath.c_str(), CutLength) != 0) ::_exit(97);
}

TEST(CutWhileRead, AJamFileCutAfterItsOpeningIsAReadErrorOfThatFile) {
  std::vector<JamMessage> rows(2000);
  for (int number = 0; number < 2000; ++number) {
    rows[number].Text = JamEchomailText({"Hello all."}, Origin(number));
  }
  TempDir directory;
  const std::string base = directory.Path("echo");
  WriteJamBase(base, JamBaseBytes(rows));
  // Read back from disk to give the real file sizes and a copy to restore from.
  const JamBase whole = ReadJamBase(base);
  const struct {
    const char* Extension;
    std::size_t Size;
  } files[] = {
      {".jhr", whole.Headers.size()},
      {".jdx", whole.Index.size()},
      {".jdt", whole.Texts.size()},
  };
  for (unsigned threads : {1u, 3u}) {
    for (const auto& file : files) {
      for (std::size_t cutTo : {file.Size / 2, file.Size - 1}) {
        SCOPED_TRACE(std::string(file.Extension) + " cut to " + std::to_string(cutTo) + " on " +
                     std::to_string(threads) + " threads");
        // The round before left one file cut on disk, so the base is written whole again.
        WriteJamBase(base, whole);
        CutPath = base + file.Extension;
        CutLength = off_t(cutTo);
        std::string output = directory.Path("output");
        int code = ExitCodeInChild(output, [&] {
          // Set inside the child, so neither the sizes nor the cutting function carry over to the
          // whole scan at the end.
          SetScanSizes({256, 0, threads});
          SetJamFilesOpened(CutTheFile);
          TableState table;
          ScanJamBaseAt(table, base);
        });
        EXPECT_EQ(code, 2);
        std::string shown = ReadFileBytes(output);
        std::size_t message = shown.find("Can't read ");
        ASSERT_NE(message, std::string::npos) << Escaped(shown);
        // Takes the message up to its line end; with none, the count is so large that substr runs
        // to the end of the output. The last four characters are then the extension of the file
        // named.
        std::string named = shown.substr(message, shown.find('\n', message) - message);
        EXPECT_TRUE(SameWithoutCase(named.substr(named.size() - 4), file.Extension)) << named;
        // A cut file must not be treated as damaged messages to pass over.
        EXPECT_EQ(shown.find("Skipped"), std::string::npos) << Escaped(shown);
      }
    }
  }
  // Whole, the base reads to its end.
  WriteJamBase(base, whole);
  TableState table;
  ScanJamBaseAt(table, base);
  // Repeated origins don't matter here: each of the 2000 rows counts as a message.
  EXPECT_EQ(table.State.MsgCount, 2000);
  EXPECT_EQ(table.State.DamagedMessages, 0);
}

}  // namespace
}  // namespace zantu::testing
