// The JAM scan through the built binary: the report as in Fido mode for each option that
// matters, the progress line, the names of the files, the stops and exit codes, a read error,
// and the real public bases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

// Twelve messages from a handful of systems, some without an origin line, one with two.
std::vector<std::string> SampleTexts() {
  std::vector<std::string> texts;
  // Ten of the twelve have an origin line; the two empty strings stand for messages without one.
  // The "# Origin:" form counts as well, which the 20.00% checked for 2:461/155 depends on.
  const char* origins[] = {
      "* Origin: The Penguin Den (2:5020/1042)",
      "* Origin: Night Owl Point (2:5020/1042.7)",
      "* Origin: The Penguin Den (2:5020/1042)",
      "",
      "# Origin: Old Timer (2:50/0)",
      "* Origin:    Caf\x82 Terminus (2:320/219)",
      "* Origin: The Penguin Den (2:5020/1042)",
      "* Origin: Fit Station (2:461/155)",
      "",
      "* Origin: Fit Station (2:461/155)",
      "* Origin: The Penguin Den (2:5020/1042)",
      "* Origin: Night Owl Point (2:5020/1042.7)",
  };
  for (const char* origin : origins) {
    texts.push_back(JamEchomailText({"Hello All!", "", "Some text."}, origin));
  }
  // Entry 7 is the first Fit Station message. The added line names the same system, so counting it
  // by mistake would show up as a third message for 2:461/155.
  texts[7] += "* Origin: A second one (2:461/155)\r";
  return texts;
}

// Stores the same texts, in the same order, as a Fido area in "area" and as a JAM base in
// "jam/echo", so that the reports of the two modes can be compared byte for byte.
void WriteBoth(const TempDir& directory, const std::vector<std::string>& texts) {
  std::vector<FidoMessage> stored;
  std::vector<JamMessage> jam;
  for (const std::string& text : texts) {
    FidoMessage message;
    message.Body = text;
    stored.push_back(message);
    JamMessage row;
    row.Text = text;
    jam.push_back(row);
  }
  WriteFidoArea(directory.Path("area"), stored);
  WriteJamBase(directory.Path("jam/echo"), JamBaseBytes(jam));
}

// What follows the scan's progress line: the sort, the report, "Finished!".
std::string AfterTheProgressLine(const std::string& output) {
  // The part before "Sorting" names the path scanned and so differs between the modes. If the word
  // is missing the whole output is returned, and a failed comparison then shows what the program
  // did print.
  std::size_t at = output.find("Sorting");
  return at == std::string::npos ? output : output.substr(at);
}

TEST(ScanJam, TheReportIsTheFidoModesForEachOptionThatMatters) {
  TempDir directory;
  WriteBoth(directory, SampleTexts());
  // A report file must be the last option of its row: extra.back() decides below whether the
  // report is read from REPORT.TXT or from standard output.
  const std::vector<std::vector<std::string>> combinations = {
      {"/F-REPORT.TXT"},
      {"/N", "/F-REPORT.TXT"},
      {"/Sa-", "/F-REPORT.TXT"},
      {"/N", "/Sa-", "/TBy_node", "/L1", "/F-REPORT.TXT"},
      {"/So-"},  // the screen report
  };
  RunOptions options;
  // The relative /Parea, /Pjam/ECHO and /F-REPORT.TXT all resolve from here.
  options.WorkingDirectory = directory.Root;
  // The summary carries the time of the run, so without a fixed clock two runs could differ in
  // that alone.
  options.Environment = FixedClock("2026-03-07 09:05:03");
  for (const std::vector<std::string>& extra : combinations) {
    SCOPED_TRACE(Joined(extra));
    std::vector<std::string> fido = {"/Parea"}, jam = {"/Pjam/ECHO", "/J"};
    fido.insert(fido.end(), extra.begin(), extra.end());
    jam.insert(jam.end(), extra.begin(), extra.end());
    RunResult fromFido = RunZantu(fido, options);
    // Has to be read before the JAM run starts, because that run writes its report under the same
    // name.
    std::string fidoReport = extra.back() == "/F-REPORT.TXT"
                                 ? ReadFileBytes(directory.Path("REPORT.TXT"))
                                 : AfterTheProgressLine(fromFido.Output);
    RunResult fromJam = RunZantu(jam, options);
    EXPECT_EQ(fromJam.ExitCode, 0) << Escaped(fromJam.Output);
    EXPECT_EQ(fromJam.ExitCode, fromFido.ExitCode);
    std::string jamReport = extra.back() == "/F-REPORT.TXT"
                                ? ReadFileBytes(directory.Path("REPORT.TXT"))
                                : AfterTheProgressLine(fromJam.Output);
    EXPECT_EQ(jamReport, fidoReport);
    // The summary counts all twelve messages, the two without an origin line included.
    EXPECT_NE(jamReport.find("12 msgs on 07 Mar 09:05:03"), std::string::npos)
        << Escaped(jamReport);
    // The base was given as jam/ECHO but is shown as jam/echo, the spelling on disk.
    EXPECT_NE(fromJam.Output.find(MessageProgressLine(12, directory.Path("jam/echo"))),
              std::string::npos)
        << Escaped(fromJam.Output);
  }
  // The one text that holds two origin lines counts the first only.
  RunResult nodes = RunZantu({"/Pjam/echo", "/J", "/N", "/Sa-"}, options);
  // Messages 7 and 9 make 2, and the share is of the ten messages with an origin line: 2 / 10 =
  // 20.00%, not 2 / 12 = 16.67%. Had the second origin line counted too, the entry would show 3.
  EXPECT_NE(nodes.Output.find("  2:461/155.0           2 msg   20.00%"), std::string::npos)
      << Escaped(nodes.Output);
}

