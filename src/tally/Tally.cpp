#include "tally/Tally.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "platform/console/Console.h"
#include "platform/system/System.h"
#include "run/Stops.h"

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

// Eight bytes with a to z turned to capitals, all at once: each byte below 128 that lies
// between a and z loses 32, the others stay.
std::uint64_t UpperCasedWord(std::uint64_t word) {
  constexpr std::uint64_t Ones = 0x0101010101010101ull;
  std::uint64_t low = word & (0x7F * Ones);
  std::uint64_t fromA = low + (0x80 - 'a') * Ones;      // top bit: at least 'a'
  std::uint64_t pastZ = low + (0x80 - 'z' - 1) * Ones;  // top bit: past 'z'
  std::uint64_t small = (fromA & ~pastZ & ~word) & (0x80 * Ones);
  return word - (small >> 2);
}

// The first sixteen bytes of the upper-cased text as two big-endian numbers, zeros past its
// end: where two texts' prefixes differ they order the texts as the full comparison does.
void UpperCasedPrefixes(const OriginEntry& entry, std::uint64_t& first, std::uint64_t& second) {
  unsigned char bytes[16] = {};
  std::memcpy(bytes, entry.Text.Bytes, entry.Text.Length < 16 ? entry.Text.Length : 16);
  std::uint64_t halves[2];
  std::memcpy(halves, bytes, sizeof halves);
  first = __builtin_bswap64(UpperCasedWord(halves[0]));
  second = __builtin_bswap64(UpperCasedWord(halves[1]));
}

// The upper-cased texts compared byte by byte as unsigned values; a text that begins the other
// is the smaller.
int CompareUpperCased(const EntryText& left, const EntryText& right) {
  std::size_t common = left.Length < right.Length ? left.Length : right.Length;
  const char* leftBytes = left.Data();
  const char* rightBytes = right.Data();
  for (std::size_t at = 0; at < common; ++at) {
    unsigned char l = UpperCasedByte(static_cast<unsigned char>(leftBytes[at]));
    unsigned char r = UpperCasedByte(static_cast<unsigned char>(rightBytes[at]));
    if (l != r) return l < r ? -1 : 1;
  }
  if (left.Length == right.Length) return 0;
  return left.Length < right.Length ? -1 : 1;
}

