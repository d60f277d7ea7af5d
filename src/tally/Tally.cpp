#include "tally/Tally.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/Console.h"
#include "platform/System.h"
#include "run/Driver.h"
#include "tally/Scratch.h"

namespace zantu {

namespace {

constexpr std::int32_t EntriesPerDot = 25;

void WriteDots(std::int32_t count) {
  static constexpr std::string_view Dots =
      "................................................................";
  while (count > 0) {
    std::int32_t now = count < std::int32_t(Dots.size()) ? count : std::int32_t(Dots.size());
    WriteText(Dots.substr(0, std::size_t(now)));
    count -= now;
  }
}

// For arrays that are written whole right away.
template <typename Item>
Item* TakeItems(std::size_t count) {
  std::size_t size = sizeof(Item) * (count == 0 ? 1 : count);
  void* items = AllocateOrStop(size);
  PrepareBlock(items, 0, size);
  return static_cast<Item*>(items);
}

// Whole 16-byte pieces of a text are upper-cased at once (bytes past its length too: they
// are zeros or stale bytes of the same entry, and nothing reads them as text).
static_assert(OriginTextCapacity % 16 == 0);

#if defined(__SSE2__)
__m128i UpperCasedPiece(const char* bytes) {
  __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  // a-z moved to the bottom of the signed range, where one compare finds them.
  __m128i shifted = _mm_add_epi8(piece, _mm_set1_epi8(static_cast<char>(128 - 'a')));
  __m128i lower = _mm_cmplt_epi8(shifted, _mm_set1_epi8(static_cast<char>(-128 + 26)));
  return _mm_sub_epi8(piece, _mm_and_si128(lower, _mm_set1_epi8(32)));
}
#endif

Text<OriginTextCapacity> UpperCasedText(const Text<OriginTextCapacity>& text) {
  Text<OriginTextCapacity> upper;
  upper.Length = text.Length;
#if defined(__SSE2__)
  for (std::size_t at = 0; at < OriginTextCapacity; at += 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(upper.Bytes + at),
                     UpperCasedPiece(text.Bytes + at));
  }
#else
  for (std::size_t at = 0; at < OriginTextCapacity; ++at) {
    upper.Bytes[at] = static_cast<char>(UpperCasedByte(static_cast<unsigned char>(text.Bytes[at])));
  }
#endif
  return upper;
}

// The first sixteen bytes of the upper-cased text as two big-endian numbers, zeros past its
// end: where two texts' prefixes differ they order the texts as the full comparison does.
void UpperCasedPrefixes(const OriginEntry& entry, std::uint64_t& first, std::uint64_t& second) {
  Text<OriginTextCapacity> upper = UpperCasedText(entry.Text);
  std::memset(upper.Bytes + upper.Length, 0, 16 - (upper.Length < 16 ? upper.Length : 16));
  first = 0;
  second = 0;
  for (std::size_t at = 0; at < 8; ++at) {
    first = first << 8 | static_cast<unsigned char>(upper.Bytes[at]);
    second = second << 8 | static_cast<unsigned char>(upper.Bytes[at + 8]);
  }
}

// The upper-cased texts compared as CompareTexts compares texts.
int CompareUpperCased(const Text<OriginTextCapacity>& left, const Text<OriginTextCapacity>& right) {
  std::size_t common = left.Length < right.Length ? left.Length : right.Length;
  std::size_t at = 0;
#if defined(__SSE2__)
  for (; at + 16 <= common; at += 16) {
    __m128i equal =
        _mm_cmpeq_epi8(UpperCasedPiece(left.Bytes + at), UpperCasedPiece(right.Bytes + at));
    unsigned differ = ~static_cast<unsigned>(_mm_movemask_epi8(equal)) & 0xffffu;
    if (differ != 0) {
      at += static_cast<std::size_t>(std::countr_zero(differ));
      break;
    }
  }
#endif
  for (; at < common; ++at) {
    unsigned char l = UpperCasedByte(static_cast<unsigned char>(left.Bytes[at]));
    unsigned char r = UpperCasedByte(static_cast<unsigned char>(right.Bytes[at]));
    if (l != r) return l < r ? -1 : 1;
  }
  if (left.Length == right.Length) return 0;
  return left.Length < right.Length ? -1 : 1;
}

bool SameEntry(const OriginEntry& left, const OriginEntry& right) {
  return left.Text.Length == right.Text.Length && left.Count == right.Count &&
         std::memcmp(left.Text.Bytes, right.Text.Bytes, left.Text.Length) == 0;
}

std::uint64_t HashOfUpperCased(const OriginEntry& entry) {
  return HashOfText(UpperCasedText(entry.Text));
}

// A group: the entries whose upper-cased texts are equal. Its members, in order of the table,
// are kept as runs of equal entries (text and count): the run still growing stays here, so a
// member that repeats it touches nothing else.
struct Group {
  std::int32_t ClosedRuns;  // then: where the group's first run goes in write order
  std::int32_t OpenEntry;   // the first entry of the open run; it stands for the group's text
  std::int32_t OpenLength;
  std::int32_t Members;  // then: where the group's next member goes
};

// Consecutive members of one group that are all equal to entry First.
struct Run {
  std::int32_t First;
  std::int32_t Length;
  std::int32_t Group;
};

// Many texts begin alike (" The ", " Station "): sixteen bytes decide most comparisons.
struct RankedGroup {
  std::uint64_t Prefix;
  std::uint64_t Second;
  std::int32_t Group;
};

// Finds the group of an upper-cased text by open addressing: a slot holds the upper half of
// the text's hash beside the group number + 1, 0 when free. Kept at most half full.
struct GroupFinder {
  std::uint64_t* Slots = nullptr;
  std::size_t Mask = 0;
};

constexpr std::uint64_t SlotTag = 0xFFFFFFFF00000000ull;

void MakeGroupSlots(GroupFinder& finder, std::size_t count, const OriginEntry* table,
                    const Group* groups, std::int32_t groupCount) {
  ReleaseBlock(finder.Slots);
  finder.Slots = TakeItems<std::uint64_t>(count);
  std::memset(finder.Slots, 0, sizeof(std::uint64_t) * count);
  finder.Mask = count - 1;
  for (std::int32_t group = 0; group < groupCount; ++group) {
    std::uint64_t hash = HashOfUpperCased(table[groups[group].OpenEntry]);
    std::size_t slot = hash & finder.Mask;
    while (finder.Slots[slot] != 0) slot = (slot + 1) & finder.Mask;
    finder.Slots[slot] = (hash & SlotTag) | std::uint32_t(group + 1);
  }
}

// Turns each group's number of items (its members or closed runs) into where its first item
// goes when the groups are written in rank order.
void StartsByRank(Group* groups, const RankedGroup* ranked, std::int32_t groupCount,
                  std::int32_t Group::*items) {
  std::int32_t next = 0;
  for (std::int32_t rank = 0; rank < groupCount; ++rank) {
    std::int32_t& field = groups[ranked[rank].Group].*items;
    std::int32_t own = field;
    field = next;
    next += own;
  }
}

void CloseRun(Group& group, std::int32_t number, BlockArray<Run>& runs, std::int32_t& runCount) {
  ReserveItems(runs, std::size_t(runCount) + 1);
  runs.Items[runCount++] = {group.OpenEntry, group.OpenLength, number};
  ++group.ClosedRuns;
}

// Moves entry number sources[k] (its low 32 bits) to place k + 1 for every k, in place: each
// cycle of the permutation is followed once, its sources set to 0 as their places are filled.
void PermuteInPlace(OriginEntry* table, std::int32_t count, std::uint64_t* sources) {
  for (std::int32_t start = 0; start < count; ++start) {
    if (std::uint32_t(sources[start]) == 0) continue;
    OriginEntry first = table[start + 1];
    std::int32_t place = start;
    for (;;) {
      std::int32_t source = std::int32_t(std::uint32_t(sources[place]));
      sources[place] = 0;
      if (source == start + 1) {
        table[place + 1] = first;
        break;
      }
      table[place + 1] = table[source];
      place = source - 1;
    }
  }
}

// Only the distinct groups are sorted; writing each group's runs in turn then gives the stable
// order. Nothing is copied per entry but where runs repeat entries: a collected table (every
// text once) is put in order in place.
void OrderByText(RunState& state) {
  std::int32_t count = state.OriginCount;
  OriginEntry* table = state.OriginTable;

  // A collected table holds distinct texts, nearly each its own group; room for the first
  // many of them spares growing step by step.
  constexpr std::int32_t Reserved = 1 << 16;
  std::size_t reserved = std::size_t(count < Reserved ? count : Reserved);
  BlockArray<Group> groups;
  ReserveItems(groups, reserved);
  std::int32_t groupCount = 0;
  GroupFinder finder;
  std::size_t slotCount = 1024;
  while (slotCount <= reserved * 2) slotCount *= 2;
  MakeGroupSlots(finder, slotCount, table, groups.Items, 0);
  BlockArray<Run> runs;
  std::int32_t runCount = 0;
  std::int32_t* groupOf = TakeItems<std::int32_t>(std::size_t(count));

  // A table of every origin finds most entries' groups already there, and compares each with
  // its group's open run: such tables keep a copy of that entry per group, at hand in the
  // cache, once repeats outnumber groups. A collected table rarely repeats and needs none.
  BlockArray<OriginEntry> openCopies;
  bool copying = false;
  std::int64_t repeats = 0;
  auto openEntryOf = [&](std::int32_t group) -> const OriginEntry& {
    return copying ? openCopies.Items[group] : table[groups.Items[group].OpenEntry];
  };

  // Lookups miss the cache more often than not: each entry's hash is worked out ahead and its
  // slot fetched, and half-way the entry it will be compared with.
  constexpr std::int32_t Ahead = 16;
  std::uint64_t aheadHashes[Ahead];
  for (std::int32_t number = 1; number <= count && number <= Ahead; ++number) {
    aheadHashes[number % Ahead] = HashOfUpperCased(table[number]);
  }
  for (std::int32_t number = 1; number <= count; ++number) {
    const OriginEntry& entry = table[number];
    std::uint64_t hash = aheadHashes[number % Ahead];
    if (number + Ahead <= count) {
      std::uint64_t later = HashOfUpperCased(table[number + Ahead]);
      aheadHashes[number % Ahead] = later;
      __builtin_prefetch(finder.Slots + (later & finder.Mask));
    }
    if (number + Ahead / 2 <= count) {
      std::uint64_t soon = aheadHashes[(number + Ahead / 2) % Ahead];
      if (std::uint64_t stored = finder.Slots[soon & finder.Mask]) {
        const char* compared =
            reinterpret_cast<const char*>(&openEntryOf(std::uint32_t(stored) - 1));
        __builtin_prefetch(compared);
        __builtin_prefetch(compared + sizeof(OriginEntry) - 1);
      }
    }
    std::size_t slot = hash & finder.Mask;
    std::int32_t found = -1;
    while (std::uint64_t stored = finder.Slots[slot]) {
      std::int32_t group = std::int32_t(std::uint32_t(stored) - 1);
      if ((stored & SlotTag) == (hash & SlotTag)) {
        // Every member of a group has its upper-cased text.
        const OriginEntry& member = openEntryOf(group);
        if (member.Text.Length == entry.Text.Length &&
            CompareUpperCased(member.Text, entry.Text) == 0) {
          found = group;
          break;
        }
      }
      slot = (slot + 1) & finder.Mask;
    }
    groupOf[number - 1] = found < 0 ? groupCount : found;
    if (found < 0) {
      found = groupCount++;
      ReserveItems(groups, std::size_t(groupCount));
      groups.Items[found] = {0, number, 1, 1};
      if (copying) {
        ReserveItems(openCopies, std::size_t(groupCount));
        openCopies.Items[found] = entry;
      }
      finder.Slots[slot] = (hash & SlotTag) | std::uint32_t(groupCount);
      if (std::size_t(groupCount) * 2 >= finder.Mask + 1) {
        MakeGroupSlots(finder, (finder.Mask + 1) * 2, table, groups.Items, groupCount);
      }
      continue;
    }
    Group& group = groups.Items[found];
    ++group.Members;
    if (SameEntry(openEntryOf(found), entry)) {
      ++group.OpenLength;
    } else {
      CloseRun(group, found, runs, runCount);
      group.OpenEntry = number;
      group.OpenLength = 1;
      if (copying) openCopies.Items[found] = entry;
    }
    if (!copying && ++repeats > std::int64_t(groupCount) + 4096) {
      ReserveItems(openCopies, std::size_t(groupCount));
      for (std::int32_t known = 0; known < groupCount; ++known) {
        openCopies.Items[known] = table[groups.Items[known].OpenEntry];
      }
      copying = true;
    }
  }
  ReleaseItems(openCopies);
  ReleaseBlock(finder.Slots);
  for (std::int32_t group = 0; group < groupCount; ++group) {
    CloseRun(groups.Items[group], group, runs, runCount);
  }

  RankedGroup* ranked = TakeItems<RankedGroup>(std::size_t(groupCount));
  for (std::int32_t group = 0; group < groupCount; ++group) {
    ranked[group].Group = group;
    UpperCasedPrefixes(table[groups.Items[group].OpenEntry], ranked[group].Prefix,
                       ranked[group].Second);
  }
  const Group* groupItems = groups.Items;
  std::sort(ranked, ranked + groupCount,
            [table, groupItems](const RankedGroup& left, const RankedGroup& right) {
              if (left.Prefix != right.Prefix) return left.Prefix < right.Prefix;
              if (left.Second != right.Second) return left.Second < right.Second;
              return CompareUpperCased(table[groupItems[left.Group].OpenEntry].Text,
                                       table[groupItems[right.Group].OpenEntry].Text) < 0;
            });

  // The order to write: groups by rank, each group's members in order of the table.
  if (std::int64_t(runCount) * 4 >= count) {
    // Runs that repeat little: each entry's place worked out, then the table permuted in place.
    StartsByRank(groups.Items, ranked, groupCount, &Group::Members);
    std::int32_t* placeOf = groupOf;
    for (std::int32_t at = 0; at < count; ++at) placeOf[at] = groups.Items[groupOf[at]].Members++;
    for (std::int32_t at = 0; at < count; ++at) {
      while (placeOf[at] != at) {
        std::int32_t place = placeOf[at];
        std::swap(table[at + 1], table[place + 1]);
        std::swap(placeOf[at], placeOf[place]);
      }
    }
  } else {
    // Runs that repeat much (a table of every origin, as the tests build): the runs in write
    // order and a copy of each run's entry, then the table written afresh from them.
    StartsByRank(groups.Items, ranked, groupCount, &Group::ClosedRuns);
    Run* ordered = TakeItems<Run>(std::size_t(runCount));
    for (std::int32_t at = 0; at < runCount; ++at) {
      ordered[groups.Items[runs.Items[at].Group].ClosedRuns++] = runs.Items[at];
    }
    auto* runEntries = TakeItems<OriginEntry>(std::size_t(runCount));
    for (std::int32_t at = 0; at < runCount; ++at) {
      if (at + 4 < runCount) __builtin_prefetch(table + ordered[at + 4].First);
      runEntries[at] = table[ordered[at].First];
    }
    OriginEntry* place = table + 1;
    for (std::int32_t at = 0; at < runCount; ++at) {
      for (std::int32_t copies = ordered[at].Length; copies > 0; --copies)
        *place++ = runEntries[at];
    }
    ReleaseBlock(runEntries);
    ReleaseBlock(ordered);
  }
  ReleaseBlock(ranked);
  ReleaseItems(runs);
  ReleaseItems(groups);
  ReleaseBlock(groupOf);
}

// Sorts (key, position) pairs, given in order of position, by their keys (the upper halves),
// keeping equal keys in their order: a radix sort a byte at a time from the lowest, passing
// over the bytes all keys share. A fraction of a comparison sort's time for such keys.
void SortByUpperHalves(std::uint64_t* pairs, std::size_t count) {
  constexpr int Bytes = 4;
  std::size_t counts[Bytes][256] = {};
  for (std::size_t at = 0; at < count; ++at) {
    for (int byte = 0; byte < Bytes; ++byte) ++counts[byte][(pairs[at] >> (32 + 8 * byte)) & 0xff];
  }
  std::uint64_t* spare = TakeItems<std::uint64_t>(count);
  std::uint64_t* from = pairs;
  std::uint64_t* to = spare;
  for (int byte = 0; byte < Bytes; ++byte) {
    int shift = 32 + 8 * byte;
    std::size_t* place = counts[byte];
    if (place[(from[0] >> shift) & 0xff] == count) continue;
    std::size_t next = 0;
    for (std::size_t& slot : counts[byte]) {
      std::size_t own = slot;
      slot = next;
      next += own;
    }
    for (std::size_t at = 0; at < count; ++at) to[place[(from[at] >> shift) & 0xff]++] = from[at];
    std::swap(from, to);
  }
  if (from != pairs) std::memcpy(pairs, from, sizeof(std::uint64_t) * count);
  ReleaseBlock(spare);
}

// Puts entries 1 to OriginCount in ascending order of keyOf(number), a 32-bit key; equal keys
// stay in their order.
template <typename KeyOf>
void OrderEntriesBy(RunState& state, KeyOf keyOf) {
  std::size_t count = std::size_t(state.OriginCount);
  OriginEntry* table = state.OriginTable;
  std::uint64_t* keys = TakeItems<std::uint64_t>(count);
  for (std::size_t number = 1; number <= count; ++number) {
    keys[number - 1] = std::uint64_t(std::uint32_t(keyOf(number))) << 32 | number;
  }
  SortByUpperHalves(keys, count);
  PermuteInPlace(table, std::int32_t(count), keys);
  ReleaseBlock(keys);
}

void OrderByCount(RunState& state) {
  OrderEntriesBy(state, [&state](std::size_t number) {
    return std::uint32_t(state.OriginTable[number].Count) ^ 0x80000000u;  // signed order
  });
}

// An entry stands for Count origins.
std::int64_t OriginsIn(const RunState& state) {
  std::int64_t origins = 0;
  for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
    origins += state.OriginTable[number].Count;
  }
  return origins;
}

