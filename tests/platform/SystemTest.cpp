#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/console/Console.h"
#include "platform/system/CommandLine.h"
#include "platform/system/System.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

TEST(CommandLineWords, EveryArgumentIsOneWordAsTheShellHandedItOver) {
  const struct {
    std::vector<std::string> Arguments;  // after the program's name
    std::vector<std::string> Words;
  } cases[] = {
      {{}, {}},
      {{"/N", "/Sa-"}, {"/N", "/Sa-"}},
      {{"/Tmy title"}, {"/Tmy title"}},
      {{"/PC:\\My Fido\\Echo Area"}, {"/PC:\\My Fido\\Echo Area"}},
      {{"  /PC:\\FIDO  ", " \t "}, {"  /PC:\\FIDO  ", " \t "}},
      {{"/N\t/Sa-\r\n/$"}, {"/N\t/Sa-\r\n/$"}},
      {{"\"/Tquoted title\""}, {"\"/Tquoted title\""}},
      {{"\x7f\x80\xff!"}, {"\x7f\x80\xff!"}},
      // Empty arguments are dropped.
      {{"", "/N", ""}, {"/N"}},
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
  // std::time may read the kernel's coarse clock, which lags a tick behind just after a second
  // turns over.
  EXPECT_LE(TimeOf(reading), after + 1);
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

TEST(AllocateBlock, GivesUsableAlignedBlocksOfAnySize) {
  for (std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(63), std::size_t(64),
                           std::size_t(1000), std::size_t(1) << 20}) {
    auto* block = static_cast<unsigned char*>(AllocateBlock(size));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % ReadBufferAlignment, 0u) << size;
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
  // Rounded up to whole multiples of the alignment, the largest sizes would wrap round to small.
  for (std::size_t size : {~std::size_t(0) / 2, ~std::size_t(0) - 10, ~std::size_t(0)}) {
    EXPECT_EQ(AllocateBlock(size), nullptr) << size;
  }
}

// Bytes that show a block copied short or to the wrong place.
unsigned char PatternByte(std::size_t at) { return static_cast<unsigned char>(at * 7 + at / 251); }

void FillPattern(unsigned char* bytes, std::size_t from, std::size_t to) {
  for (std::size_t at = from; at < to; ++at) bytes[at] = PatternByte(at);
}

// The first place where the block differs from the pattern, or size when it does not.
std::size_t FirstDifference(const unsigned char* bytes, std::size_t size) {
  for (std::size_t at = 0; at < size; ++at) {
    if (bytes[at] != PatternByte(at)) return at;
  }
  return size;
}

TEST(ResizeBlock, KeepsTheFirstBytesAsTheBlockGrowsAndShrinks) {
  // From a few KiB to sizes the host gives from mappings of their own, and back.
  constexpr std::size_t MiB = std::size_t(1) << 20;
  const std::size_t sizes[] = {6000, MiB, 20 * MiB, 100, 4096, 0, 64};
  std::size_t size = 3000;
  auto* bytes = static_cast<unsigned char*>(AllocateBlock(size));
  ASSERT_NE(bytes, nullptr);
  FillPattern(bytes, 0, size);
  for (std::size_t newSize : sizes) {
    auto* resized = static_cast<unsigned char*>(ResizeBlock(bytes, newSize));
    ASSERT_NE(resized, nullptr) << newSize;
    bytes = resized;
    std::size_t kept = std::min(size, newSize);
    EXPECT_EQ(FirstDifference(bytes, kept), kept) << size << " to " << newSize;
    FillPattern(bytes, kept, newSize);
    size = newSize;
  }
  ReleaseBlock(bytes);

  // A null block is allocated.
  auto* fresh = static_cast<unsigned char*>(ResizeBlock(nullptr, 5000));
  ASSERT_NE(fresh, nullptr);
  FillPattern(fresh, 0, 5000);
  ReleaseBlock(fresh);
}

// The allocation filter is process-wide: each test removes it however it ends.
class AllocationFilterSeam : public ::testing::Test {
 protected:
  void TearDown() override { SetAllocationFilter(nullptr); }
};

std::vector<std::size_t> SizesAsked;

// Refuses 777 bytes exactly and every size of a MiB or more.
bool RefusesSomeSizes(std::size_t size) {
  SizesAsked.push_back(size);
  return size != 777 && size < (std::size_t(1) << 20);
}

TEST_F(AllocationFilterSeam, RefusesExactlyTheSizesItRefusesUntilRemoved) {
  SizesAsked.clear();
  SetAllocationFilter(RefusesSomeSizes);
  const struct {
    std::size_t Size;
    bool Given;
  } cases[] = {
      {0, true},          {1, true},    {776, true},           {777, false},
      {778, true},        {1023, true}, {(1 << 20) - 1, true}, {1 << 20, false},
      {100 << 20, false},
  };
  std::vector<std::size_t> asked;
  for (const auto& c : cases) {
    void* block = AllocateBlock(c.Size);
    EXPECT_EQ(block != nullptr, c.Given) << "allocating " << c.Size;
    ReleaseBlock(block);
    void* resized = ResizeBlock(nullptr, c.Size);
    EXPECT_EQ(resized != nullptr, c.Given) << "resizing nothing to " << c.Size;
    ReleaseBlock(resized);
    asked.insert(asked.end(), {c.Size, c.Size});
  }
  // The filter sees each request as the caller made it, once.
  EXPECT_EQ(SizesAsked, asked);

  SetAllocationFilter(nullptr);
  SizesAsked.clear();
  for (std::size_t size : {std::size_t(777), std::size_t(1) << 20}) {
    void* block = AllocateBlock(size);
    EXPECT_NE(block, nullptr) << size;
    block = ResizeBlock(block, size + 1);
    EXPECT_NE(block, nullptr) << size;
    ReleaseBlock(block);
  }
  EXPECT_TRUE(SizesAsked.empty());
}

bool RefusesEverything(std::size_t) { return false; }

TEST_F(AllocationFilterSeam, ARefusedResizeLeavesTheBlockAsItWas) {
  const struct {
    const char* What;
    AllocationFilter Filter;
    std::size_t Size;
  } cases[] = {
      {"refused, larger", RefusesEverything, 200},
      {"refused, much larger", RefusesEverything, std::size_t(100) << 20},
      {"refused, smaller", RefusesEverything, 10},
      {"beyond what the host has", nullptr, ~std::size_t(0) / 2},
  };
  for (const auto& c : cases) {
#if defined(__SANITIZE_ADDRESS__)
    if (c.Filter == nullptr) continue;  // the address sanitizer aborts on such a request
#endif
    auto* bytes = static_cast<unsigned char*>(AllocateBlock(100));
    ASSERT_NE(bytes, nullptr);
    FillPattern(bytes, 0, 100);
    SetAllocationFilter(c.Filter);
    void* resized = ResizeBlock(bytes, c.Size);
    SetAllocationFilter(nullptr);
    EXPECT_EQ(resized, nullptr) << c.What;
    if (resized != nullptr) {
      ReleaseBlock(resized);
      continue;
    }
    EXPECT_EQ(FirstDifference(bytes, 100), 100u) << c.What;
    // Still the caller's: it grows as any other block.
    auto* grown = static_cast<unsigned char*>(ResizeBlock(bytes, 5000));
    ASSERT_NE(grown, nullptr) << c.What;
    EXPECT_EQ(FirstDifference(grown, 100), 100u) << c.What;
    ReleaseBlock(grown);
  }
}

TEST(EndProcess, FlushesStandardOutputAndEndsWithTheCode) {
  testing::TempDir dir;
  int status = testing::ExitCodeInChild(dir.Path("out"), [] {
    StartConsole();
    WriteText("written before the end\r\n");
    WriteText("and no line end");
    EndProcess(7);
  });
  EXPECT_EQ(status, 7);
  EXPECT_EQ(testing::ReadFileBytes(dir.Path("out")), "written before the end\nand no line end");
}

// Each end action writes its letter to standard output, unbuffered.
void WriteMark(const char* mark) { [[maybe_unused]] ssize_t ignored = ::write(1, mark, 1); }
void FirstAction() { WriteMark("1"); }
void SecondAction() { WriteMark("2"); }

TEST(EndProcess, RunsTheEndActionsLatestFirstEachOnceBeforeTheProcessEnds) {
  const struct {
    const char* What;
    ProcessEndHook Hook;
    std::string Output;
  } cases[] = {
      {"ended", nullptr, "21"},
      // The actions come before the hook, which here returns: the process still ends.
      {"ended through a hook", [](int) { WriteMark("H"); }, "21H"},
  };
  for (const auto& c : cases) {
    testing::TempDir dir;
    int status = testing::ExitCodeInChild(dir.Path("out"), [&] {
      SetProcessEndHook(c.Hook);
      AddEndAction(FirstAction);
      AddEndAction(SecondAction);
      AddEndAction(SecondAction);
      EndProcess(7);
    });
    EXPECT_EQ(status, 7) << c.What;
    EXPECT_EQ(testing::ReadFileBytes(dir.Path("out")), c.Output) << c.What;
  }
}

// Two threads are meant to run on two processors. Where the kernel starts the new thread on its
// creator's processor, the thread moves at once; either way it may then run on any processor
// that the process may run on (a processor kept busy by another program is left behind).
TEST(RunOnThreads, StartsEachThreadOnAnotherProcessorThanItsCreatorsAndLeavesItFreeToMove) {
  cpu_set_t before;
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  if (CPU_COUNT(&before) < 2) GTEST_SKIP() << "one processor";
  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (CPU_ISSET(cpu, &before)) CPU_SET(cpu, &two), ++taken;
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof two, &two), 0);
  int compared = 0;
  for (int round = 0; round < 20; ++round) {
    int creator = ::sched_getcpu();
    int first = -1, second = -1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    RunOnThreads(2, [&](unsigned index) {
      if (index == 0) {
        first = ::sched_getcpu();
      } else {
        second = ::sched_getcpu();
        ::sched_getaffinity(0, sizeof allowed, &allowed);
      }
    });
    EXPECT_TRUE(CPU_EQUAL(&allowed, &two)) << "round " << round;
    // Only where the creator did not move meanwhile is its processor known.
    if (first != creator) continue;
    ++compared;
    EXPECT_NE(second, creator) << "round " << round;
  }
  ::sched_setaffinity(0, sizeof before, &before);
  EXPECT_GT(compared, 0);
}

}  // namespace
}  // namespace zantu
