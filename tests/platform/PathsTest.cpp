#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "platform/paths/ReachedPath.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::TempDir;

struct ExpansionCase {
  const char* Name;
  const char* HostCurrentDirectory;
  const char* Expanded;  // a host path, or another drive's DOS form
};

TEST(ExpandNameFrom, TakesDosFormsAndHostPathsAndKeepsTheLetterCase) {
  const ExpansionCase cases[] = {
      // Relative names, the current drive, the case typed.
      {"origins.txt", "/home/sysop/fido", "/home/sysop/fido/origins.txt"},
      {"sub\\Out.txt", "/home/sysop", "/home/sysop/sub/Out.txt"},
      {"*.Msg", "/srv/Fido", "/srv/Fido/*.Msg"},
      {"c:out.txt", "/home", "/home/out.txt"},
      {"x.txt", "/", "/x.txt"},
      // Empty name and bare drives: the current directory with a trailing separator.
      {"", "/home/sysop/fido", "/home/sysop/fido/"},
      {"", "/", "/"},
      {"c:", "/home", "/home/"},
      {"d:", "/home", "D:\\"},
      // Other drives: their current directory is the root; only the letter is raised.
      {"d:report.txt", "/home", "D:\\report.txt"},
      {"A:\\x\\Y", "/home", "A:\\x\\Y"},
      // Absolute names ignore the current directory.
      {"\\fido\\echo", "/home/sysop", "/fido/echo"},
      {"C:\\FIDO\\ECHO\\", "/home", "/FIDO/ECHO/"},
      {"\\", "/home", "/"},
      // "." and "..", never above the root.
      {".", "/home/sysop", "/home/sysop"},
      {"..", "/home/sysop", "/home"},
      {"..\\..\\..\\..", "/home/sysop", "/"},
      {"a\\.\\b\\..\\c", "/home", "/home/a/c"},
      {"\\..\\x", "/home", "/x"},
      {"D:..\\..\\x", "/home", "D:\\x"},
      {".\\", "/home", "/home/"},
      // "/" is a separator; runs of separators count as one.
      {"/srv/fido/echo", "/home", "/srv/fido/echo"},
      {"/srv/fido/echo/\\*.Msg", "/home", "/srv/fido/echo/*.Msg"},
      {"a//b\\\\c", "/home", "/home/a/b/c"},
      {"/dev/full", "/home", "/dev/full"},
      // No byte changes.
      {"\x8e\xa0\xe4~_-{z}.txt", "/home", "/home/\x8e\xa0\xe4~_-{z}.txt"},
      {"1:x", "/home", "1:\\x"},
      // A separator is no drive letter.
      {"/:x", "/home", "/:x"},
      {"\\:x\\y:", "/home", "/:x/y:"},
  };
  for (const ExpansionCase& c : cases) {
    ExpandedName expanded = ExpandNameFrom(c.Name, c.HostCurrentDirectory);
    EXPECT_EQ(expanded.Path, c.Expanded)
        << "name " << testing::Escaped(c.Name) << " in " << c.HostCurrentDirectory;
    EXPECT_EQ(expanded.OnHost, c.Expanded[0] == '/') << testing::Escaped(c.Name);
    // A host path typed again leads to itself.
    if (expanded.OnHost) {
      EXPECT_EQ(ExpandNameFrom(expanded.Path, "/elsewhere").Path, c.Expanded);
    }
  }
}

TEST(ExpandNameFrom, NeverCutsLongPaths) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "/Component" + std::to_string(i);
  EXPECT_EQ(ExpandNameFrom(deep + "\\name.txt", "/").Path, deep + "/name.txt");
  EXPECT_EQ(ExpandNameFrom("name.txt", deep).Path, deep + "/name.txt");
}

TEST(ExpandName, UsesTheWorkingDirectory) {
  char buffer[4096];
  ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
  EXPECT_EQ(ExpandName("x").Path, ExpandNameFrom("x", buffer).Path);
}

TEST(PathParts, SplitAtTheLastSeparatorOrColon) {
  const struct {
    const char* Path;
    const char* Directory;
    const char* Name;
  } cases[] = {
      {"C:\\FIDO\\MAIL\\*.Msg", "C:\\FIDO\\MAIL\\", "*.Msg"},
      {"/srv/fido/mail\\*.Msg", "/srv/fido/mail\\", "*.Msg"},
      {"/srv/fido/*.Msg", "/srv/fido/", "*.Msg"},
      {"C:\\", "C:\\", ""},
      {"C:X", "C:", "X"},
      {"NAME", "", "NAME"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryPart(c.Path), c.Directory) << c.Path;
    EXPECT_EQ(NamePart(c.Path), c.Name) << c.Path;
  }
}

