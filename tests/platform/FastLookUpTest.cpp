// The host look-up remembers directories it found; what it answers must not change when they
// change on disk.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::TempDir;

std::string Expanded(const std::string& hostPath) { return ExpandPathFrom(hostPath, "/"); }

TEST(KnownDirectories, RenamedRemovedAndRecreatedDirectoriesAreFoundAgain) {
  TempDir dir;
  testing::MakeDirectory(dir.Path("Area"));
  testing::WriteFileBytes(dir.Path("Area/1.MSG"), "x");
  testing::WriteFileBytes(dir.Path("Area/2.msg"), "x");
  const std::string area = Expanded(dir.Path("AREA"));
  ASSERT_EQ(HostPathOfExisting(area + "\\"), dir.Path("Area/"));
  EXPECT_EQ(HostPathOfExisting(area + "\\1.MSG"), dir.Path("Area/1.MSG"));
  EXPECT_EQ(HostPathOfExisting(area + "\\2.MSG"), dir.Path("Area/2.msg"));
  EXPECT_EQ(HostPathOfExisting(area + "\\3.MSG"), std::nullopt);
  EXPECT_EQ(HostPathOfExisting(area + "\\."), std::nullopt);
  EXPECT_EQ(HostPathOfExisting(area + "\\.."), std::nullopt);
  testing::WriteFileBytes(dir.Path("Area/3.MSG"), "x");
  EXPECT_EQ(HostPathOfExisting(area + "\\3.MSG"), dir.Path("Area/3.MSG"));

  ASSERT_EQ(std::rename(dir.Path("Area").c_str(), dir.Path("aREA").c_str()), 0);
  EXPECT_EQ(HostPathOfExisting(area + "\\1.MSG"), dir.Path("aREA/1.MSG"));
  EXPECT_EQ(HostPathOfExisting(area + "\\"), dir.Path("aREA/"));

  std::filesystem::remove_all(dir.Path("aREA"));
  EXPECT_EQ(HostPathOfExisting(area + "\\1.MSG"), std::nullopt);
  EXPECT_EQ(HostPathOfExisting(area + "\\"), std::nullopt);
  testing::MakeDirectory(dir.Path("area"));
  testing::WriteFileBytes(dir.Path("area/1.msg"), "x");
  EXPECT_EQ(HostPathOfExisting(area + "\\1.MSG"), dir.Path("area/1.msg"));
}

TEST(KnownDirectories, ManyDirectoriesEachFindTheirOwnFiles) {
  TempDir dir;
  for (int round = 0; round < 2; ++round) {
    for (int k = 0; k < 40; ++k) {
      std::string name = "Dir" + std::to_string(k);
      if (round == 0) {
        testing::MakeDirectory(dir.Path(name + "/Sub"));
        testing::WriteFileBytes(dir.Path(name + "/Sub/File"), name);
      }
      EXPECT_EQ(HostPathOfExisting(Expanded(dir.Path(name + "/SUB/FILE"))),
                dir.Path(name + "/Sub/File"));
      EXPECT_EQ(HostPathOfExisting(Expanded(dir.Path(name + "/FILE"))), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace zantu
