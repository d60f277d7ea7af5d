#include "platform/files/ReportFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/files/HostFile.h"
#include "platform/files/MessageText.h"
#include "platform/paths/HostPaths.h"
#include "platform/system/System.h"

namespace zantu {

namespace {

constexpr std::size_t AppendScanLength = 128;
constexpr std::size_t ReportBufferLimit = 65536;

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

// For the ends of the process that do not close the report.
void CutOverwrittenReport() {
  if (Overwritten.Descriptor < 0) return;
  CutAfterWritten(Overwritten.Descriptor);
  Overwritten = {};
}

bool IsRegularFile(int descriptor) {
  struct stat info {};
  return ::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode);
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
    ssize_t part = RetriedOnInterrupt(
        [&] { return ::pread(descriptor, tail + got, want - got, start + off_t(got)); });
    if (part < 0) return false;
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  const unsigned char* ctrlZ = std::find(tail, tail + got, CtrlZ);
  if (ctrlZ == tail + got) return true;
  return ::ftruncate(descriptor, start + (ctrlZ - tail)) == 0;
}

}  // namespace

bool EmptyIfBeingWrittenOver(dev_t device, ino_t inode) {
  if (Overwritten.Descriptor < 0 || device != Overwritten.Device || inode != Overwritten.Inode) {
    return false;
  }
  CutAfterWritten(Overwritten.Descriptor);
  return true;
}

bool CreateReportFile(ReportWriter& writer, std::string_view expandedPath,
                      std::string_view typedName) {
  if (IsReportFileOpen(writer)) CloseReportFile(writer);
  StartReport(writer, -1);
  std::optional<std::string> hostPath = HostPathForCreation(expandedPath, typedName);
  if (!hostPath) return false;
  struct stat info {};
  int descriptor = OpenHostFile(*hostPath, O_WRONLY | O_CREAT, 0666, info);
  if (descriptor < 0) return false;
  if (S_ISREG(info.st_mode)) {
    CutOverwrittenReport();
    Overwritten = {descriptor, info.st_dev, info.st_ino};
    AddEndAction(CutOverwrittenReport);
  }
  StartReport(writer, descriptor);
  return true;
}

bool AppendReportFile(ReportWriter& writer, std::string_view expandedPath) {
  if (IsReportFileOpen(writer)) CloseReportFile(writer);
  StartReport(writer, -1);
  std::optional<std::string> hostPath = HostPathOfExisting(expandedPath);
  if (!hostPath) return false;
  struct stat info {};
  int descriptor = OpenHostFile(*hostPath, O_RDWR | O_APPEND, 0, info);
  if (descriptor < 0 && errno == EACCES) {
    // A file we may write but not read: append without looking for a Ctrl-Z rather than
    // have the caller empty it by creating it anew.
    descriptor = OpenHostFile(*hostPath, O_WRONLY | O_APPEND, 0, info);
    if (descriptor < 0) return false;
    StartReport(writer, descriptor);
    return true;
  }
  if (descriptor < 0) return false;
  // Opened for reading and writing, a FIFO would be its own reader and writes would block.
  if (info.st_mode == 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) ||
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

}  // namespace zantu
