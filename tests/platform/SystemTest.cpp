#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console/Console.h"
#include "platform/system/CommandLine.h"
#include "platform/system/System.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

TEST(CommandLineWords, SplitsEveryArgumentAtBytesUpTo32WithoutQuoting) {
  const struct {
    std::vector<std::string> Arguments;  // after the program's name
    std::vector<std::string> Words;
  } cases[] = {
      {{}, {}},
      {{"/N", "/Sa-"}, {"/N", "/Sa-"}},
      {{"/Tmy title"}, {"/Tmy", "title"}},
      {{"  /PC:\\FIDO  ", "", " \t "}, {"/PC:\\FIDO"}},
      {{"/N\t/Sa-\r\n/$"}, {"/N", "/Sa-", "/$"}},
      {{"a\x01"
        "b\x1f"
        "c\x20"
        "d"},
       {"a", "b", "c", "d"}},
      {{"\"/Tquoted title\""}, {"\"/Tquoted", "title\""}},
      {{"\x7f\x80\xff!"}, {"\x7f\x80\xff!"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> storage = {"zantu"};
    storage.insert(storage.end(), c.Arguments.begin(), c.Arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : storage) argv.push_back(argument.data());
    argv.push_back(nullptr);
    EXPECT_EQ(CommandLineWords(static_cast<int>(storage.size()), argv.data()), c.Words)
        << testing::Escaped(storage.size() > 1 ? storage[1] : "");
  }
}

std::time_t TimeOf(const ClockReading& reading) {
  std::tm local{};
  local.tm_year = reading.Year - 1900;
  local.tm_mon = reading.Month - 1;
  local.tm_mday = reading.Day;
  local.tm_hour = reading.Hour;
  local.tm_min = reading.Minute;
  local.tm_sec = reading.Second;
  local.tm_isdst = -1;
  return std::mktime(&local);
}

TEST(ReadClock, GivesTheLocalDateAndTimeOfOneInstant) {
  std::time_t before = std::time(nullptr);
  ClockReading reading = ReadClock();
  std::time_t after = std::time(nullptr);
  EXPECT_GE(TimeOf(reading), before);
  EXPECT_LE(TimeOf(reading), after);
  EXPECT_GE(reading.Hundredths, 0);
  EXPECT_LE(reading.Hundredths, 99);
}

TEST(ReadClock, FollowsTheLocalTimeZone) {
  // The same instant read in two zones differs by their offset.
  const char* saved = std::getenv("TZ");
  std::string savedZone = saved != nullptr ? saved : "";
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  ClockReading utc = ReadClock();
  ::setenv("TZ", "XYZ-5", 1);  // five hours east of UTC
  ::tzset();
  ClockReading east = ReadClock();
  if (saved != nullptr) {
    ::setenv("TZ", savedZone.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  int utcMinutes = utc.Hour * 60 + utc.Minute;
  int eastMinutes = east.Hour * 60 + east.Minute;
  int difference = ((eastMinutes - utcMinutes) % 1440 + 1440) % 1440;
  EXPECT_TRUE(difference == 300 || difference == 301) << difference;
}

TEST(AllocateBlock, TheSeamFailsExactlyTheChosenAllocation) {
  for (int toPass : {0, 1, 3}) {
    FailAllocationAfter(toPass);
    for (int i = 0; i < toPass; ++i) {
      void* block = AllocateBlock(64);
      EXPECT_NE(block, nullptr) << toPass << " " << i;
      ReleaseBlock(block);
    }
    EXPECT_EQ(AllocateBlock(64), nullptr) << toPass;
    void* later = AllocateBlock(64);
    EXPECT_NE(later, nullptr) << toPass;
    ReleaseBlock(later);
  }
}

TEST(AllocateBlock, GivesUsableBlocksOfAnySize) {
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(1) << 20}) {
    auto* block = static_cast<unsigned char*>(AllocateBlock(size));
    ASSERT_NE(block, nullptr) << size;
    if (size > 0) {
      block[0] = 1;
      block[size - 1] = 2;
    }
    ReleaseBlock(block);
  }
  ReleaseBlock(nullptr);
}

TEST(AllocateBlock, YieldsNothingForAnImpossibleSize) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer aborts on such a request";
#endif
  EXPECT_EQ(AllocateBlock(~std::size_t(0) / 2), nullptr);
}

// Tables grow by doubling from a few KiB to beyond any room set aside at first; every byte
// written must survive each step, and what a step adds must read as zeros.
TEST(TableBlock, GrowingKeepsEveryByteAndAddsZeros) {
  constexpr std::size_t MiB = std::size_t(1) << 20;
  struct Block {
    unsigned char* Bytes;
    std::size_t Size;
    unsigned char Mark;
  };
  std::vector<Block> blocks;
  for (unsigned char mark : {1, 2, 3}) {
    auto* bytes = static_cast<unsigned char*>(AllocateTableBlock(3000));
    ASSERT_NE(bytes, nullptr);
    blocks.push_back({bytes, 3000, mark});
  }
  // Marks at both ends of each size reached, and in every 4 KiB page of the first MiB.
  auto mark = [](Block& block, std::size_t from) {
    for (std::size_t at = (from + 4095) / 4096 * 4096; at < block.Size && at < MiB; at += 4096) {
      block.Bytes[at] = block.Mark;
    }
    block.Bytes[block.Size - 1] = block.Mark;
  };
  auto check = [](const Block& block, std::size_t oldSize) {
    for (std::size_t at = 0; at < oldSize && at < MiB; at += 4096) {
      ASSERT_EQ(block.Bytes[at], block.Mark) << at;
    }
    ASSERT_EQ(block.Bytes[oldSize - 1], block.Mark);
    ASSERT_EQ(block.Bytes[oldSize], 0);
    ASSERT_EQ(block.Bytes[block.Size - 1], 0);
  };
  for (Block& block : blocks) mark(block, 0);
  // The second block grows past 200 MiB (untouched pages cost nothing), the others less.
  for (std::size_t newSize : {std::size_t(6000), 5 * MiB, 70 * MiB, 200 * MiB}) {
    for (Block& block : blocks) {
      std::size_t size = block.Mark == 2 ? newSize : newSize / 4;
      if (size <= block.Size) continue;
      auto* grown = static_cast<unsigned char*>(GrowTableBlock(block.Bytes, block.Size, size));
      ASSERT_NE(grown, nullptr) << size;
      std::size_t oldSize = block.Size;
      block.Bytes = grown;
      block.Size = size;
      check(block, oldSize);
      mark(block, oldSize);
    }
  }
  for (Block& block : blocks) ReleaseTableBlock(block.Bytes, block.Size);
  ReleaseTableBlock(nullptr, 0);
}

// Where the host will not set aside room for growth (here: a cap on the address space), a
// table block takes just what it needs, and still grows keeping its bytes.
TEST(TableBlock, WithoutRoomToSetAsideBlocksStillGrow) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs far more address space than any cap allows";
#endif
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    long pages = 0;
    FILE* status = std::fopen("/proc/self/statm", "r");
    if (status == nullptr || std::fscanf(status, "%ld", &pages) != 1) ::_exit(2);
    std::fclose(status);
    // Room for blocks of a few MiB, not for the 64 MiB a block would set aside.
    rlimit cap{};
    cap.rlim_cur = cap.rlim_max = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (40 << 20);
    if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(3);
    auto* bytes = static_cast<unsigned char*>(AllocateTableBlock(3000));
    if (bytes == nullptr) ::_exit(4);
    bytes[2999] = 7;
    auto* grown = static_cast<unsigned char*>(GrowTableBlock(bytes, 3000, std::size_t(5) << 20));
    if (grown == nullptr || grown[2999] != 7 || grown[3000] != 0) ::_exit(5);
    grown[(std::size_t(5) << 20) - 1] = 8;
    ReleaseTableBlock(grown, std::size_t(5) << 20);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TableBlock, FailedGrowthLeavesTheBlockAsItWas) {
  auto* bytes = static_cast<unsigned char*>(AllocateTableBlock(100));
  ASSERT_NE(bytes, nullptr);
  bytes[99] = 7;
  for (std::size_t newSize : {std::size_t(200), std::size_t(100) << 20}) {
    FailAllocationAfter(0);
    EXPECT_EQ(GrowTableBlock(bytes, 100, newSize), nullptr);
    EXPECT_EQ(bytes[99], 7);
  }
  EXPECT_EQ(GrowTableBlock(bytes, 100, ~std::size_t(0) / 2), nullptr);
  EXPECT_EQ(bytes[99], 7);
  ReleaseTableBlock(bytes, 100);
}

