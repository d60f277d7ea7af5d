// What one thread collects from its parts of a base, and the merge of every thread's table. A
// base is scanned in parts, in any order and on several threads; a part's origins are numbered
// 1, 2, ... in the order a scan from the start of the base would meet them, and the merge gives
// exactly what that one scan would have collected: the counts, the entries in order of first
// collection and each entry's latest origin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "run/RunState.h"
#include "scan/Growing.h"
#include "text/Charset.h"

namespace zantu {

// Where an origin stands: its part in the upper bits, its number within the part below.
constexpr unsigned PlacePartShift = 40;
constexpr std::uint64_t PlaceOf(std::uint64_t part, std::uint64_t number) {
  return part << PlacePartShift | number;
}

// An origin as a scan counts it. Without /C, Bytes are the text an entry stores (a blank and
// the origin, cut) and the other fields keep their defaults. With /C, Bytes are as read, in
// Set, and are decoded once at the merge: when Which is TheOrigin they are the origin itself,
// of which Cut characters are kept (a Squish line's); when Which is 1 or 2 they are a stored
// message's whole origin line, whose first or second origin this is (StoreMessageOrigins).
struct OriginKey {
  static constexpr std::uint8_t TheOrigin = 0;
  std::string_view Bytes;
  Charset Set = Charset::Cp437;
  std::uint8_t Cut = 0;
  std::uint8_t Which = TheOrigin;
};

// The distinct keys of one thread's origins, each with its count and the places of its first
// and latest origin. Each table has its cache lines to itself: the tables of a scan's threads
// stand side by side, and a thread writes to its own with every new key.
struct alignas(64) PartTable {
  Growing<std::uint64_t> Slots;  // the tag of a key's hash and the number of its record
  Growing<unsigned char> Records;
  std::size_t KeyCount = 0;
};

// A hash of a key's bytes and fields: equal keys hash alike.
std::uint64_t HashOfKey(const OriginKey& key);

// Adds count origins of key, the first and latest of them at places first and last (places
// not counted before). False when the memory for a new key cannot be had; never stops the run
// itself, since it runs on any thread. Keys hold at most 1,020 bytes.
bool AddKey(PartTable& table, const OriginKey& key, std::uint64_t count, std::uint64_t first,
            std::uint64_t last);
// Counts one origin of key at place.
inline bool CountKey(PartTable& table, const OriginKey& key, std::uint64_t place) {
  return AddKey(table, key, 1, place, place);
}

// One entry of the merge: a text an entry stores, how many origins gave it, and the number of
// collection (from 1) of its latest origin.
struct MergedOrigin {
  std::string_view Text;
  std::uint64_t Count;
  std::uint64_t Last;
};
// What the merge gives: the entries in order of first collection, their texts viewing the keys
// of one of its tables, and the number of origins in all.
struct MergedOrigins {
  Growing<MergedOrigin> Entries;
  PartTable Keys;   // every table's keys
  PartTable Texts;  // with /C: the keys decoded
  std::uint64_t Collected = 0;
  bool OutOfMemory = false;  // nothing else holds then
};

// Merges the tables (which it empties), partOrigins[p] being the number of origins of part p. With
// /C (the run's DecodeCharsets) each distinct key is decoded here, in its set (the run's
// DefaultCharset when iconv does not know it), and cut as its fields say. OutOfMemory when the
// memory cannot be had or the origins are more than the tally can count.
MergedOrigins MergePartTables(const RunState& state, std::span<PartTable> tables,
                              std::span<const std::uint64_t> partOrigins);

}  // namespace zantu
