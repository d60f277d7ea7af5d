#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::TempDir;

struct ExpansionCase {
  const char* Name;
  const char* HostCurrentDirectory;
  const char* Expanded;
};

TEST(ExpandPathFrom, FollowsTheDosRulesOnThisHost) {
  const ExpansionCase cases[] = {
      // Relative names, the current drive, capitals.
      {"origins.txt", "/home/sysop/fido", "C:\\HOME\\SYSOP\\FIDO\\ORIGINS.TXT"},
      {"sub\\out.txt", "/home/sysop", "C:\\HOME\\SYSOP\\SUB\\OUT.TXT"},
      {"*.Msg", "/srv/Fido", "C:\\SRV\\FIDO\\*.MSG"},
      {"c:out.txt", "/home", "C:\\HOME\\OUT.TXT"},
      {"x.txt", "/", "C:\\X.TXT"},
      // Empty name and bare drives: the current directory with a trailing backslash.
      {"", "/home/sysop/fido", "C:\\HOME\\SYSOP\\FIDO\\"},
      {"", "/", "C:\\"},
      {"c:", "/home", "C:\\HOME\\"},
      {"d:", "/home", "D:\\"},
      // Other drives: their current directory is the root.
      {"d:report.txt", "/home", "D:\\REPORT.TXT"},
      {"A:\\x\\Y", "/home", "A:\\X\\Y"},
      // Absolute names ignore the current directory.
      {"\\fido\\echo", "/home/sysop", "C:\\FIDO\\ECHO"},
      {"C:\\FIDO\\ECHO\\", "/home", "C:\\FIDO\\ECHO\\"},
      {"\\", "/home", "C:\\"},
      // "." and "..", never above the root.
      {".", "/home/sysop", "C:\\HOME\\SYSOP"},
      {"..", "/home/sysop", "C:\\HOME"},
      {"..\\..\\..\\..", "/home/sysop", "C:\\"},
      {"a\\.\\b\\..\\c", "/home", "C:\\HOME\\A\\C"},
      {"\\..\\x", "/home", "C:\\X"},
      {"D:..\\..\\x", "/home", "D:\\X"},
      {".\\", "/home", "C:\\HOME\\"},
      // "/" is a separator; runs of separators count as one.
      {"/srv/fido/echo", "/home", "C:\\SRV\\FIDO\\ECHO"},
      {"/srv/fido/echo/\\*.Msg", "/home", "C:\\SRV\\FIDO\\ECHO\\*.MSG"},
      {"a//b\\\\c", "/home", "C:\\HOME\\A\\B\\C"},
      {"/dev/full", "/home", "C:\\DEV\\FULL"},
      // Only a-z change; other bytes stay as they are.
      {"\x8e\xa0\xe4~_-{z}.txt", "/home", "C:\\HOME\\\x8e\xa0\xe4~_-{Z}.TXT"},
      {"1:x", "/home", "1:\\X"},
  };
  for (const ExpansionCase& c : cases) {
    EXPECT_EQ(ExpandPathFrom(c.Name, c.HostCurrentDirectory), c.Expanded)
        << "name " << testing::Escaped(c.Name) << " in " << c.HostCurrentDirectory;
  }
}

TEST(ExpandPathFrom, NeverCutsLongPaths) {
  std::string deep;
  std::string expected = "C:";
  for (int i = 0; i < 300; ++i) {
    deep += "/component" + std::to_string(i);
    expected += "\\COMPONENT" + std::to_string(i);
  }
  EXPECT_EQ(ExpandPathFrom(deep + "/name.txt", "/"), expected + "\\NAME.TXT");
  EXPECT_EQ(ExpandPathFrom("name.txt", deep), expected + "\\NAME.TXT");
}

TEST(ExpandPath, UsesTheWorkingDirectory) {
  char buffer[4096];
  ASSERT_NE(::getcwd(buffer, sizeof buffer), nullptr);
  EXPECT_EQ(ExpandPath("x"), ExpandPathFrom("x", buffer));
}