// The pattern must cover the whole name, not just its start. "*ABC*ABD" on "ABCABABD": the first
// star takes nothing and ABC fits; the second tries nothing, then "A", and with "AB" leaves "ABD",
// which fits. "*.*" has no special meaning as in DOS: the name needs a dot.
TEST(MatchesPattern, StarIsAnyRunQuestionMarkOneByteAndOnlyAToZFoldCase) {
  const struct {
    const char* Pattern;
    const char* Name;
    bool Matches;
  } cases[] = {
      // Plain bytes, a-z without regard to case.
      {"1.MSG", "1.MSG", true},
      {"1.MSG", "1.msg", true},
      {"1.msg", "1.Msg", true},
      {"1.MSG", "1.MSX", false},
      {"1.MSG", "1.MS", false},
      {"1.MS", "1.MSG", false},
      {"", "", true},
      {"", "A", false},
      // Only a-z fold: no other pair of bytes 32 apart is the same letter.
      {"@", "`", false},
      {"[", "{", false},
      {"^", "~", false},
      {"\xc4", "\xe4", false},
      {"\xe4", "\xe4", true},
      // "?" is exactly one byte, whatever it is.
      {"?.MSG", "A.MSG", true},
      {"?.MSG", "AB.MSG", false},
      {"?.MSG", ".MSG", false},
      {"?", ".", true},
      {"?", "\xff", true},
      {"?", "", false},
      {"a?c", "a?c", true},
      // "*" is any run of bytes, the empty one too, anywhere in the pattern.
      {"*", "", true},
      {"*", ".hidden", true},
      {"*.MSG", "abc.msg", true},
      {"*.MSG", ".MSG", true},
      {"*.MSG", "b.msg.bak", false},
      {"*.MSG", "x.msgx", false},
      {"*.MSG*", "b.msg.bak", true},
      {"*MSG", "msg", true},
      {"A*", "abc.Msg", true},
      {"*B*", "AB.MSG", true},
      {"*B*", "A.MSG", false},
      {"**", "x", true},
      {"*?", "", false},
      {"?*", "a", true},
      {"*.*", "noext", false},
      {"*.*", "a.b", true},
      // A star must give back what it took when the rest fails further on.
      {"*AB", "AAB", true},
      {"*A?C", "ABAXC", true},
      {"A*B*C", "AXBYC", true},
      {"A*B*C", "AXCYB", false},
      {"*ABC*ABD", "ABCABABD", true},
      {"*ABC*ABD", "ABCABABE", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.Pattern, c.Name), c.Matches)
        << testing::Escaped(c.Pattern) << " on " << testing::Escaped(c.Name);
  }
}

// Digit runs compare as numbers, so "9.MSG" comes before "10.MSG" although "9" is the greater
// byte. The numbers have no upper limit: 18446744073709551616 held in 64 bits would wrap to 0 and
// land near the front. Plain bytes decide only between names otherwise equal, which leaves no two
// different names of the list tied.
TEST(NaturallyBefore, OrdersDigitRunsByValueAndTheRestByCapitals) {
  // Each name comes before every later one.
  const std::vector<std::string> ordered = {
      "",
      "0",
      "00",
      "1",
      "1.MSG",
      "01.MSG",
      "001.msg",
      "2.MSG",
      "9.MSG",
      "10.MSG",
      "010.MSG",
      "99.MSG",
      "100.MSG",
      "18446744073709551615.MSG",  // the largest 64-bit number, and beyond it
      "18446744073709551616.MSG",
      "99999999999999999999999.MSG",
      "100000000000000000000000.MSG",
      "A",
      "a1c",  // equal values: the shorter run first, whatever follows
      "a01b",
      "a2.MSG",
      "A10.MSG",
      "AB",  // capitals: "B" (66) before "_" (95), though "b" (98) is after it
      "a_",
      "b1.MSG",
      "B1x.MSG",
      "MSG2.MSG",
      "MSG10.MSG",
      "msg11.MSG",
      // Equal but for case: by plain bytes.
      "X.MSG",
      "X.msg",
      "x.MSG",
      "x.msg",
      // Other bytes as they are: "`" and "~" are not "@" and "^", and come after every letter.
      "`",
      "~",
  };
  // Every pair is tried both ways and every name against itself, not just neighbours. std::sort
  // needs such a consistent order; with a comparison that contradicts itself its behaviour is
  // undefined.
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    EXPECT_FALSE(NaturallyBefore(ordered[i], ordered[i])) << ordered[i];
    for (std::size_t j = i + 1; j < ordered.size(); ++j) {
      EXPECT_TRUE(NaturallyBefore(ordered[i], ordered[j])) << ordered[i] << " < " << ordered[j];
      EXPECT_FALSE(NaturallyBefore(ordered[j], ordered[i])) << ordered[j] << " > " << ordered[i];
    }
  }
  // A sort by it, from any order, gives the same list.
  std::vector<std::string> shuffled = ordered;
  // The fixed seed makes a failing order come up again on the next run.
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(12345));
  std::sort(shuffled.begin(), shuffled.end(), NaturallyBefore);
  EXPECT_EQ(shuffled, ordered);
}

