// What one thread collects from its parts of a base, and the merge of every thread's table into
// the origin table. A base is scanned in parts, in any order and on several threads; a part's
// origins are numbered 1, 2, ... in the order a scan from the start of the base would meet
// them, and the merge gives the origin table exactly what that one scan would have collected:
// the counts, the entries in order of first collection and each entry's latest origin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/RunState.h"
#include "text/Charset.h"
#include "text/Text.h"

namespace zantu {

// The scans read their parts on at most this many threads.
constexpr unsigned MaxScanThreads = 4;
// How many threads a scan may read on: as many as the process may run on (seam instead when it
// is not 0), at most MaxScanThreads. Fewer when there are fewer parts.
unsigned ScanThreads(unsigned seam);

// Where an origin stands: its part in the upper bits, its number within the part below.
constexpr unsigned PlacePartShift = 40;
constexpr std::uint64_t PlaceOf(std::uint64_t part, std::uint64_t number) {
  return part << PlacePartShift | number;
}

// The distinct keys of one thread's origins, each with its count and the places of its first
// and latest origin. A key is the text an entry stores (a blank and the origin, cut), or with
// /C the origin's bytes as read, with the set they are read in and the characters kept of them
// (Limit); the merge decodes those.
struct PartTable {
  std::uint64_t* Slots = nullptr;  // the tag of a key's hash and the number of its record
  std::size_t SlotCount = 0;
  std::size_t KeyCount = 0;
  unsigned char* Records = nullptr;
  std::size_t RecordsUsed = 0;
  std::size_t RecordsSize = 0;
  bool OutOfMemory = false;  // a key could not be counted: the run must stop

  PartTable() = default;
  PartTable(const PartTable&) = delete;
  PartTable& operator=(const PartTable&) = delete;
  ~PartTable();
};

// A hash of a key; keys of the same bytes, set and limit hash alike.
std::uint64_t HashOfKey(std::string_view key, Charset set = Charset::Cp437, std::uint8_t limit = 0);

// Counts one origin of the key at place, which is later than every place counted for that key
// before. False (and OutOfMemory set) when the memory for a new key cannot be had; never stops
// the run itself, since it runs on any thread. Keys hold at most 1,020 bytes.
bool CountKey(PartTable& table, std::string_view key, std::uint64_t hash, std::uint64_t place,
              Charset set = Charset::Cp437, std::uint8_t limit = 0);
// Hints that a key of this hash will be counted soon: they bring its slot, or the record that
// the slot names, towards the cache, and change nothing.
void PrefetchSlot(const PartTable& table, std::uint64_t hash);
void PrefetchKey(const PartTable& table, std::uint64_t hash);

// Gives back the table's memory; it is empty again.
void ClearPartTable(PartTable& table);

// With /C: how a key as read becomes the text an entry stores. decoded is room to work in.
using StoredKeyText = void (*)(const RunState& state, std::string_view key, Charset set,
                               std::uint8_t limit, std::string& decoded, OriginText& stored);

// Merges the tables into the origin table, which holds no entries yet, as the one scan would
// have collected them; partOrigins[p] is the number of origins of part p. With /C (the run's
// DecodeCharsets) the keys are origins as read and are turned into texts here, by storedText,
// or by default decoded in their set and cut to their Limit characters. Sets OriginsCollected;
// when Descending, LastCollected. StopOutOfMemory when the memory cannot be had or the origins
// are more than the tally can count. The keys are merged in shares of their hashes on at most
// threads threads (storedText then runs on all of them).
void MergePartTables(RunState& state, const PartTable* const* tables, std::size_t tableCount,
                     const std::uint64_t* partOrigins, std::size_t partCount,
                     StoredKeyText storedText = nullptr, unsigned threads = 1);

}  // namespace zantu
