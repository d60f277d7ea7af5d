#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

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

TEST(HostLookUp, CreationKeepsExistingNamesAndGivesNewOnesCapitals) {
  TempDir dir;
  testing::MakeDirectory(dir.Path("Reports"));
  testing::WriteFileBytes(dir.Path("Reports/old.txt"), "x");

  EXPECT_EQ(HostPathForCreation(Expanded(dir.Path("reports/new.txt"))),
            dir.Path("Reports/NEW.TXT"));
  EXPECT_EQ(HostPathForCreation(Expanded(dir.Path("reports/OLD.TXT"))),
            dir.Path("Reports/old.txt"));
  EXPECT_EQ(HostPathForCreation(Expanded(dir.Path("missing/new.txt"))), std::nullopt);
  EXPECT_EQ(HostPathForCreation(Expanded(dir.Path("reports/"))), std::nullopt);
  EXPECT_EQ(HostPathForCreation("C:\\"), std::nullopt);
  EXPECT_EQ(HostPathForCreation("D:\\NEW.TXT"), std::nullopt);
}

TEST(HostLookUp, FindsDevicesThroughTheirExpandedNames) {
  EXPECT_EQ(HostPathOfExisting(ExpandPathFrom("/dev/full", "/")), "/dev/full");
  EXPECT_EQ(HostPathForCreation(ExpandPathFrom("/dev/null", "/")), "/dev/null");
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
