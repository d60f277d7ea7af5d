// What no scan of a base can beat on this machine, on as many threads as zantu would run (the
// processors allowed, at most four), started as zantu starts its own, each reading with pread
// into reused 256 KiB buffers as zantu does:
//
//   read_floor read FILE...     the files read, in parts of 8 MiB shared out among the threads
//   read_floor search FILE...   the same, every piece also searched for the next "*" or "#"
//                               with zantu's own search, nothing done with what it finds
//   read_floor jam BASE.jhr BASE.jdx BASE.jdt
//                               a JAM base walked as every reader must: the index in parts, each
//                               message's fixed header and its text through windows, the text
//                               searched as above; no line taken, nothing counted
//
// Prints what it read and found.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/system/System.h"
#include "scan/ByteSearch.h"
#include "scan/Parts.h"

namespace {

constexpr std::size_t PieceSize = 256 * 1024;
constexpr std::uint64_t PartSize = std::uint64_t(8) << 20;
constexpr std::uint64_t PartRecords = 8192;

// As many threads as a scan of zantu's would read on, for this many parts.
unsigned ThreadsFor(std::uint64_t parts) {
  return unsigned(
      std::clamp<std::uint64_t>(std::min(zantu::ProcessorsAvailable(), zantu::MaxScanThreads), 1,
                                std::max<std::uint64_t>(parts, 1)));
}

struct Totals {
  std::atomic<std::uint64_t> Bytes{0};
  std::atomic<std::uint64_t> Markers{0};
  std::atomic<std::uint64_t> Messages{0};
  std::atomic<bool> Failed{false};
};

std::uint64_t MarkersIn(const unsigned char* bytes, std::size_t size) {
  std::uint64_t found = 0;
  for (std::size_t from = 0; (from = zantu::FindFirstOf<'*', '#'>(bytes, from, size)) < size;
       ++from) {
    ++found;
  }
  return found;
}

struct File {
  int Descriptor = -1;
  std::uint64_t Size = 0;
};

bool OpenFile(const char* path, File& file) {
  file.Descriptor = open(path, O_RDONLY);
  struct stat status;
  if (file.Descriptor < 0 || fstat(file.Descriptor, &status) != 0) {
    std::perror(path);
    return false;
  }
  file.Size = std::uint64_t(status.st_size);
  return true;
}

void ReadFiles(const std::vector<File>& files, bool search, Totals& totals) {
  struct Part {
    int Descriptor;
    std::uint64_t Start;
    std::uint64_t End;
  };
  std::vector<Part> parts;
  for (const File& file : files) {
    for (std::uint64_t start = 0; start < file.Size; start += PartSize) {
      parts.push_back({file.Descriptor, start, std::min(start + PartSize, file.Size)});
    }
  }
  std::atomic<std::size_t> next{0};
  zantu::RunOnThreads(ThreadsFor(parts.size()), [&](unsigned) {
    auto* buffer = static_cast<unsigned char*>(std::aligned_alloc(64, PieceSize));
    std::uint64_t read = 0, found = 0;
    for (std::size_t index; (index = next++) < parts.size();) {
      const Part& part = parts[index];
      for (std::uint64_t at = part.Start; at < part.End;) {
        ssize_t got = pread(part.Descriptor, buffer,
                            std::min<std::uint64_t>(PieceSize, part.End - at), off_t(at));
        if (got <= 0) {
          totals.Failed = true;
          break;
        }
        at += std::uint64_t(got);
        read += std::uint64_t(got);
        if (search) found += MarkersIn(buffer, std::size_t(got));
      }
    }
    totals.Bytes += read;
    totals.Markers += found;
    std::free(buffer);
  });
}

// A view of a file through a buffer that is read again wherever a request falls outside it.
struct Window {
  const File* Of;
  unsigned char* Buffer;
  std::uint64_t Start = 0;
  std::uint64_t Length = 0;
  std::uint64_t* Read;

