#include "platform/System.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "platform/Console.h"

namespace zantu {

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string word;
    for (const char* p = argv[i]; *p != '\0'; ++p) {
      if (static_cast<unsigned char>(*p) <= 32) {
        if (!word.empty()) words.push_back(word);
        word.clear();
      } else {
        word += *p;
      }
    }
    if (!word.empty()) words.push_back(word);
  }
  return words;
}

ClockReading ReadClock() {
  // One reading for date and time: two could pair the old date with the new time at midnight.
  auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
  std::time_t whole = static_cast<std::time_t>(seconds.count());
  auto fraction = std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch - seconds);
  std::tm local{};
  local.tm_mday = 1;  // stays a valid date should the conversion fail
  localtime_r(&whole, &local);
  ClockReading reading;
  reading.Year = local.tm_year + 1900;
  reading.Month = local.tm_mon + 1;
  reading.Day = local.tm_mday;
  reading.Hour = local.tm_hour;
  reading.Minute = local.tm_min;
  reading.Second = local.tm_sec;
  reading.Hundredths = static_cast<int>(fraction.count() / 10);
  return reading;
}

namespace {
int AllocationsUntilFailure = -1;  // negative: never fail
}

namespace {
// The test seam: false for the allocation that is to fail.
bool AllowAllocation() {
  if (AllocationsUntilFailure == 0) {
    AllocationsUntilFailure = -1;
    return false;
  }
  if (AllocationsUntilFailure > 0) --AllocationsUntilFailure;
  return true;
}
}  // namespace

void* AllocateBlock(std::size_t size) {
  if (!AllowAllocation()) return nullptr;
#ifdef MADV_HUGEPAGE
  // A large block is touched page by page as the tables fill, and each first touch of a 4 KiB
  // page faults; on a virtual machine that costs more than the scan of 100 KiB. Whole 2 MiB
  // pages fault once each.
  constexpr std::size_t HugePage = std::size_t(2) << 20;
  if (size >= HugePage / 2 && size <= SIZE_MAX - HugePage) {
    std::size_t rounded = (size + HugePage - 1) / HugePage * HugePage;
    void* block = nullptr;
    if (::posix_memalign(&block, HugePage, rounded) != 0) return nullptr;
    ::madvise(block, rounded, MADV_HUGEPAGE);
    return block;
  }
#endif
  return std::malloc(size == 0 ? 1 : size);
}

void ReleaseBlock(void* block) { std::free(block); }

#if defined(__linux__)
namespace {
std::size_t PageSize() {
  static const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  return page;
}
}  // namespace
#endif

void PrepareBlock(void* block, std::size_t from, std::size_t to) {
#if defined(__linux__)
  constexpr int PopulateWrite = 23;  // MADV_POPULATE_WRITE, Linux 5.14; older kernels refuse it
  const std::uintptr_t page = PageSize();
  // Only whole pages inside the range: the pages at its ends may hold other blocks' bytes.
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block) + from;
  std::uintptr_t end = reinterpret_cast<std::uintptr_t>(block) + to;
  start = (start + page - 1) / page * page;
  end = end / page * page;
  if (block != nullptr && end > start) {
    ::madvise(reinterpret_cast<void*>(start), end - start, PopulateWrite);
  }
#else
  (void)block;
  (void)from;
  (void)to;
#endif
}

#if defined(__linux__)
namespace {
std::size_t PagesFor(std::size_t size) {
  const std::size_t page = PageSize();
  if (size == 0) return page;
  if (size > SIZE_MAX - page) return 0;
  return (size + page - 1) / page * page;
}
}  // namespace

void* AllocateTableBlock(std::size_t size) {
  if (!AllowAllocation() || PagesFor(size) == 0) return nullptr;
  void* block =
      ::mmap(nullptr, PagesFor(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

void* GrowTableBlock(void* block, std::size_t size, std::size_t newSize) {
  if (block == nullptr) return AllocateTableBlock(newSize);
  if (!AllowAllocation() || PagesFor(newSize) == 0) return nullptr;
  void* grown = ::mremap(block, PagesFor(size), PagesFor(newSize), MREMAP_MAYMOVE);
  return grown == MAP_FAILED ? nullptr : grown;
}

void ReleaseTableBlock(void* block, std::size_t size) {
  if (block != nullptr) ::munmap(block, PagesFor(size));
}
#else
void* AllocateTableBlock(std::size_t size) {
  if (!AllowAllocation()) return nullptr;
  return std::calloc(size == 0 ? 1 : size, 1);
}

void* GrowTableBlock(void* block, std::size_t, std::size_t newSize) {
  if (block == nullptr) return AllocateTableBlock(newSize);
  if (!AllowAllocation()) return nullptr;
  return std::realloc(block, newSize == 0 ? 1 : newSize);
}

void ReleaseTableBlock(void* block, std::size_t) { std::free(block); }
#endif

void PrepareMemory() {
#ifdef __GLIBC__
  // The tables grow by doubling and the tally takes and gives back blocks of their size. By
  // default glibc maps every large block afresh and unmaps it when given back, so each of its
  // pages faults in again: on a virtual machine that costs more than filling it. Kept in the
  // heap, blocks given back serve the next ones.
  ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  ::mallopt(M_TOP_PAD, 32 << 20);
#endif
}

void FailAllocationAfter(int allocationsToPass) { AllocationsUntilFailure = allocationsToPass; }

namespace {
ProcessEndHook EndHook = nullptr;
}

void SetProcessEndHook(ProcessEndHook hook) { EndHook = hook; }

void EndProcess(int code) {
  FlushConsole();
  if (EndHook != nullptr) EndHook(code);
  std::_Exit(code);
}

}  // namespace zantu
