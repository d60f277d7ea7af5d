/*
 * Cuts a scan's items into parts, lets a few threads take them from one atomic counter, and stores
 * the merged origins in the run's table. While the threads run, each writes only its own table and
 * the count slots of the parts it took; the atomics in ScanShared settle the rest. ScanInParts
 * comes first, then EndScan, which stops the run on a recorded failure or merges and stores.
 */
#include "scan/Parts.h"

#include <algorithm>
#include <atomic>

#include "platform/system/System.h"
#include "run/Stops.h"

namespace zantu {

namespace {

ScanSizes SizesSeam;

}  // namespace

// What the threads of one scan share.
struct ScanShared {
  std::atomic<std::uint64_t> NextPart{0};
  std::atomic<int> Failure{int(ScanFailure::None)};
  std::string FailedPath;  // written by the thread that failed first, read after the join
  std::atomic<std::int64_t> Progress{0};
  ProgressLine* Line = nullptr;
  std::int64_t Shown = 0;  // by the calling thread
};

void SetScanSizes(const ScanSizes& sizes) { SizesSeam = sizes; }
const ScanSizes& ScanSizesSet() { return SizesSeam; }

unsigned ScanThreads(std::uint64_t partCount) {
  unsigned threads = SizesSeam.Threads != 0 ? SizesSeam.Threads : ProcessorsAvailable();
  threads = std::min(threads, MaxScanThreads);
  // Three parts on four threads give 3. No parts still give 1: that thread finds nothing to take
  // and ends.
  return static_cast<unsigned>(std::clamp<std::uint64_t>(partCount, 1, threads));
}

bool CountOrigin(PartScan& scan, const OriginKey& key) {
  // The place comes from the part's number and the origin's number within it, so it does not
  // depend on which thread reads the part.
  if (CountKey(*scan.Table, key, TakePlace(scan))) return true;
  FailScan(scan, ScanFailure::OutOfMemory);
  return false;
}

void FailScan(PartScan& scan, ScanFailure failure, std::string_view path) {
  int none = int(ScanFailure::None);
  // Only the exchange that finds None succeeds, so a single thread writes FailedPath and the plain
  // string needs no lock.
  if (scan.Shared != nullptr && scan.Shared->Failure.compare_exchange_strong(none, int(failure))) {
    scan.Shared->FailedPath = path;
  }
}

bool ScanFailed(const PartScan& scan) {
  return scan.Shared != nullptr &&
         scan.Shared->Failure.load(std::memory_order_relaxed) != int(ScanFailure::None);
}

void AddProgress(PartScan& scan, std::int64_t count) {
  if (scan.Shared == nullptr) return;
  ScanShared& shared = *scan.Shared;
  std::int64_t now = shared.Progress += count;
  // now includes what other threads added: after their 5, a 3 from thread 0 shows 8. Line and
  // Shown belong to thread 0 alone, so neither is atomic.
  if (scan.Thread == 0 && shared.Line != nullptr && now > shared.Shown) {
    ShowProgressNumber(*shared.Line, now);
    shared.Shown = now;
  }
}

ScannedParts ScanInParts(std::uint64_t count, std::uint64_t partSize, ProgressLine* progress,
                         const WorkType& work, const PartScanner& scanPart) {
  // Rounds up: 10 items in parts of 4 make 3 parts, the last holding items 8 and 9. partSize must
  // not be 0.
  std::uint64_t partCount = (count + partSize - 1) / partSize;
  unsigned threads = ScanThreads(partCount);
  ScannedParts scanned;
  scanned.Tables = std::vector<PartTable>(threads);
  scanned.PartOrigins.resize(partCount);
  ScanShared shared;
  shared.Line = progress;
  RunOnThreads(threads, [&](unsigned thread) {
    PartScan scan{.Table = &scanned.Tables[thread], .Thread = thread, .Shared = &shared};
    void* own = AllocateBlock(work.Size);
    // Nothing has been constructed yet, so this thread leaves without Destroy or ReleaseBlock.
    if (own == nullptr) {
      FailScan(scan, ScanFailure::OutOfMemory);
      return;
    }
    work.Construct(own);
    while (!ScanFailed(scan)) {
      scan.Part = shared.NextPart++;
      if (scan.Part >= partCount) break;
      scan.Begin = scan.Part * partSize;
      scan.End = std::min(scan.Begin + partSize, count);
      scan.Counted = 0;
      scanPart(scan, own);
      scanned.PartOrigins[scan.Part] = scan.Counted;
    }
    work.Destroy(own);
    ReleaseBlock(own);
  });
  scanned.Failure = static_cast<ScanFailure>(shared.Failure.load());
  scanned.FailedPath = shared.FailedPath;
  return scanned;
}

void EndScan(RunState& state, ScannedParts& scanned, ProgressLine& progress, std::int64_t total) {
  // Counts that other threads added after thread 0's last AddProgress are not on the line yet.
  if (scanned.Failure == ScanFailure::None && total > 0) ShowProgressNumber(progress, total);
  EndProgressLine(progress);
  switch (scanned.Failure) {
    case ScanFailure::None:
      break;
    case ScanFailure::OutOfMemory:
      StopOutOfMemory();
    case ScanFailure::ReadError:
      StopWithReadError(scanned.FailedPath);
  }
  StoreMergedOrigins(state, MergePartTables(state, scanned.Tables, scanned.PartOrigins));
}

void StoreMergedOrigins(RunState& state, const MergedOrigins& merged) {
  if (merged.OutOfMemory) StopOutOfMemory();
  auto count = static_cast<std::int32_t>(merged.Entries.Count);
  if (count > state.OriginTableSize) SizeOriginTable(state, count);
  // Comes after the table has grown, so that OriginTableSize is final; the extra element is there
  // because entries are numbered from 1.
  if (state.Descending && count > 0 && state.LastCollected == nullptr) {
    state.LastCollected = static_cast<std::int32_t*>(
        AllocateOrStop(sizeof(std::int32_t) * (std::size_t(state.OriginTableSize) + 1)));
  }
  for (std::int32_t number = 1; number <= count; ++number) {
    const MergedOrigin& origin = merged.Entries[std::size_t(number) - 1];
    OriginEntry& entry = state.OriginTable[number];
    StoreEntryText(state, entry.Text, origin.Text);
    entry.Count = static_cast<std::int32_t>(origin.Count);
    if (state.LastCollected != nullptr) {
      state.LastCollected[number] = static_cast<std::int32_t>(origin.Last);
    }
  }
  state.OriginCount = count;
  state.OriginsCollected = static_cast<std::int32_t>(merged.Collected);
}

}  // namespace zantu