  const unsigned char* Bytes(std::uint64_t offset, std::size_t length) {
    if (offset + length > Of->Size || length > PieceSize) return nullptr;
    if (offset < Start || offset + length > Start + Length) {
      ssize_t got = pread(Of->Descriptor, Buffer,
                          std::min<std::uint64_t>(PieceSize, Of->Size - offset), off_t(offset));
      if (got < ssize_t(length)) return nullptr;
      Start = offset;
      Length = std::uint64_t(got);
      *Read += Length;
    }
    return Buffer + (offset - Start);
  }
};

std::uint32_t Word(const unsigned char* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

void WalkJam(const File& headers, const File& index, const File& texts, Totals& totals) {
  std::uint64_t records = index.Size / 8;
  std::uint64_t partCount = (records + PartRecords - 1) / PartRecords;
  std::atomic<std::uint64_t> next{0};
  zantu::RunOnThreads(ThreadsFor(partCount), [&](unsigned) {
    auto* buffers = static_cast<unsigned char*>(std::aligned_alloc(64, 3 * PieceSize));
    std::uint64_t read = 0, found = 0, messages = 0;
    Window indexView{&index, buffers, 0, 0, &read};
    Window headerView{&headers, buffers + PieceSize, 0, 0, &read};
    Window textView{&texts, buffers + 2 * PieceSize, 0, 0, &read};
    for (std::uint64_t part; (part = next++) < partCount;) {
      std::uint64_t last = std::min((part + 1) * PartRecords, records);
      for (std::uint64_t record = part * PartRecords; record < last; ++record) {
        const unsigned char* entry = indexView.Bytes(record * 8, 8);
        std::uint32_t headerOffset = entry == nullptr ? 0xFFFFFFFFu : Word(entry + 4);
        if (headerOffset == 0xFFFFFFFFu) continue;
        const unsigned char* header = headerView.Bytes(headerOffset, 76);
        if (header == nullptr || std::memcmp(header, "JAM", 4) != 0) continue;
        if ((Word(header + 52) & 0x80000000u) != 0) continue;  // deleted
        ++messages;
        std::uint64_t offset = Word(header + 60);
        std::uint64_t end = offset + Word(header + 64);
        while (offset < end) {
          auto piece = std::size_t(std::min<std::uint64_t>(PieceSize, end - offset));
          const unsigned char* text = textView.Bytes(offset, piece);
          if (text == nullptr) break;
          found += MarkersIn(text, piece);
          offset += piece;
        }
      }
    }
    totals.Bytes += read;
    totals.Markers += found;
    totals.Messages += messages;
    std::free(buffers);
  });
}

}  // namespace

int main(int argc, char** argv) {
  bool read = argc >= 3 && std::strcmp(argv[1], "read") == 0;
  bool search = argc >= 3 && std::strcmp(argv[1], "search") == 0;
  bool jam = argc == 5 && std::strcmp(argv[1], "jam") == 0;
  if (!read && !search && !jam) {
    std::fprintf(stderr, "usage: read_floor read|search FILE... | read_floor jam JHR JDX JDT\n");
    return 2;
  }
  std::vector<File> files(std::size_t(argc - 2));
  for (int at = 2; at < argc; ++at) {
    if (!OpenFile(argv[at], files[std::size_t(at - 2)])) return 1;
  }
  Totals totals;
  if (jam) {
    WalkJam(files[0], files[1], files[2], totals);
  } else {
    ReadFiles(files, search, totals);
  }
  for (const File& file : files) close(file.Descriptor);
  std::printf("%llu bytes read", static_cast<unsigned long long>(totals.Bytes.load()));
  if (jam) std::printf(", %llu messages", static_cast<unsigned long long>(totals.Messages.load()));
  if (!read) std::printf(", %llu markers", static_cast<unsigned long long>(totals.Markers.load()));
  std::printf("\n");
  return totals.Failed ? 1 : 0;
}