TEST(PathParts, SplitAtTheLastBackslashOrColon) {
  const struct {
    const char* Path;
    const char* Directory;
    const char* Name;
  } cases[] = {
      {"C:\\FIDO\\MAIL\\*.MSG", "C:\\FIDO\\MAIL\\", "*.MSG"},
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

TEST(LastComponentAsTyped, TheTypedSpellingWhenItNamesTheSameComponent) {
  const struct {
    const char* ExpandedPath;
    const char* TypedName;
    const char* Component;
  } cases[] = {
      {"C:\\FIDO\\MYSTIC.TXT", "mystic.txt", "mystic.txt"},
      {"C:\\FIDO\\MYSTIC.TXT", "MYSTIC.TXT", "MYSTIC.TXT"},
      {"C:\\FIDO\\OUT\\MYSTIC.TXT", "out/Mystic.Txt", "Mystic.Txt"},
      {"C:\\FIDO\\OUT\\MYSTIC.TXT", "OUT\\mYSTIC.tXT", "mYSTIC.tXT"},
      {"C:\\FIDO\\MYSTIC.TXT", "c:mystic.txt", "mystic.txt"},
      {"C:\\FIDO\\MY REPORT.TXT", "my report.txt", "my report.txt"},
      {"C:\\FIDO\\\xe4"
       "A.TXT",
       "\xe4"
       "a.txt",
       "\xe4"
       "a.txt"},  // only a-z were raised
      // "." and ".." are gone from the expanded path: its own last component stands.
      {"C:\\FIDO\\OUT", "out/.", "OUT"},
      {"C:\\FIDO", "out/..", "FIDO"},
      {"C:\\FIDO\\", "out/../", ""},
      {"C:\\FIDO\\OTHER.TXT", "mystic.txt", "OTHER.TXT"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LastComponentAsTyped(c.ExpandedPath, c.TypedName), c.Component) << c.TypedName;
  }
}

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
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    EXPECT_FALSE(NaturallyBefore(ordered[i], ordered[i])) << ordered[i];
    for (std::size_t j = i + 1; j < ordered.size(); ++j) {
      EXPECT_TRUE(NaturallyBefore(ordered[i], ordered[j])) << ordered[i] << " < " << ordered[j];
      EXPECT_FALSE(NaturallyBefore(ordered[j], ordered[i])) << ordered[j] << " > " << ordered[i];
    }
  }
  // A sort by it, from any order, gives the same list.
  std::vector<std::string> shuffled = ordered;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(12345));
  std::sort(shuffled.begin(), shuffled.end(), NaturallyBefore);
  EXPECT_EQ(shuffled, ordered);
}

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

// The expanded form of a host path (what a user typing it would get).
std::string Expanded(const std::string& hostPath) { return ExpandPathFrom(hostPath, "/"); }

TEST(HostLookUp, MatchesEachComponentWithoutRegardToCase) {
  TempDir dir;
  testing::MakeDirectory(dir.Path("Fido/echo"));
  testing::WriteFileBytes(dir.Path("Fido/echo/1.msg"), "x");
  testing::WriteFileBytes(dir.Path("Fido/echo/Readme"), "x");

  EXPECT_EQ(HostPathOfExisting(Expanded(dir.Path("fido/ECHO/1.MSG"))), dir.Path("Fido/echo/1.msg"));
  EXPECT_EQ(HostPathOfExisting(Expanded(dir.Path("Fido/echo/README"))),
            dir.Path("Fido/echo/Readme"));
  EXPECT_EQ(HostPathOfExisting(Expanded(dir.Path("FIDO/ECHO"))), dir.Path("Fido/echo"));
  EXPECT_EQ(HostPathOfExisting(Expanded(dir.Path("FIDO/ECHO/"))), dir.Path("Fido/echo/"));
  EXPECT_EQ(HostPathOfExisting("C:\\"), "/");
  EXPECT_EQ(HostPathOfExisting(Expanded(dir.Path("Fido/echo/2.msg"))), std::nullopt);
  EXPECT_EQ(HostPathOfExisting(Expanded(dir.Path("Nothing/1.msg"))), std::nullopt);
  // Not an expanded path, or another drive.
  EXPECT_EQ(HostPathOfExisting(dir.Path("Fido")), std::nullopt);
  EXPECT_EQ(HostPathOfExisting("D:" + Expanded(dir.Path("Fido")).substr(2)), std::nullopt);
}