TEST(ScanJam, ProgressLineAndDamagedMessagesWithStandardOutputRedirected) {
  for (int count : {1, 9, 10, 12, 101}) {
    SCOPED_TRACE(count);
    TempDir directory;
    std::vector<JamMessage> rows(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
      rows[std::size_t(k)].Text =
          JamEchomailText({"Hi"}, "* Origin: Node " + std::to_string(k % 3) + " (1:2/3)");
    }
    // Two damaged messages and a deleted one: they count in the index records, not as read.
    if (count >= 10) {
      // Rows 3, 5 and 7 exist only in the larger bases, hence the limit on count.
      rows[3].Signed = false;
      // A text length of 2^30 bytes reaches far past the end of the small text file, so the
      // message cannot be read whole.
      rows[5].TextLength = 1 << 30;
      rows[7].Deleted = true;
    }
    WriteJamBase(directory.Path("echo"), JamBaseBytes(rows));
    RunOptions options;
    options.StandardOutputPath = directory.Path("out.txt");
    RunResult result =
        RunZantu({"/J", "/P" + directory.Path("echo"), "/F-" + directory.Path("r.txt")}, options);
    std::string output = ReadFileBytes(directory.Path("out.txt"));
    // The progress line counts index records, so it shows the full count even when some of them
    // are damaged or deleted.
    std::string expected = MessageProgressLine(count, directory.Path("echo"));
    std::size_t at = output.find("Processing");
    ASSERT_NE(at, std::string::npos) << Escaped(output);
    EXPECT_EQ(output.substr(at, expected.size()), expected);
    std::string report = ReadFileBytes(directory.Path("r.txt"));
    if (count < 10) {
      EXPECT_EQ(result.ExitCode, 0) << Escaped(output);
      // Eight characters are the line feed and "Sorting": with nothing damaged, no other line may
      // come between.
      EXPECT_EQ(output.substr(at + expected.size(), 8), "\nSorting");
      EXPECT_NE(report.find(" in " + std::to_string(count) + " msgs on "), std::string::npos);
    } else {
      // Damage sets the exit code to 2 although the run goes on and the report is written.
      EXPECT_EQ(result.ExitCode, 2) << Escaped(output);
      // Only the two damaged messages are named as skipped; the deleted one is left out without a
      // word.
      EXPECT_TRUE(output.substr(at + expected.size())
                      .starts_with("Skipped 2 damaged messages in " + directory.Path("echo.jhr") +
                                   "\n\nSorting"))
          << Escaped(output);
      // Both damaged messages and the deleted one are missing from the total, so 10 records give 7
      // msgs and 101 give 98.
      EXPECT_NE(report.find(" in " + std::to_string(count - 3) + " msgs on "), std::string::npos)
          << Escaped(report);
    }
  }
}

