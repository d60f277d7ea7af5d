#include <algorithm>
#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "platform/console/Console.h"
#include "platform/files/MessageFile.h"
#include "platform/system/System.h"
#include "run/Stops.h"
#include "scan/OriginCounter.h"
#include "scan/OriginLine.h"
#include "scan/PartTable.h"
#include "scan/Scan.h"
#include "text/Text.h"

namespace zantu {

namespace {

// Files are read in parts of the list, shared out among the threads as they go.
constexpr std::int32_t DefaultFilesPerPart = 16;

std::int32_t FilesPerPartSeam = 0;
unsigned ThreadsSeam = 0;

enum class FileOutcome : unsigned char {
  Read,
  Gone,  // removed since the listing (a tosser purging the area): as if never listed
  Unreadable,
};

// What the threads of one scan share.
struct FidoJob {
  const RunState& State;
  std::int32_t FilesPerPart;
  std::int32_t PartCount;
  std::uint64_t* PartOrigins;
  FileOutcome* Outcomes;  // [index]: how reading the file went
  std::atomic<std::int32_t> NextPart{0};
  std::atomic<std::int32_t> Read{0};  // files looked at, by all threads
};

// One thread's storage, taken from the heap in one block before the threads start: nothing
// in it grows while they run.
struct FidoThread {
  PartTable Table;
  OriginCounter Counter;
  std::string Line;
  MessageOrigins Origins;  // of the file being read
  unsigned char Header[MessageHeaderSize];
};

// Reads one message file up to its first origin line, whose origins are counted only when the
// file was read without fault. With /C the line as read is the key, with its set, decoded when
// the tables are merged. A file that is gone costs its failed open alone.
FileOutcome ScanMessageFile(const RunState& state, const std::string& path, FidoThread& thread) {
  MessageFile file;
  if (!OpenMessageFile(file, path)) return file.Gone ? FileOutcome::Gone : FileOutcome::Unreadable;
  std::string& line = thread.Line;
  ReadMessageHeader(file, thread.Header);
  CharsetKludges kludges;
  bool found = false;
  while (!found && !AtEndOfText(file)) {
    if (state.DecodeCharsets) {
      bool kludge = NextLineIsKludge(file);
      ReadMessageLine(file, line, ReadLineCapacity);
      if (kludge) NoteCharsetKludge(kludges, line);
    } else {
      ReadMessageLine(file, line);
    }
    found = line.starts_with(HashOriginMarker) || line.starts_with(StarOriginMarker);
  }
  bool failed = file.Failed;
  CloseMessageFile(file);
  if (failed) return FileOutcome::Unreadable;
  if (!found) return FileOutcome::Read;
  Charset set =
      state.DecodeCharsets ? CharsetOfKludges(kludges, state.DefaultCharset) : Charset::Cp437;
  CountMessageOrigins(state, line, set, thread.Counter, thread.Origins);
  return FileOutcome::Read;
}

void RunFidoThread(FidoJob& job, FidoThread& thread, ProgressLine* progress) {
  const RunState& state = job.State;
  for (;;) {
    std::int32_t part = job.NextPart++;
    if (part >= job.PartCount || thread.Table.OutOfMemory) return;
    StartPartOrigins(thread.Counter, std::uint64_t(part));
    std::int32_t first = part * job.FilesPerPart + 1;
    std::int32_t last = std::min(first + job.FilesPerPart - 1, state.MsgCount);
    for (std::int32_t index = first; index <= last; ++index) {
      if (progress != nullptr) ShowProgressNumber(*progress, std::max(job.Read.load(), index));
      job.Outcomes[index] = ScanMessageFile(state, state.MsgFileList[index + 1], thread);
      ++job.Read;
      if (thread.Table.OutOfMemory) return;
    }
    CountFoundOrigins(thread.Counter);
    job.PartOrigins[part] = thread.Counter.Counted;
  }
}

}  // namespace

void ReadMessageHeader(MessageFile& file, unsigned char* header) {
  for (std::size_t position = 0; position < MessageHeaderSize; ++position) {
    header[position] = ReadMessageByte(file);
  }
}

void SetFidoParts(std::int32_t filesPerPart, unsigned threads) {
  FilesPerPartSeam = filesPerPart;
  ThreadsSeam = threads;
}

void ScanFidoMessages(RunState& state) {
  GoToPosition(1, CurrentRow() + 2);

  std::int32_t filesPerPart = FilesPerPartSeam != 0 ? FilesPerPartSeam : DefaultFilesPerPart;
  std::int32_t partCount = (state.MsgCount + filesPerPart - 1) / filesPerPart;
  unsigned threads = static_cast<unsigned>(
      std::clamp<std::int32_t>(partCount, 1, std::int32_t(ScanThreads(ThreadsSeam))));
  auto* partOrigins = static_cast<std::uint64_t*>(
      AllocateOrStop(sizeof(std::uint64_t) * (std::size_t(partCount) + 1)));
  std::fill(partOrigins, partOrigins + partCount, 0);
  auto* outcomes = static_cast<FileOutcome*>(AllocateOrStop(std::size_t(state.MsgCount) + 1));
  std::fill(outcomes, outcomes + state.MsgCount + 1, FileOutcome::Read);
  auto* storage = static_cast<FidoThread*>(AllocateOrStop(sizeof(FidoThread) * threads));
  for (unsigned at = 0; at < threads; ++at) {
    FidoThread& thread = *new (storage + at) FidoThread;
    thread.Line.reserve(state.DecodeCharsets ? ReadLineCapacity : ScanLineCapacity);
    thread.Counter.Table = &thread.Table;
  }

  ProgressLine progress;
  StartMessageProgress(progress, state.MsgCount, state.MsgPath);
  FidoJob job{state, filesPerPart, partCount, partOrigins, outcomes};
  RunOnThreads(threads, [&](unsigned index) {
    RunFidoThread(job, storage[index], index == 0 ? &progress : nullptr);
  });
  bool outOfMemory = false;
  const PartTable* tables[MaxScanThreads];
  for (unsigned at = 0; at < threads; ++at) {
    outOfMemory = outOfMemory || storage[at].Table.OutOfMemory;
    tables[at] = &storage[at].Table;
  }
  if (!outOfMemory) {
    if (state.MsgCount > 0) ShowProgressNumber(progress, state.MsgCount);
    MergePartTables(state, tables, threads, partOrigins, std::size_t(partCount), StoredLineOrigin,
                    threads);
  }
  for (unsigned at = 0; at < threads; ++at) storage[at].~FidoThread();
  ReleaseBlock(storage);
  ReleaseBlock(partOrigins);
  if (outOfMemory) {
    ReleaseBlock(outcomes);
    StopOutOfMemory();
  }
  // The files that are gone leave the list, and the count of messages, in their order.
  std::int32_t kept = 0;
  for (std::int32_t index = 1; index <= state.MsgCount; ++index) {
    if (outcomes[index] == FileOutcome::Gone) continue;
    if (outcomes[index] == FileOutcome::Unreadable) {
      state.UnreadableFiles.push_back(state.MsgFileList[index + 1]);
    }
    if (++kept != index) state.MsgFileList[kept + 1] = std::move(state.MsgFileList[index + 1]);
  }
  state.MsgCount = kept;
  ReleaseBlock(outcomes);

  // Each skipped file on a line of its own, then the blank row that ends every scan.
  EndProgressLine(progress);
  if (!state.UnreadableFiles.empty()) {
    WriteLine();
    for (const std::string& path : state.UnreadableFiles) WriteLine("Can't read " + path);
    GoToPosition(1, CurrentRow() + 1);
  } else {
    GoToPosition(1, CurrentRow() + 2);
  }

  if (state.OriginsCollected < 1) {
    WriteLine("No Origin lines found!");
    EndRun(state.UnreadableFiles.empty() ? ExitNoOrigins : ExitFailure);
  }
}

}  // namespace zantu
