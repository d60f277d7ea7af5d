#include "tally/Tally.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Console.h"
#include "platform/System.h"
#include "tally/TextIndex.h"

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

template <typename Item>
Item* TakeItems(std::size_t count) {
  return static_cast<Item*>(AllocateOrStop(sizeof(Item) * (count == 0 ? 1 : count)));
}

// The first eight bytes of a text, big-endian, zeros past its end: where two prefixes differ
// they order the texts as the full comparison does.
std::uint64_t PrefixOf(const OriginEntry& key) {
  std::uint64_t prefix = 0;
  for (std::size_t at = 0; at < 8; ++at) {
    unsigned char byte = at < key.Text.Length ? static_cast<unsigned char>(key.Text.Bytes[at]) : 0;
    prefix = prefix << 8 | byte;
  }
  return prefix;
}

struct RankedGroup {
  std::uint64_t Prefix;
  std::int32_t Group;
};

// A stretch of consecutive members of one group, in order of collection, that are all the
// same entry.
struct Run {
  std::int32_t Variant;
  std::int32_t Length;
  std::int32_t Group;
};

// The run still growing is kept with its group, so that a member that repeats it touches
// nothing else.
struct GroupRuns {
  std::int32_t ClosedRuns;   // then: where the group's first run goes in write order
  std::int32_t OpenVariant;  // -1 before the first member
  std::int32_t OpenLength;
};

void CloseRun(GroupRuns& members, std::int32_t group, BlockArray<Run>& runs,
              std::int32_t& runCount) {
  ReserveItems(runs, std::size_t(runCount) + 1);
  runs.Items[runCount++] = {members.OpenVariant, members.OpenLength, group};
  ++members.ClosedRuns;
}

