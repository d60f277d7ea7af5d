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
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/Console.h"
#include "platform/Files.h"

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
constexpr std::size_t HugePageSize = std::size_t(2) << 20;

// size rounded up to a multiple of unit (one unit for 0); 0 when that does not fit.
std::size_t RoundedUp(std::size_t size, std::size_t unit) {
  if (size > SIZE_MAX - unit) return 0;
  return size == 0 ? unit : (size + unit - 1) / unit * unit;
}
}  // namespace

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
  if (size >= HugePageSize / 2 && size <= SIZE_MAX - HugePageSize) {
    std::size_t rounded = RoundedUp(size, HugePageSize);
    void* block = nullptr;
    if (::posix_memalign(&block, HugePageSize, rounded) != 0) return nullptr;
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

// A table block is a reservation of address space that the table grows into in place: moved
// pages (as remapping moves them) fault in afresh. Reserved space costs nothing until touched.
constexpr std::size_t TableReservation = std::size_t(64) << 20;

struct TableMapping {
  void* Block;
  std::size_t Length;
};
std::vector<TableMapping> TableMappings;

// An aligned mapping of length bytes (a multiple of HugePageSize), advised to take whole
// pages; nullptr when it cannot be had.
void* MapAligned(std::size_t length) {
  if (length == 0 || length > SIZE_MAX - HugePageSize) return nullptr;
  void* mapped = ::mmap(nullptr, length + HugePageSize, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(mapped);
  std::uintptr_t aligned = RoundedUp(start, HugePageSize);
  if (aligned > start) ::munmap(mapped, aligned - start);
  std::uintptr_t end = start + length + HugePageSize;
  if (end > aligned + length)
    ::munmap(reinterpret_cast<void*>(aligned + length), end - aligned - length);
#ifdef MADV_HUGEPAGE
  ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

// Room for size bytes and for growth by doubling; only size's worth where the host will not
// give more (strict overcommit, a cap on the address space).
void* MapTable(std::size_t size, std::size_t& length) {
  std::size_t wanted = TableReservation;
  while (wanted < size && wanted <= SIZE_MAX / 2) wanted *= 2;
  length = wanted;
  if (wanted >= size) {
    if (void* block = MapAligned(length)) return block;
  }
  length = RoundedUp(size, HugePageSize);
  return MapAligned(length);
}

std::vector<TableMapping>::iterator MappingOf(void* block) {
  auto at = TableMappings.begin();
  while (at != TableMappings.end() && at->Block != block) ++at;
  return at;
}

}  // namespace

void* AllocateTableBlock(std::size_t size) {
  if (!AllowAllocation()) return nullptr;
  std::size_t length = 0;
  void* block = MapTable(size, length);
  if (block == nullptr) return nullptr;
  TableMappings.push_back({block, length});
  return block;
}

void* GrowTableBlock(void* block, std::size_t, std::size_t newSize) {
  if (block == nullptr) return AllocateTableBlock(newSize);
  if (!AllowAllocation()) return nullptr;
  auto mapping = MappingOf(block);
  if (mapping == TableMappings.end()) return nullptr;
  if (newSize <= mapping->Length) return block;
  // The pages move to a larger aligned reservation without being copied.
  std::size_t length = 0;
  void* target = MapTable(newSize, length);
  if (target == nullptr) return nullptr;
  void* moved = ::mremap(block, mapping->Length, length, MREMAP_MAYMOVE | MREMAP_FIXED, target);
  if (moved == MAP_FAILED) {
    ::munmap(target, length);
    return nullptr;
  }
  *mapping = {moved, length};
  return moved;
}

void ReleaseTableBlock(void* block, std::size_t) {
  auto mapping = MappingOf(block);
  if (mapping == TableMappings.end()) return;
  ::munmap(mapping->Block, mapping->Length);
  TableMappings.erase(mapping);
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

namespace {
// Kept for the whole run. Volatile: the compiler drops an allocation that nothing reads.
void* volatile HeapSpacer = nullptr;
}  // namespace

void PrepareMemory() {
#ifdef __GLIBC__
  // The tables grow by doubling and the tally takes and gives back blocks of their size. By
  // default glibc maps every large block afresh and unmaps it when given back, so each of its
  // pages faults in again: on a virtual machine that costs more than filling it. Kept in the
  // heap, blocks given back serve the next ones.
  ::mallopt(M_MMAP_THRESHOLD, 256 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  ::mallopt(M_TOP_PAD, 32 << 20);
#if defined(MADV_HUGEPAGE)
  // The heap is asked to take whole 2 MiB pages: on a virtual machine the first touch of a
  // 4 KiB page costs about what reading 50 KiB of a file does, that of a 2 MiB page only some
  // forty times as much. A probe block past the heap's top extends it by the pad, which is
  // advised from the first whole page on; a block kept from the probe's place to just short of
  // that page sends the blocks that follow into it. (Ending it exactly there measured slower.)
  // The pages in use before stay as they are. (Under another allocator the check below fails
  // or the block is merely kept; no harm.)
  void* probe = std::malloc(256 << 10);
  if (probe != nullptr) {
    auto at = reinterpret_cast<std::uintptr_t>(probe);
    std::uintptr_t from = RoundedUp(at, HugePageSize);
    auto top = reinterpret_cast<std::uintptr_t>(::sbrk(0));
    std::free(probe);
    if (top != std::uintptr_t(-1) && at < top && top > from + HugePageSize) {
      if (from - at > 4096) HeapSpacer = std::malloc(from - at - 64);
      ::madvise(reinterpret_cast<void*>(from), top - from, MADV_HUGEPAGE);
    }
  }
#endif
#endif
}

void FailAllocationAfter(int allocationsToPass) { AllocationsUntilFailure = allocationsToPass; }

namespace {
ProcessEndHook EndHook = nullptr;
}

void SetProcessEndHook(ProcessEndHook hook) { EndHook = hook; }

void EndProcess(int code) {
  CutOverwrittenReport();
  FlushConsole();
  if (EndHook != nullptr) EndHook(code);
  std::_Exit(code);
}

}  // namespace zantu
