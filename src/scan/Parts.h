// The parallel scan that every reader of a base plugs into: the base cut into parts, which the
// threads take as they go, each counting the origins of its parts into a table of its own; the
// first failure of any thread ends the scan, and after the threads the stage merges the tables.
// A reader only scans part p.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "run/RunState.h"
#include "scan/PartTable.h"
#include "scan/Progress.h"

namespace zantu {

// The scans read their parts on at most this many threads: the speed targets are for two
// processors, and more help only the largest bases.
constexpr unsigned MaxScanThreads = 4;

// The sizes a scan works in; 0 for each stands for the program's own choice. Part: bytes of a
// Squish data file, records of a JAM index, files of an area. Piece: the bytes of one read of
// a Squish data file and of a JAM message text.
struct ScanSizes {
  std::uint64_t Part = 0;
  std::size_t Piece = 0;
  unsigned Threads = 0;
};
// Test seam: the sizes every scan uses from now on; ScanSizes{} restores the program's own.
void SetScanSizes(const ScanSizes& sizes);
const ScanSizes& ScanSizesSet();

// How many threads a scan of partCount parts runs on: as many as the process may run on (or
// the seam's), at most MaxScanThreads and at most one for each part, at least one. Without a
// count, as many as a scan of many parts runs on (to size its parts).
unsigned ScanThreads(std::uint64_t partCount = UINT64_MAX);

enum class ScanFailure : unsigned char { None, OutOfMemory, ReadError };

struct ScanShared;

// What a thread works on: the part it reads (items Begin to End - 1), the table it counts into.
struct PartScan {
  PartTable* Table = nullptr;
  std::uint64_t Part = 0;
  std::uint64_t Begin = 0;
  std::uint64_t End = 0;
  std::uint64_t Counted = 0;  // origins of the part so far
  unsigned Thread = 0;
  // nullptr outside ScanInParts (a test's scan of one part): nothing is shared, and a
  // failure is only returned.
  ScanShared* Shared = nullptr;
};

// The place of the part's next origin, for an origin counted later (CountKey).
inline std::uint64_t TakePlace(PartScan& scan) { return PlaceOf(scan.Part, ++scan.Counted); }
// Counts the part's next origin; false, and the scan failed, when memory runs out.
bool CountOrigin(PartScan& scan, const OriginKey& key);
// Fails the scan unless another thread failed it first: the first failure is the one told.
// path: the file that could not be read.
void FailScan(PartScan& scan, ScanFailure failure, std::string_view path = {});
// Whether any thread has failed the scan: nothing more is worth reading.
bool ScanFailed(const PartScan& scan);
// Adds count to the scan's progress count; on the calling thread the progress line is brought
// up to it.
void AddProgress(PartScan& scan, std::int64_t count);

// What a scan leaves once its threads have ended: the tables (one for each thread) and the
// number of origins of each part, or the failure.
struct ScannedParts {
  std::vector<PartTable> Tables;
  std::vector<std::uint64_t> PartOrigins;
  ScanFailure Failure = ScanFailure::None;
  std::string FailedPath;
};

// Scans items 0 to count - 1 (bytes, records or files) in parts of partSize items, each part
// once, by scanPart on ScanThreads threads (the calling thread one of them), each thread with a
// Work of its own, default constructed in memory of the platform's, until the parts are done or
// the scan fails. Memory for the Works that cannot be had fails the scan.
using PartScanner = std::function<void(PartScan& scan, void* work)>;
struct WorkType {
  std::size_t Size;
  void (*Construct)(void* at);
  void (*Destroy)(void* at);
};
ScannedParts ScanInParts(std::uint64_t count, std::uint64_t partSize, ProgressLine* progress,
                         const WorkType& work, const PartScanner& scanPart);
template <typename Work, typename Scanner>
ScannedParts ScanInParts(std::uint64_t count, std::uint64_t partSize, ProgressLine* progress,
                         Scanner scanPart) {
  WorkType type{sizeof(Work), [](void* at) { new (at) Work; },
                [](void* at) { static_cast<Work*>(at)->~Work(); }};
  return ScanInParts(count, partSize, progress, type, [&](PartScan& scan, void* work) {
    scanPart(scan, *static_cast<Work*>(work));
  });
}

// Ends a scan: its progress line brought to total (when the scan did not fail and total is
// not 0) and ended; the run stopped when the scan failed (StopOutOfMemory, or
// StopWithReadError and its path); otherwise the tables merged and stored (StoreMergedOrigins).
void EndScan(RunState& state, ScannedParts& scanned, ProgressLine& progress, std::int64_t total);

// Stores the merged entries in the origin table, which holds none yet, in their order, with
// OriginsCollected, and when Descending LastCollected. StopOutOfMemory when the merge ran out
// of memory or the memory cannot be had now.
void StoreMergedOrigins(RunState& state, const MergedOrigins& merged);

}  // namespace zantu