// Equal upper-cased texts form one group. Every distinct entry (text and count) is kept once,
// and the members of a group as runs of equal entries in order of collection. Only the
// distinct groups are sorted; writing each group's runs in turn then gives the stable order,
// in place and without memory in proportion to the table.
void OrderByText(RunState& state) {
  std::int32_t count = state.OriginCount;
  OriginEntry* table = state.OriginTable;

  TextIndex variants;
  TextIndex groups;
  // A table that was collected holds distinct texts, each its own variant and nearly each its
  // own group; room for the first many of them spares growing the indexes step by step.
  constexpr std::int32_t Reserved = 1 << 16;
  std::size_t reserved = std::size_t(count < Reserved ? count : Reserved);
  ReserveTextIndex(variants, reserved);
  ReserveTextIndex(groups, reserved);
  BlockArray<std::int32_t> groupOf;
  BlockArray<GroupRuns> groupRuns;
  ReserveItems(groupOf, reserved);
  ReserveItems(groupRuns, reserved);
  BlockArray<Run> runs;
  std::int32_t runCount = 0;
  // Lookups miss the cache more often than not. Each entry's hash is worked out well ahead
  // and its slot fetched; half-way its key is fetched, so both are at hand when needed.
  constexpr std::int32_t Ahead = 16;
  std::uint64_t aheadHashes[Ahead];
  for (std::int32_t number = 1; number <= count && number <= Ahead; ++number) {
    aheadHashes[number % Ahead] = HashOf(table[number]);
  }
  for (std::int32_t number = 1; number <= count; ++number) {
    const OriginEntry& entry = table[number];
    std::uint64_t hash = aheadHashes[number % Ahead];
    if (number + Ahead <= count) {
      std::uint64_t later = HashOf(table[number + Ahead]);
      aheadHashes[number % Ahead] = later;
      PrefetchSlot(variants, later);
    }
    if (number + Ahead / 2 <= count) {
      PrefetchKey(variants, aheadHashes[(number + Ahead / 2) % Ahead]);
    }
    std::int32_t knownVariants = variants.Size;
    std::int32_t variant = IndexOfHashed(variants, entry, hash);
    if (variant == knownVariants) {
      ReserveItems(groupOf, std::size_t(variants.Size));
      std::int32_t knownGroups = groups.Size;
      std::int32_t group = IndexOf(groups, UpperCasedKey(entry));
      if (group == knownGroups) {
        ReserveItems(groupRuns, std::size_t(groups.Size));
        groupRuns.Items[group] = {0, -1, 0};
      }
      groupOf.Items[variant] = group;
    }
    std::int32_t group = groupOf.Items[variant];
    GroupRuns& members = groupRuns.Items[group];
    if (members.OpenVariant == variant) {
      ++members.OpenLength;
      continue;
    }
    if (members.OpenVariant >= 0) CloseRun(members, group, runs, runCount);
    members.OpenVariant = variant;
    members.OpenLength = 1;
  }
  for (std::int32_t group = 0; group < groups.Size; ++group) {
    CloseRun(groupRuns.Items[group], group, runs, runCount);
  }

  std::size_t groupCount = std::size_t(groups.Size);
  RankedGroup* ranked = TakeItems<RankedGroup>(groupCount);
  for (std::size_t group = 0; group < groupCount; ++group) {
    ranked[group] = {PrefixOf(groups.Keys.Items[group]), std::int32_t(group)};
  }
  const OriginEntry* keys = groups.Keys.Items;
  std::sort(ranked, ranked + groupCount, [keys](const RankedGroup& left, const RankedGroup& right) {
    if (left.Prefix != right.Prefix) return left.Prefix < right.Prefix;
    return CompareTexts(keys[left.Group].Text.View(), keys[right.Group].Text.View()) < 0;
  });

  // Runs into write order: groups by rank, each group's runs in order of collection.
  std::int32_t nextRun = 0;
  for (std::size_t rank = 0; rank < groupCount; ++rank) {
    GroupRuns& members = groupRuns.Items[ranked[rank].Group];
    std::int32_t closed = members.ClosedRuns;
    members.ClosedRuns = nextRun;
    nextRun += closed;
  }
  Run* ordered = TakeItems<Run>(std::size_t(runCount));
  for (std::int32_t at = 0; at < runCount; ++at) {
    ordered[groupRuns.Items[runs.Items[at].Group].ClosedRuns++] = runs.Items[at];
  }

  OriginEntry* place = table + 1;
  for (std::int32_t at = 0; at < runCount; ++at) {
    if (at + 4 < runCount) __builtin_prefetch(variants.Keys.Items + ordered[at + 4].Variant);
    const OriginEntry& entry = variants.Keys.Items[ordered[at].Variant];
    for (std::int32_t copies = ordered[at].Length; copies > 0; --copies) *place++ = entry;
  }

  ReleaseBlock(ordered);
  ReleaseBlock(ranked);
  ReleaseItems(runs);
  ReleaseItems(groupRuns);
  ReleaseItems(groupOf);
  ReleaseTextIndex(groups);
  ReleaseTextIndex(variants);
}

// Puts entries 1 to OriginCount in ascending order of keyOf(number), a 32-bit key. Sorting
// (key, position) pairs keeps equal keys in their order.
template <typename KeyOf>
void OrderEntriesBy(RunState& state, KeyOf keyOf) {
  std::size_t count = std::size_t(state.OriginCount);
  OriginEntry* table = state.OriginTable;
  std::uint64_t* keys = TakeItems<std::uint64_t>(count);
  for (std::size_t number = 1; number <= count; ++number) {
    keys[number - 1] = std::uint64_t(std::uint32_t(keyOf(number))) << 32 | number;
  }
  std::sort(keys, keys + count);
  OriginEntry* sorted = TakeItems<OriginEntry>(count);
  for (std::size_t at = 0; at < count; ++at) sorted[at] = table[keys[at] & 0xFFFFFFFFu];
  std::memcpy(static_cast<void*>(table + 1), sorted, sizeof(OriginEntry) * count);
  ReleaseBlock(sorted);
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