bool HasMergeKey(const OriginEntry& entry, const Text<MergeKeyLength>& key,
                 const OriginEntry& first) {
  std::size_t length = entry.Text.Length < MergeKeyLength ? entry.Text.Length : MergeKeyLength;
  if (length != key.Length) return false;
  // Most members of a run repeat its first entry's bytes exactly.
  if (std::memcmp(entry.Text.Bytes, first.Text.Bytes, length) == 0) return true;
  for (std::size_t at = 0; at < length; ++at) {
    if (UpperCasedByte(static_cast<unsigned char>(entry.Text.Bytes[at])) !=
        static_cast<unsigned char>(key.Bytes[at])) {
      return false;
    }
  }
  return true;
}

}  // namespace

void SortByOriginText(RunState& state, SortScratch&) {
  WriteText("Sorting, please wait");
  if (state.OriginCount >= 2) OrderByText(state);
  WriteDots(std::int32_t(OriginsIn(state) / EntriesPerDot));
}

void OrderByLatestOrigin(RunState& state) {
  if (state.OriginCount >= 2) {
    OrderEntriesBy(state, [&state](std::size_t number) { return state.LastCollected[number]; });
  }
}

void SortByActivity(RunState& state, SortScratch&) {
  if (state.OriginCount >= 2) OrderByCount(state);
  WriteDots(state.OriginCount / EntriesPerDot);
}

