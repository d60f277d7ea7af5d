#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/Paths.h"
#include "platform/ReadAhead.h"

namespace zantu {

namespace {

constexpr unsigned char CtrlZ = 26;
constexpr unsigned char CarriageReturn = 13;
constexpr unsigned char LineFeed = 10;
constexpr std::size_t MaxLineLength = 255;
constexpr std::size_t AppendScanLength = 128;
constexpr std::size_t ReportBufferLimit = 65536;

unsigned char CapitalOf(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 32) : byte;
}

bool IsDigit(unsigned char byte) { return byte >= '0' && byte <= '9'; }

// "*" any run of bytes, "?" exactly one, other bytes without regard to the case of a-z.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starAt = std::string_view::npos, resumeAt = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = n;
    } else if (p < pattern.size() &&
               (pattern[p] == '?' || CapitalOf(pattern[p]) == CapitalOf(name[n]))) {
      ++p;
      ++n;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      n = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// Natural order: digit runs by value (the shorter run first on equal value), other bytes by
// their capital form, and names still equal by their plain bytes.
bool NaturallyBefore(const std::string& left, const std::string& right) {
  std::size_t l = 0, r = 0;
  while (l < left.size() && r < right.size()) {
    unsigned char a = left[l], b = right[r];
    if (IsDigit(a) && IsDigit(b)) {
      std::size_t lEnd = l, rEnd = r;
      while (lEnd < left.size() && IsDigit(left[lEnd])) ++lEnd;
      while (rEnd < right.size() && IsDigit(right[rEnd])) ++rEnd;
      std::size_t lValue = l, rValue = r;
      while (lValue + 1 < lEnd && left[lValue] == '0') ++lValue;
      while (rValue + 1 < rEnd && right[rValue] == '0') ++rValue;
      std::string_view lDigits(left.data() + lValue, lEnd - lValue);
      std::string_view rDigits(right.data() + rValue, rEnd - rValue);
      if (lDigits.size() != rDigits.size()) return lDigits.size() < rDigits.size();
      if (lDigits != rDigits) return lDigits < rDigits;
      if (lEnd - l != rEnd - r) return lEnd - l < rEnd - r;
      l = lEnd;
      r = rEnd;
    } else {
      if (CapitalOf(a) != CapitalOf(b)) return CapitalOf(a) < CapitalOf(b);
      ++l;
      ++r;
    }
  }
  if (l < left.size() || r < right.size()) return r < right.size();
  return left < right;
}

// Opens a host file without waiting on FIFOs or terminals, then makes anything but a regular
// file (where the flag means nothing) blocking again. info tells what was opened; its st_mode
// is 0 when that cannot be told.
int OpenHostFile(const std::string& hostPath, int flags, mode_t mode, struct stat& info) {
  int descriptor;
  do {
    descriptor = ::open(hostPath.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return -1;
  if (descriptor <= STDERR_FILENO) {
    // A file must never take the place of a closed standard stream: console text would go
    // into it.
    int moved = ::fcntl(descriptor, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    ::close(descriptor);
    if (moved < 0) return -1;
    descriptor = moved;
  }
  if (::fstat(descriptor, &info) != 0) info.st_mode = 0;
  if (!S_ISREG(info.st_mode)) {
    int status = ::fcntl(descriptor, F_GETFL);
    if (status >= 0) ::fcntl(descriptor, F_SETFL, status & ~O_NONBLOCK);
  }
  return descriptor;
}

int OpenHostFile(const std::string& hostPath, int flags, mode_t mode = 0) {
  struct stat info {};
  return OpenHostFile(hostPath, flags, mode, info);
}

bool IsRegularFile(int descriptor) {
  struct stat info {};
  return ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
}

bool WriteFully(int descriptor, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t part = ::write(descriptor, bytes, size);
    if (part < 0 && errno == EINTR) continue;
    if (part <= 0) return false;
    bytes += part;
    size -= static_cast<std::size_t>(part);
  }
  return true;
}

void CloseQuietly(int& descriptor) {
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
}

// A report file created over an existing one is written over the old bytes, which are cut
// after the new ones when it is closed or the process ends, not when it is opened: emptying a
// file frees its blocks at once, and a disk that is told of freed blocks (discard) makes that
// wait for it, while the new report can use the same blocks. Whatever reads the file
// meanwhile finds it empty, as if emptied at the opening.
struct OverwrittenFile {
  int Descriptor = -1;
  dev_t Device = 0;
  ino_t Inode = 0;
};
OverwrittenFile Overwritten;

// Cuts the file after what has been written to it.
bool CutAfterWritten(int descriptor) {
  off_t end = ::lseek(descriptor, 0, SEEK_CUR);
  return end >= 0 && ::ftruncate(descriptor, end) == 0;
}

// A file about to be read that is the report being written over is emptied first; info is
// then its state after that.
void EmptyIfOverwritten(int descriptor, struct stat& info) {
  if (Overwritten.Descriptor < 0 || info.st_dev != Overwritten.Device ||
      info.st_ino != Overwritten.Inode) {
    return;
  }
  CutAfterWritten(Overwritten.Descriptor);
  if (::fstat(descriptor, &info) != 0) info.st_size = 0;
}

// True when the next byte is in the buffer; false at the end of the file or after a failure.
bool FillMessageBuffer(MessageFile& file) {
  if (file.Position < file.Filled) return true;
  if (file.EndOfFile || file.Failed || file.Descriptor < 0) return false;
  // One read at a time: a message is mostly read only up to its origin line, and a file that
  // fits the buffer then costs no second call to learn where it ends.
  ssize_t got;
  do {
    got = ::read(file.Descriptor, file.Buffer, sizeof file.Buffer);
  } while (got < 0 && errno == EINTR);
  file.Position = 0;
  file.Filled = got > 0 ? static_cast<std::size_t>(got) : 0;
  if (got < 0) file.Failed = true;
  if (got <= 0) file.EndOfFile = true;
  return file.Filled > 0;
}

// The next byte without moving past it; nothing at the end of the file.
std::optional<unsigned char> PeekMessageByte(MessageFile& file) {
  if (!FillMessageBuffer(file)) return std::nullopt;
  return file.Buffer[file.Position];
}

bool FlushReport(ReportWriter& writer) {
  if (writer.Pending.empty()) return !writer.Failed;
  if (writer.Failed || writer.Descriptor < 0 ||
      !WriteFully(writer.Descriptor, writer.Pending.data(), writer.Pending.size())) {
    writer.Failed = true;
  }
  writer.Pending.clear();
  return !writer.Failed;
}

void StartReport(ReportWriter& writer, int descriptor) {
  writer.Descriptor = descriptor;
  writer.Failed = false;
  writer.Pending.clear();
}

// Cuts a regular file at the first Ctrl-Z among its last 128 bytes; false when that fails.
bool CutAtTrailingCtrlZ(int descriptor) {
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) return true;
  off_t size = info.st_size;
  off_t start = size > off_t(AppendScanLength) ? size - off_t(AppendScanLength) : 0;
  unsigned char tail[AppendScanLength];
  std::size_t want = static_cast<std::size_t>(size - start);
  std::size_t got = 0;
  while (got < want) {
    ssize_t part = ::pread(descriptor, tail + got, want - got, start + off_t(got));
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) return false;
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  const unsigned char* ctrlZ = std::find(tail, tail + got, CtrlZ);
  if (ctrlZ == tail + got) return true;
  return ::ftruncate(descriptor, start + (ctrlZ - tail)) == 0;
}

}  // namespace

bool SearchDirectory(std::string_view expandedPattern, std::vector<std::string>& names) {
  names.clear();
  std::optional<std::string> hostDirectory = HostPathOfExisting(DirectoryPart(expandedPattern));
  if (!hostDirectory) return false;
  std::string pattern = NamePart(expandedPattern);
  DIR* directory = ::opendir(hostDirectory->c_str());
  if (directory == nullptr) return false;
  int directoryDescriptor = ::dirfd(directory);
  while (const dirent* entry = ::readdir(directory)) {
    std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.' || !MatchesPattern(pattern, name)) continue;
    // The entry's type, when the directory tells it, saves a look at the file itself.
    if (entry->d_type == DT_REG) {
      names.emplace_back(name);
      continue;
    }
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
    struct stat info {};
    if (::fstatat(directoryDescriptor, entry->d_name, &info, 0) != 0) continue;
    if (S_ISREG(info.st_mode)) names.emplace_back(name);
  }
  ::closedir(directory);
  std::sort(names.begin(), names.end(), NaturallyBefore);
  return !names.empty();
}

bool OpenMessageFile(MessageFile& file, std::string_view expandedPath) {
  CloseMessageFile(file);
  file.Failed = false;
  file.EndOfFile = false;
  file.Position = 0;
  file.Filled = 0;
  std::optional<std::string> hostPath = HostPathOfExisting(expandedPath);
  if (!hostPath) return false;
  struct stat info {};
  file.Descriptor = OpenHostFile(*hostPath, O_RDONLY, 0, info);
  if (file.Descriptor < 0) return false;
  if (!S_ISREG(info.st_mode)) {
    CloseQuietly(file.Descriptor);
    return false;
  }
  EmptyIfOverwritten(file.Descriptor, info);
  return true;
}

unsigned char ReadMessageByte(MessageFile& file) {
  if (!FillMessageBuffer(file)) return CtrlZ;
  return file.Buffer[file.Position++];
}

bool AtEndOfText(MessageFile& file) {
  while (std::optional<unsigned char> byte = PeekMessageByte(file)) {
    if (*byte == CtrlZ) return true;
    if (*byte > 32) return false;
    ++file.Position;
  }
  return true;
}

void ReadMessageLine(MessageFile& file, std::string& line) {
  line.clear();
  while (FillMessageBuffer(file)) {
    const unsigned char* start = file.Buffer + file.Position;
    const unsigned char* end = file.Buffer + file.Filled;
    const void* carriageReturn =
        std::memchr(start, CarriageReturn, static_cast<std::size_t>(end - start));
    const unsigned char* stop =
        carriageReturn != nullptr ? static_cast<const unsigned char*>(carriageReturn) : end;
    const void* ctrlZ = std::memchr(start, CtrlZ, static_cast<std::size_t>(stop - start));
    if (ctrlZ != nullptr) stop = static_cast<const unsigned char*>(ctrlZ);
    std::size_t room = MaxLineLength - std::min(line.size(), MaxLineLength);
    line.append(reinterpret_cast<const char*>(start),
                std::min(static_cast<std::size_t>(stop - start), room));
    file.Position += static_cast<std::size_t>(stop - start);
    if (stop == end) continue;
    if (*stop == CtrlZ) return;
    ++file.Position;
    std::optional<unsigned char> next = PeekMessageByte(file);
    if (next && *next == LineFeed) ++file.Position;
    return;
  }
}

void CloseMessageFile(MessageFile& file) {
  CloseQuietly(file.Descriptor);
  file.Position = 0;
  file.Filled = 0;
  file.EndOfFile = true;
}

bool CreateReportFile(ReportWriter& writer, std::string_view expandedPath) {
  if (IsReportFileOpen(writer)) CloseReportFile(writer);
  StartReport(writer, -1);
  std::optional<std::string> hostPath = HostPathForCreation(expandedPath);
  if (!hostPath) return false;
  struct stat info {};
  int descriptor = OpenHostFile(*hostPath, O_WRONLY | O_CREAT, 0666, info);
  if (descriptor < 0) return false;
  if (S_ISREG(info.st_mode)) {
    CutOverwrittenReport();
    Overwritten = {descriptor, info.st_dev, info.st_ino};
  }
  StartReport(writer, descriptor);
  return true;
}

bool AppendReportFile(ReportWriter& writer, std::string_view expandedPath) {
  if (IsReportFileOpen(writer)) CloseReportFile(writer);
  StartReport(writer, -1);
  std::optional<std::string> hostPath = HostPathOfExisting(expandedPath);
  if (!hostPath) return false;
  int descriptor = OpenHostFile(*hostPath, O_RDWR | O_APPEND);
  if (descriptor < 0 && errno == EACCES) {
    // A file we may write but not read: append without looking for a Ctrl-Z rather than
    // have the caller empty it by creating it anew.
    descriptor = OpenHostFile(*hostPath, O_WRONLY | O_APPEND);
    if (descriptor < 0) return false;
    StartReport(writer, descriptor);
    return true;
  }
  if (descriptor < 0) return false;
  struct stat info {};
  // Opened for reading and writing, a FIFO would be its own reader and writes would block.
  if (::fstat(descriptor, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) ||
      !CutAtTrailingCtrlZ(descriptor)) {
    CloseQuietly(descriptor);
    return false;
  }
  StartReport(writer, descriptor);
  return true;
}

bool WriteReportText(ReportWriter& writer, std::string_view bytes) {
  if (writer.Failed) return false;
  if (writer.Descriptor < 0) {
    writer.Failed = true;
    return false;
  }
  writer.Pending.append(bytes);
  if (writer.Pending.size() >= ReportBufferLimit) return FlushReport(writer);
  return true;
}

bool CloseReportFile(ReportWriter& writer) {
  if (writer.Descriptor < 0) {
    writer.Pending.clear();
    return false;
  }
  FlushReport(writer);
  if (writer.Descriptor == Overwritten.Descriptor) {
    if (!CutAfterWritten(writer.Descriptor)) writer.Failed = true;
    Overwritten = {};
  }
  // Disks that report trouble only when the data reaches them do so here.
  if (IsRegularFile(writer.Descriptor) && ::fdatasync(writer.Descriptor) != 0 && errno != EINVAL) {
    writer.Failed = true;
  }
  if (::close(writer.Descriptor) != 0 && errno != EINTR) writer.Failed = true;
  writer.Descriptor = -1;
  return !writer.Failed;
}

bool IsReportFileOpen(const ReportWriter& writer) { return writer.Descriptor >= 0; }

void CutOverwrittenReport() {
  if (Overwritten.Descriptor < 0) return;
  CutAfterWritten(Overwritten.Descriptor);
  Overwritten = {};
}

bool OpenDataFile(DataFile& file, std::string_view expandedPath) {
  CloseDataFile(file);
  file.Size = 0;
  file.Position = 0;
  file.Failed = false;
  std::optional<std::string> hostPath = HostPathOfExisting(expandedPath);
  if (!hostPath) return false;
  struct stat info {};
  int descriptor = OpenHostFile(*hostPath, O_RDONLY, 0, info);
  if (descriptor < 0) return false;
  if (!S_ISREG(info.st_mode)) {
    CloseQuietly(descriptor);
    return false;
  }
  EmptyIfOverwritten(descriptor, info);
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(descriptor, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  file.Descriptor = descriptor;
  file.Size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

std::size_t ReadDataBlock(DataFile& file, void* buffer, std::size_t size) {
  if (file.Failed || file.Descriptor < 0) return 0;
  long got = ReadFully(file.Descriptor, static_cast<unsigned char*>(buffer), size);
  if (got < 0) {
    file.Failed = true;
    return 0;
  }
  file.Position += static_cast<std::uint64_t>(got);
  // A file that shrank while being read ends where its bytes end.
  if (static_cast<std::size_t>(got) < size && file.Position < file.Size) file.Size = file.Position;
  return static_cast<std::size_t>(got);
}

namespace {

ReadAheadUse ReadAheadChoice = ReadAheadUse::WhenItPays;

// Below this the thread's start, and the times its processor is busy elsewhere when wanted,
// cost about what it saves: the scan's work beside the copying is small.
constexpr std::uint64_t ReadAheadFrom = std::uint64_t(256) << 20;

bool ReadsAhead(const DataFile& file) {
  switch (ReadAheadChoice) {
    case ReadAheadUse::Never:
      return false;
    case ReadAheadUse::Always:
    case ReadAheadUse::SlowReader:
      return true;
    case ReadAheadUse::WhenItPays:
      break;
  }
  static const bool secondProcessor = HasSecondProcessor();
  return file.Size - file.Position >= ReadAheadFrom && secondProcessor;
}

}  // namespace

void UseReadAhead(ReadAheadUse use) { ReadAheadChoice = use; }

bool WillReadAhead(const DataFile& file) {
  return file.Descriptor >= 0 && !file.AheadDecided && file.Position < file.Size &&
         ReadsAhead(file);
}

std::size_t NextDataPiece(DataFile& file, unsigned char* buffer, std::size_t size,
                          const unsigned char*& bytes) {
  bytes = buffer;
  if (file.Failed || file.Descriptor < 0) return 0;
  if (!file.AheadDecided) {
    bool readsAhead = WillReadAhead(file);
    file.AheadDecided = true;
    if (readsAhead) {
      // A piece takes tens of microseconds to read; a reader this late has lost its processor
      // to other work, and waiting for it could make the run many times slower than reading
      // alone. Tests of the ring itself wait for it whatever it takes.
      std::chrono::microseconds lateAfter = std::chrono::milliseconds(2);
      std::chrono::microseconds delay{0};
      if (ReadAheadChoice == ReadAheadUse::Always) lateAfter = std::chrono::microseconds::max();
      if (ReadAheadChoice == ReadAheadUse::SlowReader) delay = std::chrono::milliseconds(20);
      file.Ahead = StartReadAhead(file.Descriptor, file.Size - file.Position, buffer, size,
                                  ReadAheadSlots, lateAfter, delay);
    }
  }
  if (file.AheadLeft) return ReadDataBlock(file, buffer, size / ReadAheadSlots);
  if (file.Ahead == nullptr) return ReadDataBlock(file, buffer, size);

  AheadPiece piece = TakeAheadPiece(*file.Ahead);
  if (piece.Gone) {
    StopReadAhead(file.Ahead);
    file.Ahead = nullptr;
    file.AheadLeft = true;
    return ReadDataBlock(file, buffer, size / ReadAheadSlots);
  }
  if (piece.Got < 0) {
    file.Failed = true;
    return 0;
  }
  bytes = piece.Bytes != nullptr ? piece.Bytes : buffer;
  file.Position += static_cast<std::uint64_t>(piece.Got);
  if (piece.Last && file.Position < file.Size) file.Size = file.Position;
  return static_cast<std::size_t>(piece.Got);
}

bool AtEndOfDataFile(const DataFile& file) {
  return file.Failed || file.Descriptor < 0 || file.Position >= file.Size;
}

void CloseDataFile(DataFile& file) {
  StopReadAhead(file.Ahead);
  file.Ahead = nullptr;
  file.AheadDecided = false;
  file.AheadLeft = false;
  CloseQuietly(file.Descriptor);
}

DataFile::~DataFile() { CloseDataFile(*this); }

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace zantu