// "@[^" and "`{~" differ by 32 in each byte, as capitals and small letters do, so folding by that
// one bit alone would wrongly make them the same.
TEST(SameWithoutCase, FoldsOnlyAToZ) {
  const struct {
    const char* Left;
    const char* Right;
    bool Same;
  } cases[] = {
      {"", "", true},
      {"ReadMe.Msg", "README.MSG", true},
      {"readme", "READMF", false},
      {"readme", "readm", false},
      {"@[^", "`{~", false},
      {"\xe4", "\xc4", false},
      {"\xe4", "\xe4", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SameWithoutCase(c.Left, c.Right), c.Same)
        << testing::Escaped(c.Left) << " and " << testing::Escaped(c.Right);
    // Tried the other way round as well, so that folding just one of the two sides would show.
    EXPECT_EQ(SameWithoutCase(c.Right, c.Left), c.Same)
        << testing::Escaped(c.Right) << " and " << testing::Escaped(c.Left);
  }
}

// The names a base's files take: what the area's listing takes, or a Squish or JAM base's own
// file names in any case, whether the file exists or not.
TEST(IsNameOfBase, TheListingsNamesAndTheBasesFilesInAnyCase) {
  const BaseNames area{"*.MSG", {}};
  const BaseNames squish{"", {"ECHO.SQD", "ECHO.SQI", "ECHO.SQL"}};
  const struct {
    const BaseNames& Base;
    const char* Name;
    bool Taken;
  } cases[] = {
      {area, "1.MSG", true},
      {area, "3.msg", true},
      {area, "new.Msg", true},
      {area, "report.msg", true},
      {area, ".msg", false},  // hidden: no listing takes it
      {area, ".zantu-12-abcdefgh.tmp", false},
      {area, ".hidden.msg", false},
      {area, "1.MSG.txt", false},
      {area, "report.txt", false},
      {area, "1.MS", false},
      {squish, "ECHO.SQD", true},
      {squish, "echo.sqi", true},
      {squish, "Echo.Sql", true},
      {squish, "ECHO.SQX", false},
      {squish, "ECHO2.SQD", false},
      {squish, "ECHO.SQD.bak", false},
      {squish, "1.MSG", false},
      {squish, "ECHO.TXT", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNameOfBase(c.Base, c.Name), c.Taken) << c.Name;
  }
  EXPECT_FALSE(IsNameOfBase(BaseNames{}, "1.MSG"));
}

struct LookUpCase {
  std::string Typed;
  HostPathState State;
  std::string Path;
};

void ExpectLookUps(const std::vector<LookUpCase>& cases) {
  for (const LookUpCase& c : cases) {
    HostPath found = FindHostPath(c.Typed);
    EXPECT_EQ(found.Path, c.Path) << testing::Escaped(c.Typed);
    EXPECT_EQ(int(found.State), int(c.State)) << testing::Escaped(c.Typed);
  }
}

TEST(HostLookUp, MatchesEachComponentWithoutRegardToCaseAndKeepsTheRestAsTyped) {
  TempDir dir;
  testing::MakeDirectory(dir.Path("Fido/echo"));
  testing::WriteFileBytes(dir.Path("Fido/echo/1.msg"), "x");
  testing::WriteFileBytes(dir.Path("Fido/echo/Readme"), "x");
  std::string dos = testing::DosPathOf(dir.Root);
  ExpectLookUps({
      {dir.Path("fido/ECHO/1.MSG"), HostPathState::Found, dir.Path("Fido/echo/1.msg")},
      {dir.Path("Fido/echo/README"), HostPathState::Found, dir.Path("Fido/echo/Readme")},
      {dir.Path("FIDO/ECHO"), HostPathState::Found, dir.Path("Fido/echo")},
      {dir.Path("FIDO/ECHO/"), HostPathState::Found, dir.Path("Fido/echo/")},
      {dos + "\\FIDO\\ECHO\\1.MSG", HostPathState::Found, dir.Path("Fido/echo/1.msg")},
      {"c:" + dos.substr(2) + "\\fido\\.\\x\\..\\Echo", HostPathState::Found,
       dir.Path("Fido/echo")},
      {"C:\\", HostPathState::Found, "/"},
      // A file to be created gets its name as typed; so does all below a missing component.
      {dir.Path("FIDO/echo/New.Txt"), HostPathState::Missing, dir.Path("Fido/echo/New.Txt")},
      {dir.Path("fido/Nothing/1.MSG"), HostPathState::Missing, dir.Path("Fido/Nothing/1.MSG")},
      {dir.Path("fido/echo/1.msg/x"), HostPathState::Missing, dir.Path("Fido/echo/1.msg/x")},
      {dir.Path("fido/echo/more/"), HostPathState::Missing, dir.Path("Fido/echo/more/")},
      {"D:\\Fido\\x.txt", HostPathState::OffHost, "D:\\Fido\\x.txt"},
  });
}