void ReverseOrigins(RunState& state, SortScratch& scratch) {
  std::int32_t half = state.OriginCount / 2;
  for (std::int32_t number = 1; number <= half; ++number) {
    OriginEntry& low = state.OriginTable[number];
    OriginEntry& high = state.OriginTable[state.OriginCount + 1 - number];
    *scratch.Spare = low;
    low = high;
    high = *scratch.Spare;
  }
}

void SortOrigins(RunState& state, std::string_view selector) {
  SortScratch scratch;
  scratch.Spare = new (AllocateOrStop(sizeof(OriginEntry))) OriginEntry;
  scratch.Low = new (AllocateOrStop(sizeof(std::int32_t))) std::int32_t(0);
  scratch.High = new (AllocateOrStop(sizeof(std::int32_t))) std::int32_t(0);
  scratch.Middle = new (AllocateOrStop(sizeof(std::int32_t))) std::int32_t(0);

  if (selector == "Origin_Sort") SortByOriginText(state, scratch);
  if (selector == "Activity_Sort") SortByActivity(state, scratch);
  if (state.Descending) ReverseOrigins(state, scratch);

  ReleaseBlock(scratch.Spare);
  ReleaseBlock(scratch.Low);
  ReleaseBlock(scratch.High);
  ReleaseBlock(scratch.Middle);
}