// Moves entry number sources[k] to place k + 1 for every k, in place: each cycle of the
// permutation is followed once, its sources set to 0 as their places are filled.
void PermuteInPlace(OriginEntry* table, std::int32_t count, std::int32_t* sources) {
  for (std::int32_t start = 0; start < count; ++start) {
    if (sources[start] == 0) continue;
    OriginEntry first = table[start + 1];
    std::int32_t place = start;
    for (;;) {
      std::int32_t source = sources[place];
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

// Many texts begin alike (" The ", " Station "): the first sixteen upper-cased bytes, worked
// out once per entry, decide most comparisons.
struct TextKey {
  std::uint64_t First;
  std::uint64_t Second;
  std::int32_t Number;
};

// Entries in ascending order of their upper-cased texts; equal texts keep their order.
void OrderByText(RunState& state) {
  std::int32_t count = state.OriginCount;
  const OriginEntry* table = state.OriginTable;
  TextKey* keys = TakeItems<TextKey>(std::size_t(count));
  for (std::int32_t number = 1; number <= count; ++number) {
    TextKey& key = keys[number - 1];
    UpperCasedPrefixes(table[number], key.First, key.Second);
    key.Number = number;
  }
  // Equal texts keep their order by their numbers: no two keys are equal, and a sort that
  // need not be stable does.
  std::sort(keys, keys + count, [table](const TextKey& left, const TextKey& right) {
    if (left.First != right.First) return left.First < right.First;
    if (left.Second != right.Second) return left.Second < right.Second;
    const EntryText& leftText = table[left.Number].Text;
    const EntryText& rightText = table[right.Number].Text;
    // Identical texts meet often in a table that repeats them, and compare fastest as bytes.
    int order = leftText.Length == rightText.Length &&
                        std::memcmp(leftText.Data(), rightText.Data(), leftText.Length) == 0
                    ? 0
                    : CompareUpperCased(leftText, rightText);
    return order != 0 ? order < 0 : left.Number < right.Number;
  });
  std::int32_t* sources = TakeItems<std::int32_t>(std::size_t(count));
  for (std::int32_t at = 0; at < count; ++at) sources[at] = keys[at].Number;
  ReleaseBlock(keys);
  PermuteInPlace(state.OriginTable, count, sources);
  ReleaseBlock(sources);
}

// Puts entries 1 to OriginCount in ascending order of keyOf(number), a 32-bit key; equal keys
// stay in their order.
template <typename KeyOf>
void OrderEntriesBy(RunState& state, KeyOf keyOf) {
  std::size_t count = std::size_t(state.OriginCount);
  // The entry's number below the key makes every pair distinct and keeps equal keys in order.
  std::uint64_t* pairs = TakeItems<std::uint64_t>(count);
  for (std::size_t number = 1; number <= count; ++number) {
    pairs[number - 1] = std::uint64_t(std::uint32_t(keyOf(number))) << 32 | number;
  }
  std::sort(pairs, pairs + count);
  auto* sources = TakeItems<std::int32_t>(count);
  for (std::size_t at = 0; at < count; ++at) sources[at] = std::int32_t(std::uint32_t(pairs[at]));
  ReleaseBlock(pairs);
  PermuteInPlace(state.OriginTable, std::int32_t(count), sources);
  ReleaseBlock(sources);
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

bool HasMergeKey(const OriginEntry& entry, const MergeKeyText& key, const OriginEntry& first,
                 TextMeasure measure) {
  std::size_t length = PrefixLength(entry.Text.View(), MergeKeyLength, measure);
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

void SortByOriginText(RunState& state) {
  WriteText("Sorting, please wait");
  if (state.OriginCount >= 2) OrderByText(state);
  WriteDots(std::int32_t(OriginsIn(state) / EntriesPerDot));
}

void SortByActivity(RunState& state) {
  if (state.OriginCount >= 2) OrderByCount(state);
  WriteDots(state.OriginCount / EntriesPerDot);
}

}  // namespace

void OrderByLatestOrigin(RunState& state) {
  if (state.LastCollected == nullptr) return;
  if (state.OriginCount >= 2) {
    OrderEntriesBy(state, [&state](std::size_t number) { return state.LastCollected[number]; });
  }
  ReleaseBlock(state.LastCollected);
  state.LastCollected = nullptr;
}

void SortOrigins(RunState& state, std::string_view selector) {
  if (selector == "Origin_Sort") SortByOriginText(state);
  if (selector == "Activity_Sort") SortByActivity(state);
  if (state.Descending) {
    std::reverse(state.OriginTable + 1, state.OriginTable + 1 + state.OriginCount);
  }
}

MergeKeyText MergeKey(const OriginEntry& entry, TextMeasure measure) {
  MergeKeyText key;
  key.Length = static_cast<MergeKeyText::LengthType>(
      PrefixLength(entry.Text.View(), MergeKeyLength, measure));
  // Eight bytes at a time: both texts have room for whole words up to their 80 bytes.
  static_assert(sizeof key.Bytes % 8 == 0 && sizeof key.Bytes <= sizeof entry.Text.Bytes);
  static_assert(std::endian::native == std::endian::little, "a word's first byte is its lowest");
  for (std::size_t at = 0; at < key.Length; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, entry.Text.Bytes + at, sizeof word);
    word = UpperCasedWord(word);
    if (key.Length - at < 8) word &= ~0ull >> (8 * (8 - (key.Length - at)));  // none past the key
    std::memcpy(key.Bytes + at, &word, sizeof word);
  }
  return key;
}

void MergeDuplicates(RunState& state) {
  auto* spare = new (AllocateOrStop(sizeof(OriginEntry))) OriginEntry;
  std::int32_t collected = std::int32_t(OriginsIn(state));
  std::int32_t entries = state.OriginCount;
  std::int32_t written = 0;
  state.TotalOrigins = 0;
  if (entries > 0) {
    TextMeasure measure = MeasureOf(state);
    *spare = state.OriginTable[1];
    MergeKeyText key = MergeKey(*spare, measure);
    for (std::int32_t number = 2; number <= entries; ++number) {
      const OriginEntry& entry = state.OriginTable[number];
      if (HasMergeKey(entry, key, *spare, measure)) {
        spare->Count += entry.Count;
      } else {
        state.OriginTable[++written] = *spare;
        *spare = entry;
        key = MergeKey(*spare, measure);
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