TEST(HostLookUp, ExactMatchWinsOtherwiseTheFirstInByteOrder) {
  TempDir dir;
  for (const char* name : {"readme", "ReadMe", "README.x", "rEADME"}) {
    testing::WriteFileBytes(dir.Path(name), name);
  }
  // Byte order: "ReadMe" < "rEADME" < "readme".
  ExpectLookUps({{dir.Path("READme"), HostPathState::Found, dir.Path("ReadMe")},
                 {dir.Path("rEADME"), HostPathState::Found, dir.Path("rEADME")}});
  testing::WriteFileBytes(dir.Path("README"), "capitals");
  ExpectLookUps({{dir.Path("READme"), HostPathState::Found, dir.Path("README")}});
}

TEST(HostLookUp, OnlyLettersAToZFoldCase) {
  TempDir dir;
  testing::WriteFileBytes(dir.Path("\xe4\x61.txt"), "x");  // 0xe4 is no letter a-z
  ExpectLookUps({{dir.Path("\xe4\x41.TXT"), HostPathState::Found, dir.Path("\xe4\x61.txt")},
                 {dir.Path("\xc4\x41.TXT"), HostPathState::Missing, dir.Path("\xc4\x41.TXT")}});
}

TEST(HostLookUp, FindsDevices) {
  ExpectLookUps({{"/dev/full", HostPathState::Found, "/dev/full"},
                 {"C:\\DEV\\NULL", HostPathState::Found, "/dev/null"}});
}

// Only a user other than root is kept out of a directory by its permissions.
TEST(HostLookUp, ADirectoryThatMayNotBeSearchedIsUnreadable) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may search every directory";
  TempDir dir;
  testing::MakeDirectory(dir.Path("Closed/Inner"));
  testing::MakeDirectory(dir.Path("Listless"));
  testing::WriteFileBytes(dir.Path("Listless/1.msg"), "x");
  ::chmod(dir.Path("Closed").c_str(), 0);
  ::chmod(dir.Path("Listless").c_str(), 0100);  // may be entered, not listed
  ExpectLookUps({
      {dir.Path("closed/inner/x"), HostPathState::Unreadable, dir.Path("Closed/inner/x")},
      {dir.Path("Closed/Inner/x"), HostPathState::Unreadable, dir.Path("Closed/Inner/x")},
      {dir.Path("Listless/1.msg"), HostPathState::Found, dir.Path("Listless/1.msg")},
      {dir.Path("Listless/1.MSG"), HostPathState::Unreadable, dir.Path("Listless/1.MSG")},
  });
  EXPECT_EQ(FindHostPath(dir.Path("Closed/Inner/x")).UnreadableDirectory, dir.Path("Closed"));
  ::chmod(dir.Path("Closed").c_str(), 0700);
  ::chmod(dir.Path("Listless").c_str(), 0700);
}

// Far beyond what the kernel takes in one path (PATH_MAX): looked up and opened a directory at
// a time.
TEST(HostLookUp, WorksOnPathsLongerThanTheKernelTakesWhole) {
  TempDir dir;
  std::string relative;
  for (int i = 0; i < 160; ++i) relative += "/Directory-With-A-Long-Name-" + std::to_string(i);
  std::string deep = testing::MakeDeepDirectory(dir.Root, relative);
  ASSERT_GT(deep.size(), 4096u);
  testing::WriteDeepFile(deep + "/Message.msg", "x");
  std::string upper;
  for (char byte : deep + "/MESSAGE.MSG") upper += byte >= 'a' && byte <= 'z' ? byte - 32 : byte;
  ExpectLookUps({{upper, HostPathState::Found, deep + "/Message.msg"},
                 {deep + "/new", HostPathState::Missing, deep + "/new"}});
  std::vector<std::string> names;
  EXPECT_EQ(int(SearchDirectory(deep, "*.MSG", names)), int(DirectoryListing::Listed));
  EXPECT_EQ(testing::Joined(names), testing::Joined({"Message.msg"}));
  ReachedPath reached;
  ASSERT_TRUE(ReachPath(deep + "/Message.msg", reached));
  EXPECT_GE(reached.Directory, 0);
  EXPECT_LT(reached.Rest.size(), 4096u);
  struct stat info {};
  EXPECT_EQ(::fstatat(reached.Directory, reached.Rest.c_str(), &info, 0), 0);
  EXPECT_EQ(info.st_size, 1);
}

}  // namespace
}  // namespace zantu
