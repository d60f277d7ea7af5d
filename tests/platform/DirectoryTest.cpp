/*
 * Builds directory trees on disk and checks which names a directory search reports and in what
 * order. Searches run through one helper, which first resolves the typed directory to a host path,
 * then hands that path and the pattern to SearchDirectory. Results are mostly compared in joined
 * form, so a wrong order fails just as a missing name does.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::Joined;
using testing::TempDir;
using Names = std::vector<std::string>;

// A directory as typed (found as ListMessageFiles finds it) and a DOS-style name pattern.
struct PatternIn {
  // Tests fill this by position, and both fields are strings, so a swapped pair would still
  // compile.
  std::string Directory;
  std::string Pattern;
};

// The list starts with a stale name, so a search that appends instead of replacing, or leaves the
// list alone on failure, shows up in the result. The path is searched even when the look-up did
// not find the directory; the outcome must then be something other than Listed.
Names Search(const PatternIn& search) {
  Names found{"left over from an earlier search"};
  HostPath directory = FindHostPath(search.Directory);
  DirectoryListing listing = SearchDirectory(directory.Path, search.Pattern, found);
  if (directory.State != HostPathState::Found) {
    EXPECT_NE(int(listing), int(DirectoryListing::Listed)) << search.Directory;
  }
  return found;
}

TEST(DirectorySearch, ListsRegularFilesOnlyInNaturalOrder) {
  TempDir dir;
  for (const char* name :
       {"10.MSG", "2.msg", "1.Msg", "100.MSG", "9.MSG", "readme.txt", "LASTREAD"}) {
    testing::WriteFileBytes(dir.Path(name), "x");
  }
  testing::WriteFileBytes(dir.Path("3.MSG"), "read-only");
  ::chmod(dir.Path("3.MSG").c_str(), 0444);
  // Matches both patterns below by its text, yet is expected in neither list: names with a leading
  // dot are left out.
  testing::WriteFileBytes(dir.Path(".4.MSG"), "hidden");
  testing::MakeDirectory(dir.Path("5.MSG"));
  testing::MakeDirectory(dir.Path(".hidden.msg"));
  ASSERT_EQ(::mkfifo(dir.Path("6.MSG").c_str(), 0600), 0);
  // A link counts as what it points to: 7.MSG leads to a regular file and is listed, while 8.MSG
  // (a directory), 11.MSG (a device) and 12.MSG (nothing) are not.
  ASSERT_EQ(::symlink(dir.Path("10.MSG").c_str(), dir.Path("7.MSG").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Path("5.MSG").c_str(), dir.Path("8.MSG").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/null", dir.Path("11.MSG").c_str()), 0);
  ASSERT_EQ(::symlink(dir.Path("gone").c_str(), dir.Path("12.MSG").c_str()), 0);

  EXPECT_EQ(Joined(Search(PatternIn(dir.Root, "*.MSG"))),
            Joined({"1.Msg", "2.msg", "3.MSG", "7.MSG", "9.MSG", "10.MSG", "100.MSG"}));
  EXPECT_EQ(Joined(Search(PatternIn(dir.Root, "*"))),
            Joined({"1.Msg", "2.msg", "3.MSG", "7.MSG", "9.MSG", "10.MSG", "100.MSG", "LASTREAD",
                    "readme.txt"}));
}

TEST(DirectorySearch, MatchesWildcardsWithoutRegardToCase) {
  TempDir dir;
  for (const char* name : {"a.msg", "AB.MSG", "abc.Msg", "b.msg.bak", "x.msgx", "msg"}) {
    testing::WriteFileBytes(dir.Path(name), "x");
  }
  // A pattern has to cover the whole name, so "*.MSG" passes over x.msgx. A "*" may stand for
  // nothing ("*MSG" finds msg), but "?" needs one character, so "A.MSG?" does not find a.msg. An
  // empty pattern matches nothing.
  const struct {
    const char* Pattern;
    Names Expected;
  } cases[] = {
      {"*.MSG", {"a.msg", "AB.MSG", "abc.Msg"}},
      {"*.mSg", {"a.msg", "AB.MSG", "abc.Msg"}},
      {"?.MSG", {"a.msg"}},
      {"??.MSG", {"AB.MSG"}},
      {"A*", {"a.msg", "AB.MSG", "abc.Msg"}},
      {"*B*", {"AB.MSG", "abc.Msg", "b.msg.bak"}},
      {"*.MSG*", {"a.msg", "AB.MSG", "abc.Msg", "b.msg.bak", "x.msgx"}},
      {"MSG", {"msg"}},
      {"*MSG", {"a.msg", "AB.MSG", "abc.Msg", "msg"}},
      {"A.MSG?", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Joined(Search(PatternIn(dir.Root, c.Pattern))), Joined(c.Expected)) << c.Pattern;
  }
}

// Equal values are ordered by fewer leading zeros: 1, 01, 001, then 2. The two longest numbers do
// not fit in 64 bits, so turning a digit run into an integer of that size would break their order.
TEST(DirectorySearch, NaturalOrderComparesDigitRunsByValue) {
  // Each name must come before the next one.
  const Names ordered = {"1.MSG",
                         "01.MSG",
                         "001.msg",
                         "2.MSG",
                         "9.MSG",
                         "10.MSG",
                         "010.MSG",
                         "99.MSG",
                         "100.MSG",
                         "99999999999999999999999.MSG",
                         "100000000000000000000000.MSG",
                         "a2.MSG",
                         "A10.MSG",
                         "b1.MSG",
                         "B1x.MSG",
                         "MSG2.MSG",
                         "MSG10.MSG",
                         "msg11.MSG"};
  TempDir dir;
  for (const std::string& name : ordered) testing::WriteFileBytes(dir.Path(name), "x");
  EXPECT_EQ(Joined(Search(PatternIn(dir.Root, "*"))), Joined(ordered));
}

// The four names must exist side by side, which takes a file system that tells case apart.
// Capitals have the lower byte values, so A.msg precedes a.MSG.
TEST(DirectorySearch, NamesEqualButForCaseComeInByteOrder) {
  TempDir dir;
  for (const char* name : {"a.msg", "A.MSG", "a.MSG", "A.msg"})
    testing::WriteFileBytes(dir.Path(name), "x");
  EXPECT_EQ(Joined(Search(PatternIn(dir.Root, "*.msg"))),
            Joined({"A.MSG", "A.msg", "a.MSG", "a.msg"}));
}

TEST(DirectorySearch, FindsTheDirectoryWithoutRegardToCase) {
  TempDir dir;
  testing::MakeDirectory(dir.Path("Fido/Echo"));
  testing::WriteFileBytes(dir.Path("Fido/Echo/1.MSG"), "x");
  EXPECT_EQ(Joined(Search(PatternIn(dir.Path("FIDO/ECHO"), "*.MSG"))), Joined({"1.MSG"}));
  // Doubled and trailing slashes must not hinder the look-up.
  EXPECT_EQ(Joined(Search(PatternIn(dir.Path("fido//echo/"), "*.MSG"))), Joined({"1.MSG"}));
}

TEST(DirectorySearch, ListsARealReadOnlyMessageBase) {
  const std::string base = testing::CorpusPath("msg-crashmail-mystic");
  ZANTU_SKIP_WITHOUT_CORPUS(base + "/1.msg");
  EXPECT_EQ(Joined(Search(PatternIn(base, "*.Msg"))),
            Joined({"1.msg", "2.msg", "3.msg", "4.msg", "5.msg"}));
}

TEST(DirectorySearch, FailsWhenNothingMatchesOrTheDirectoryIsMissing) {
  TempDir dir;
  testing::MakeDirectory(dir.Path("EMPTY"));
  // The one entry matches the pattern by name but is a directory, so the result is still empty.
  testing::MakeDirectory(dir.Path("ONLYDIRS/1.MSG"));
  testing::WriteFileBytes(dir.Path("FILE"), "x");
  EXPECT_EQ(Search(PatternIn(dir.Path("EMPTY"), "*.MSG")), Names{});
  EXPECT_EQ(Search(PatternIn(dir.Path("ONLYDIRS"), "*.MSG")), Names{});
  EXPECT_EQ(Search(PatternIn(dir.Path("MISSING"), "*.MSG")), Names{});
  // Here a regular file stands where the directory should be.
  EXPECT_EQ(Search(PatternIn(dir.Path("FILE"), "*")), Names{});
  EXPECT_EQ(Search({"D:\\", "*.MSG"}), Names{});
}

}  // namespace
}  // namespace zantu