TEST(ScanJam, FilesAreFoundWithoutRegardToCase) {
  TempDir directory;
  JamMessage message;
  message.Text = JamEchomailText({"Hi"}, "* Origin: Found (1:2/3)");
  JamBase base = JamBaseBytes({message});
  MakeDirectory(directory.Path("Lower"));
  WriteJamBase(directory.Path("Lower/ru.linux"), base);
  MakeDirectory(directory.Path("UPPER"));
  // These are written one by one to give each file its own spelling. The text file's name differs
  // in case from the other two, so its name cannot be derived from the header file's.
  WriteFileBytes(directory.Path("UPPER/RU.LINUX.JHR"), base.Headers);
  WriteFileBytes(directory.Path("UPPER/RU.LINUX.JDX"), base.Index);
  WriteFileBytes(directory.Path("UPPER/Ru.Linux.Jdt"), base.Texts);
  // The directory's case is wrong in some of these paths as well, so each part of the path has to
  // be matched, not just the file name.
  for (const char* path :
       {"LOWER/RU.LINUX", "lower/ru.linux", "upper/ru.linux", "Upper/Ru.Linux"}) {
    RunResult result = RunZantu({"/P" + directory.Path(path), "/J", "/F-" + directory.Path("r")});
    EXPECT_EQ(result.ExitCode, 0) << path << "\n" << Escaped(result.Output);
    EXPECT_NE(ReadFileBytes(directory.Path("r")).find(" Found (1:2/3)"), std::string::npos) << path;
  }
}

// Both bases share the path "echo" and differ in their extensions, so /P fits either and only the
// order of /$ and /J decides. The place of /P between them does not matter.
TEST(ScanJam, OfSquishAndJamTheLastGiven) {
  TempDir directory;
  JamMessage message;
  message.Text = JamEchomailText({"Hi"}, "* Origin: In the JAM base (1:2/3)");
  WriteJamBase(directory.Path("echo"), JamBaseBytes({message}));
  // A bare origin line is enough for a Squish base here, as the scan finds it without any frames
  // or headers around it.
  WriteFileBytes(directory.Path("echo.sqd"), "* Origin: In the Squish base (1:2/4)\r");
  std::string base = "/P" + directory.Path("echo");
  RunResult jam = RunZantu({"/$", base, "/J"});
  EXPECT_EQ(jam.ExitCode, 0);
  EXPECT_NE(jam.Output.find(" In the JAM base (1:2/3)"), std::string::npos);
  EXPECT_EQ(jam.Output.find(" In the Squish base"), std::string::npos);
  RunResult squish = RunZantu({"/J", base, "/$"});
  EXPECT_EQ(squish.ExitCode, 0);
  EXPECT_NE(squish.Output.find(" In the Squish base (1:2/4)"), std::string::npos);
  EXPECT_EQ(squish.Output.find(" In the JAM base"), std::string::npos);
}

