// The merge of the threads' tables: however the parts' origins are shared out among the tables,
// the same entries, counts and latest origins, with and without /C.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ScanTestSupport.h"
#include "scan/Parts.h"

namespace zantu::testing {
namespace {

// One origin: the key a scan counts (with /C its set and cut), in the part it lies in.
struct Origin {
  std::string Bytes;
  Charset Set = Charset::Cp437;
  std::uint8_t Cut = 0;
};

struct Merged {
  std::vector<std::string> Entries;  // text, count and latest origin of each entry, in order
  std::int32_t Collected = 0;
};

// Counts the origins of part p (in the order given) into table p % tableCount, as the scans'
// threads do, with the parts taken in the order given, then merges the tables.
Merged MergeOf(const std::vector<std::vector<Origin>>& parts, std::size_t tableCount,
               const std::vector<std::size_t>& order, bool decoding) {
  TableState table;
  RunState& state = table.State;
  state.Descending = true;
  state.DecodeCharsets = decoding;
  state.DefaultCharset = Charset::Cp866;
  std::vector<PartTable> tables(tableCount);
  std::vector<std::uint64_t> partOrigins(parts.size());
  for (std::size_t part : order) {
    std::uint64_t counted = 0;
    for (const Origin& origin : parts[part]) {
      OriginKey key{origin.Bytes, origin.Set, origin.Cut};
      EXPECT_TRUE(CountKey(tables[part % tableCount], key, PlaceOf(part, ++counted)));
    }
    partOrigins[part] = counted;
  }
  StoreMergedOrigins(state, MergePartTables(state, tables, partOrigins));
  Merged merged;
  for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
    const OriginEntry& entry = state.OriginTable[number];
    merged.Entries.push_back(std::string(entry.Text.View()) + " x" + std::to_string(entry.Count) +
                             " latest " + std::to_string(state.LastCollected[number]));
  }
  merged.Collected = state.OriginsCollected;
  return merged;
}

TEST(MergePartTables, TablesInAnyShareMergeAsOneTableDoes) {
  std::mt19937 random(20261219);
  // One word in code page 866, in UTF-8 and in KOI8-R: with /C the three are one text.
  const std::vector<std::pair<std::string, Charset>> words = {
      {"\x87\xa5\xe2\xe0", Charset::Cp866},
      {"\xd0\x97\xd0\xb5\xd1\x82\xd1\x80", Charset::Utf8},
      {"\xfa\xc5\xd4\xd2", Charset::Koi8R},
  };
  for (bool decoding : {false, true}) {
    for (std::size_t distinct : {1u, 5u, 700u, 6000u}) {
      std::vector<std::vector<Origin>> parts(9);
      std::set<std::size_t> numbers, systems;
      // Few keys that every part meets, and a long tail that most meet once. Keys 3k, 3k + 1
      // and 3k + 2 are one system's origin in the three sets.
      for (std::vector<Origin>& part : parts) {
        std::size_t count = 200 + random() % 900;
        for (std::size_t k = 0; k < count; ++k) {
          std::size_t number = random() % 3 == 0 ? random() % 4 : random() % distinct;
          const auto& [word, set] = words[number % words.size()];
          Origin origin;
          origin.Bytes = word + " Station (2:" + std::to_string(number / 3) + "/1)";
          if (decoding) {
            origin.Set = set;
            origin.Cut = 79;
          } else {
            origin.Bytes = " " + origin.Bytes;
          }
          part.push_back(origin);
          numbers.insert(number);
          systems.insert(number / 3);
        }
      }
      std::vector<std::size_t> inOrder(parts.size()), shuffled(parts.size());
      for (std::size_t part = 0; part < parts.size(); ++part) inOrder[part] = shuffled[part] = part;
      std::shuffle(shuffled.begin(), shuffled.end(), random);
      Merged one = MergeOf(parts, 1, inOrder, decoding);
      for (std::size_t tables : {2u, 3u, 4u}) {
        Merged several = MergeOf(parts, tables, shuffled, decoding);
        EXPECT_EQ(several.Entries, one.Entries)
            << "decoding " << decoding << ", distinct " << distinct << ", tables " << tables;
        EXPECT_EQ(several.Collected, one.Collected);
      }
      // With /C the same origin in three sets is one entry.
      EXPECT_EQ(one.Entries.size(), decoding ? systems.size() : numbers.size());
    }
  }
}

}  // namespace
}  // namespace zantu::testing
