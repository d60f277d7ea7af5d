// The host look-up remembers directories it found; what it answers must not change when they
// change on disk.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// The scan of a message area looks its files up on several threads, while a tosser may add,
// remove or rename files meanwhile: each look-up that misses forgets the directory and the next
// one remembers it again, on any thread. Every answer stays right (and under the sanitizers
// nothing is read that another thread freed).
TEST(KnownDirectories, LookUpsOnSeveralThreadsWhileFilesGoAndCome) {
  TempDir dir;
  testing::MakeDirectory(dir.Path("Area"));
  for (int k = 0; k < 20; ++k)
    testing::WriteFileBytes(dir.Path("Area/" + std::to_string(k) + ".msg"), "x");
  const std::string area = Expanded(dir.Path("AREA"));
  ASSERT_EQ(HostPathOfExisting(area + "\\"), dir.Path("Area/"));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int thread = 0; thread < 4; ++thread) {
    threads.emplace_back([&, thread] {
      for (int round = 0; round < 300; ++round) {
        // Every other name is one of no file: its look-up forgets the directory.
        int k = (round * 7 + thread) % 40;
        std::optional<std::string> found =
            HostPathOfExisting(area + "\\" + std::to_string(k) + ".MSG");
        std::optional<std::string> expected;
        if (k < 20) expected = dir.Path("Area/" + std::to_string(k) + ".msg");
        if (found != expected) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace zantu