TEST(ScanJam, StopsAndExitCodes) {
  // Readable but without an origin line, so a base made of it ends with exit code 1 and any 2
  // below comes from what the row changes.
  JamMessage quiet;
  quiet.Text = JamEchomailText({"Hi"}, "");
  JamMessage damaged = quiet;
  damaged.Signed = false;
  const JamBase withoutOrigins = JamBaseBytes({quiet, quiet});
  const JamBase withDamage = JamBaseBytes({quiet, damaged});
  struct Row {
    const char* Name;
    std::vector<std::string> Files;  // of withoutOrigins unless told: "jhr", "jdx", "jdt"
    std::function<void(JamBase&)> Spoil;
    std::string Expected;  // after the path of echo.*; "" for no origins
    int ExitCode;
  };
  // Three outcomes are covered: a missing or foreign file stops the run with 2, a sound base
  // without origins gives 1, and damage turns that 1 into 2. Files left out of a row's list are
  // never written, which is how a missing file is made.
  const std::vector<Row> rows = {
      {"no .JHR", {"jdx", "jdt"}, nullptr, ".jhr does not exist!", 2},
      {"no .JDX", {"jhr", "jdt"}, nullptr, ".jdx does not exist!", 2},
      {"no .JDT", {"jhr", "jdx"}, nullptr, ".jdt does not exist!", 2},
      {"a .JHR without signature",
       {"jhr", "jdx", "jdt"},
       [](JamBase& base) { base.Headers[0] = 'j'; },
       ".jhr is not a JAM message base",
       2},
      {"a .JHR without its whole base header",
       {"jhr", "jdx", "jdt"},
       [](JamBase& base) { base.Headers.resize(1000); },
       ".jhr is not a JAM message base",
       2},
      {"an empty .JHR",
       {"jhr", "jdx", "jdt"},
       [](JamBase& base) { base.Headers.clear(); },
       ".jhr is not a JAM message base",
       2},
      {"no origin line", {"jhr", "jdx", "jdt"}, nullptr, "", 1},
      {"an empty base",
       {"jhr", "jdx", "jdt"},
       [](JamBase& base) {
         // 1024 bytes are the base header alone, with no message headers after it. Compare the row
         // cut to 1000, which is refused as no JAM base.
         base.Headers.resize(1024);
         base.Index.clear();
         base.Texts.clear();
       },
       "",
       1},
      {"no origin line and a damaged message",
       {"jhr", "jdx", "jdt"},
       [&](JamBase& base) { base = withDamage; },
       "",
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TempDir directory;
    // A fresh copy for each row, so that one row's changes do not carry over to the next.
    JamBase base = withoutOrigins;
    // A null Spoil must be tested for first: calling an empty std::function throws.
    if (row.Spoil) row.Spoil(base);
    for (const std::string& file : row.Files) {
      const std::string& bytes = file == "jhr"   ? base.Headers
                                 : file == "jdx" ? base.Index
                                                 : base.Texts;
      WriteFileBytes(directory.Path("echo." + file), bytes);
    }
    RunResult result = RunZantu({"/P" + directory.Path("echo"), "/J", "/F-" + directory.Path("r")});
    EXPECT_EQ(result.ExitCode, row.ExitCode) << Escaped(result.Output);
    std::string path = directory.Path("echo");
    if (row.Expected.empty()) {
      std::string expected = "No Origin lines found!\n";
      EXPECT_TRUE(result.Output.ends_with(expected)) << Escaped(result.Output);
      // With nothing to report the sort is left out, damaged messages or not.
      EXPECT_EQ(result.Output.find("Sorting"), std::string::npos);
      bool damagedToo = row.ExitCode == 2;
      // Comparing with damagedToo checks both directions: the line must be there for the damaged
      // base and must not appear for the others. For one message the wording is singular.
      EXPECT_EQ(result.Output.find("\nSkipped 1 damaged message in " + path + ".jhr\n\n" +
                                   expected) != std::string::npos,
                damagedToo)
          << Escaped(result.Output);
    } else {
      // As in Fido mode the usage text follows the error, and the stop comes before any progress
      // line.
      EXPECT_NE(result.Output.find("\n\nERROR: " + path + row.Expected + "\n\nZantu [/P"),
                std::string::npos)
          << Escaped(result.Output);
      EXPECT_EQ(result.Output.find("Processing"), std::string::npos);
    }
  }
}

// A library to preload: reads of a file named *.JDT fail with an I/O error from the offset in
// FAIL_READS_FROM on, as a failing disk would.
constexpr const char* FailingReads = R"(#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
static int Failing(int descriptor, off_t offset) {
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
  ssize_t length = readlink(link, path, sizeof path);
  const char* from = getenv("FAIL_READS_FROM");
  return from && length > 4 && memcmp(path + length - 4, ".jdt", 4) == 0 && offset >= atoll(from);
}
ssize_t pread(int descriptor, void* buffer, size_t size, off_t offset) {
  static ssize_t (*next)(int, void*, size_t, off_t);
  if (!next) next = (ssize_t (*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
  if (Failing(descriptor, offset)) {
    errno = EIO;
    return -1;
  }
  return next(descriptor, buffer, size, offset);
}
ssize_t pread64(int descriptor, void* buffer, size_t size, off_t offset) {
  return pread(descriptor, buffer, size, offset);
}
)";

// AddressSanitizer refuses to start when another preloaded library comes before its runtime,
// unless this check is turned off. Options already set are kept, joined by a colon, with ours
// last; a build without the sanitizer ignores the variable.
std::string PreloadAsanOptions() {
  const char* current = std::getenv("ASAN_OPTIONS");
  std::string options = current != nullptr && *current != '\0' ? std::string(current) + ":" : "";
  return "ASAN_OPTIONS=" + options + "verify_asan_link_order=0";
}

TEST(ScanJam, AReadErrorStopsTheRun) {
  TempDir directory;
  WriteFileBytes(directory.Path("failing.c"), FailingReads);
  // The library is built at test time, since LD_PRELOAD needs a shared object on disk.
  RunResult built = RunCommand({"cc", "-shared", "-fPIC", "-o", directory.Path("failing.so"),
                                directory.Path("failing.c"), "-ldl"});
  if (built.ExitCode != 0) GTEST_SKIP() << "no C compiler to build the failing reader";
  // Texts of 1000 bytes: the reads of the text window fail from the second megabyte on.
  std::vector<JamMessage> rows(3000);
  // 3000 texts of more than 900 bytes make over 2.7 million bytes, well past the 1048576 at which
  // reads begin to fail.
  for (std::size_t k = 0; k < rows.size(); ++k) {
    rows[k].Text = JamEchomailText({std::string(900, 't')}, "* Origin: Node (1:2/3)");
  }
  WriteJamBase(directory.Path("echo"), JamBaseBytes(rows));
  RunOptions options;
  // The limit is compared with the offset where a read starts, so reads that begin in the first
  // megabyte succeed and the scan gets under way before it fails.
  options.Environment = {"LD_PRELOAD=" + directory.Path("failing.so"),
                         "FAIL_READS_FROM=" + std::to_string(1 << 20), PreloadAsanOptions()};
  RunResult result =
      RunZantu({"/P" + directory.Path("echo"), "/J", "/F-" + directory.Path("r.txt")}, options);
  EXPECT_EQ(result.ExitCode, 2);
  // The error is the last thing printed: no usage text follows, unlike the stops before the scan.
  std::string expected = "\n\nCan't read " + directory.Path("echo.jdt") + "\n";
  ASSERT_GE(result.Output.size(), expected.size());
  EXPECT_TRUE(result.Output.ends_with(expected)) << Escaped(result.Output.substr(0, 300));
  // The progress line had begun, so the error came in the middle of the scan. The count reached is
  // left open, as it depends on how the program reads ahead.
  EXPECT_NE(result.Output.find(" of 3000 in "), std::string::npos);
  EXPECT_EQ(result.Output.find("Sorting"), std::string::npos);
  EXPECT_FALSE(FileExists(directory.Path("r.txt")));  // a failed run creates no report
}

// The three real bases have no origin lines; they show what real writers leave in the headers.
TEST(ScanJam, RealBasesOfThreeBbsPackages) {
  const std::string corpus = CorpusPath("jam-jamjam");
  // One header file stands for the whole corpus, and without it the test is skipped.
  ZANTU_SKIP_WITHOUT_CORPUS(corpus + "/general.jhr");
  // The base is shown by its header file's name on disk.
  for (auto [name, shown] : {std::pair{"elebbs", "elebbs"}, std::pair{"GENERAL", "general"}}) {
    RunResult result = RunZantu({"/P" + corpus + "/" + name, "/J"});
    // Exit code 1 and not 2: the headers are all accepted, with no message skipped as damaged.
    EXPECT_EQ(result.ExitCode, 1) << name << "\n" << Escaped(result.Output);
    EXPECT_TRUE(result.Output.ends_with(MessageProgressLine(4, corpus + "/" + shown) +
                                        "\nNo Origin lines found!\n"))
        << name << "\n"
        << Escaped(result.Output);
  }
  // Its index is named ra..jdx: the base has none under the name that /P gives.
  RunResult ra = RunZantu({"/P" + corpus + "/ra", "/J"});
  EXPECT_EQ(ra.ExitCode, 2);
  // The error names the index and not the header file, so ra.jhr was found and the search failed
  // at the .jdx.
  EXPECT_NE(ra.Output.find("ERROR: " + corpus + "/ra.jdx" + " does not exist!\n"),
            std::string::npos)
      << Escaped(ra.Output);
}

}  // namespace
}  // namespace zantu::testing
