// What no scan of these files can beat on this machine: the files read as zantu reads a base
// (pread into a reused 256 KiB buffer per thread, parts of 8 MiB shared out among as many
// threads as zantu would run), and with "search" every piece also searched for the next "*"
// or "#" with zantu's own search, nothing done with what it finds.
//
//   read_floor read|search FILE...
//
// Prints the number of bytes read and, with search, of markers found.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "scan/ByteSearch.h"

namespace {

constexpr std::size_t PieceSize = 256 * 1024;
constexpr std::uint64_t PartSize = std::uint64_t(8) << 20;
constexpr unsigned MaxThreads = 4;  // as zantu's scans

struct Part {
  int File;
  std::uint64_t Start;
  std::uint64_t End;
};

unsigned ThreadsAllowed() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return std::clamp(unsigned(CPU_COUNT(&set)), 1u, MaxThreads);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[1], "read") != 0 && std::strcmp(argv[1], "search") != 0)) {
    std::fprintf(stderr, "usage: read_floor read|search FILE...\n");
    return 2;
  }
  bool search = std::strcmp(argv[1], "search") == 0;
  std::vector<int> files;
  std::vector<Part> parts;
  for (int at = 2; at < argc; ++at) {
    int file = open(argv[at], O_RDONLY);
    struct stat status;
    if (file < 0 || fstat(file, &status) != 0) {
      std::perror(argv[at]);
      return 1;
    }
    auto size = std::uint64_t(status.st_size);
    for (std::uint64_t start = 0; start < size; start += PartSize) {
      parts.push_back({file, start, std::min(start + PartSize, size)});
    }
    files.push_back(file);
  }
  std::atomic<std::size_t> next{0};
  std::atomic<std::uint64_t> bytes{0}, markers{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    auto* buffer = static_cast<unsigned char*>(std::aligned_alloc(64, PieceSize));
    std::uint64_t read = 0, found = 0;
    for (std::size_t index; (index = next++) < parts.size();) {
      const Part& part = parts[index];
      for (std::uint64_t at = part.Start; at < part.End;) {
        ssize_t got =
            pread(part.File, buffer, std::min<std::uint64_t>(PieceSize, part.End - at), off_t(at));
        if (got <= 0) {
          failed = true;
          break;
        }
        at += std::uint64_t(got);
        read += std::uint64_t(got);
        if (!search) continue;
        auto size = std::size_t(got);
        for (std::size_t from = 0; (from = zantu::FindFirstOf<'*', '#'>(buffer, from, size)) < size;
             ++from) {
          ++found;
        }
      }
    }
    bytes += read;
    markers += found;
    std::free(buffer);
  };
  std::vector<std::thread> threads;
  unsigned count = std::min<std::size_t>(ThreadsAllowed(), std::max<std::size_t>(parts.size(), 1));
  for (unsigned at = 1; at < count; ++at) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
  for (int file : files) close(file);
  std::printf("%llu bytes read on %u threads", static_cast<unsigned long long>(bytes.load()),
              count);
  if (search) std::printf(", %llu markers", static_cast<unsigned long long>(markers.load()));
  std::printf("\n");
  return failed ? 1 : 0;
}