TEST(HostLookUp, ExactMatchWinsOtherwiseTheFirstInByteOrder) {
  TempDir dir;
  for (const char* name : {"readme", "ReadMe", "README.x", "rEADME"}) {
    testing::WriteFileBytes(dir.Path(name), name);
  }
  // Byte order: "ReadMe" < "rEADME" < "readme".
  EXPECT_EQ(HostPathOfExisting(Expanded(dir.Path("readme"))), dir.Path("ReadMe"));
  std::string withExactCase = Expanded(dir.Root) + "\\rEADME";
  EXPECT_EQ(HostPathOfExisting(withExactCase), dir.Path("rEADME"));
  testing::WriteFileBytes(dir.Path("README"), "capitals");
  EXPECT_EQ(HostPathOfExisting(Expanded(dir.Path("readme"))), dir.Path("README"));
}

TEST(HostLookUp, OnlyLettersAToZFoldCase) {
  TempDir dir;
  testing::WriteFileBytes(dir.Path("\xe4\x61.txt"), "x");  // 0xe4 is no letter a-z
  EXPECT_EQ(HostPathOfExisting(Expanded(dir.Root) + "\\\xe4\x41.TXT"), dir.Path("\xe4\x61.txt"));
  EXPECT_EQ(HostPathOfExisting(Expanded(dir.Root) + "\\\xc4\x41.TXT"), std::nullopt);
}

TEST(HostLookUp, CreationKeepsExistingNamesAndGivesNewOnesTheTypedName) {
  TempDir dir;
  testing::MakeDirectory(dir.Path("Reports"));
  testing::WriteFileBytes(dir.Path("Reports/old.txt"), "x");
  const struct {
    std::string Typed;
    std::optional<std::string> Host;
  } cases[] = {
      {dir.Path("reports/new.txt"), dir.Path("Reports/new.txt")},
      {dir.Path("REPORTS/New.Txt"), dir.Path("Reports/New.Txt")},
      {dir.Path("reports/OLD.TXT"), dir.Path("Reports/old.txt")},
      {dir.Path("missing/new.txt"), std::nullopt},
      {dir.Path("reports/"), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostPathForCreation(Expanded(c.Typed), c.Typed), c.Host) << c.Typed;
  }
  EXPECT_EQ(HostPathForCreation("C:\\", "c:/"), std::nullopt);
  EXPECT_EQ(HostPathForCreation("D:\\NEW.TXT", "d:new.txt"), std::nullopt);
}

TEST(HostLookUp, FindsDevicesThroughTheirExpandedNames) {
  EXPECT_EQ(HostPathOfExisting(ExpandPathFrom("/dev/full", "/")), "/dev/full");
  EXPECT_EQ(HostPathForCreation(ExpandPathFrom("/dev/null", "/"), "/dev/null"), "/dev/null");
}

TEST(HostLookUp, WorksOnPathsLongerThanDosEverAllowed) {
  TempDir dir;
  std::string relative;
  for (int i = 0; i < 20; ++i) relative += "/Directory-With-A-Long-Name-" + std::to_string(i);
  testing::MakeDirectory(dir.Path(relative.substr(1)));
  std::string file = dir.Path(relative.substr(1) + "/Message.msg");
  testing::WriteFileBytes(file, "x");
  ASSERT_GT(file.size(), 600u);
  EXPECT_EQ(HostPathOfExisting(Expanded(file)), file);
}

}  // namespace
}  // namespace zantu