Text<MergeKeyLength> MergeKey(const OriginEntry& entry) {
  Text<MergeKeyLength> key;
  key.Length = entry.Text.Length < MergeKeyLength ? entry.Text.Length : MergeKeyLength;
  for (std::size_t at = 0; at < key.Length; ++at) {
    key.Bytes[at] =
        static_cast<char>(UpperCasedByte(static_cast<unsigned char>(entry.Text.Bytes[at])));
  }
  return key;
}

void MergeDuplicates(RunState& state) {
  OriginEntry* spare = new (AllocateOrStop(sizeof(OriginEntry))) OriginEntry;
  std::int32_t collected = std::int32_t(OriginsIn(state));
  std::int32_t entries = state.OriginCount;
  std::int32_t written = 0;
  state.TotalOrigins = 0;
  if (entries > 0) {
    *spare = state.OriginTable[1];
    Text<MergeKeyLength> key = MergeKey(*spare);
    for (std::int32_t number = 2; number <= entries; ++number) {
      const OriginEntry& entry = state.OriginTable[number];
      if (HasMergeKey(entry, key, *spare)) {
        spare->Count += entry.Count;
      } else {
        state.OriginTable[++written] = *spare;
        *spare = entry;
        key = MergeKey(*spare);
      }
    }
    state.OriginTable[++written] = *spare;
  }
  // An empty table stays empty: there is no first entry to stand for a run.
  state.TotalOrigins = collected;
  state.OriginCount = written;
  ReleaseBlock(spare);
}

}  // namespace zantu