// The flags of the mapping that holds address, from /proc/self/smaps ("" when none does).
std::string MappingFlags(const void* address) {
  auto at = reinterpret_cast<std::uintptr_t>(address);
  FILE* maps = std::fopen("/proc/self/smaps", "r");
  if (maps == nullptr) return "";
  char line[512];
  bool inside = false;
  std::string flags;
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long low = 0, high = 0;
    if (std::sscanf(line, "%lx-%lx ", &low, &high) == 2 && std::strchr(line, ' ') != nullptr &&
        std::string_view(line).find('-') < std::string_view(line).find(' ')) {
      inside = at >= low && at < high;
    } else if (inside && std::string_view(line).starts_with("VmFlags:")) {
      flags = line;
      break;
    }
  }
  std::fclose(maps);
  return flags;
}

// Blocks taken after the start-up tuning lie where the heap takes whole 2 MiB pages (a block
// kept below the first such page is what puts them there; a compiler once dropped it). The
// check runs in a fresh copy of this program, where the tuning comes first as in zantu.
TEST(PrepareMemory, LaterHeapBlocksLieWhereWholePagesAreAdvised) {
#if defined(__SANITIZE_ADDRESS__) || !defined(__GLIBC__)
  GTEST_SKIP() << "another allocator owns the heap";
#endif
  if (::access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0) {
    GTEST_SKIP() << "the host has no whole 2 MiB pages";
  }
  if (std::getenv("ZANTU_PREPARE_MEMORY_CHECK") != nullptr) {
    PrepareMemory();
    // Larger than any block the test program gave back before; its start may lie just short
    // of the advised memory.
    auto* block = static_cast<char*>(std::malloc(std::size_t(300) << 10));
    ::_exit(MappingFlags(block + 4096).find(" hg") != std::string::npos ? 0 : 1);
  }
  testing::RunOptions options;
  options.Environment = {"ZANTU_PREPARE_MEMORY_CHECK=1"};
  testing::RunResult result = testing::RunCommand(
      {"/proc/self/exe",
       "--gtest_filter=PrepareMemory.LaterHeapBlocksLieWhereWholePagesAreAdvised"},
      options);
  EXPECT_EQ(result.ExitCode, 0) << result.Output << result.Errors;
}

TEST(EndProcess, FlushesStandardOutputAndEndsWithTheCode) {
  testing::TempDir dir;
  std::string outputPath = dir.Path("out");
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    ::setsid();  // no controlling terminal: standard output is a plain file
    int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (output < 0 || ::dup2(output, 1) < 0) ::_exit(99);
    StartConsole();
    WriteText("written before the end\r\n");
    WriteText("and no line end");
    EndProcess(7);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
  EXPECT_EQ(testing::ReadFileBytes(outputPath), "written before the end\r\nand no line end");
}

}  // namespace
}  // namespace zantu
