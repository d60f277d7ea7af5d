// The merge of the threads' tables in shares of their hashes, on several threads, against the
// same merge on one: the same entries, counts and latest origins, with and without /C.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ScanTestSupport.h"
#include "scan/PartTable.h"

namespace zantu::testing {
namespace {

// One origin: the key a scan counts, with its set and limit (/C), in the part it lies in.
struct Origin {
  std::string Key;
  Charset Set = Charset::Cp437;
  std::uint8_t Limit = 0;
};

struct Merged {
  std::vector<std::string> Entries;  // text, count and latest origin of each entry, in order
  std::int32_t Collected = 0;
};

// Counts the origins of part p (in the order given) into table p % tableCount, as the scans'
// threads do, then merges the tables on `threads` threads.
Merged MergeOf(const std::vector<std::vector<Origin>>& parts, std::size_t tableCount,
               unsigned threads, bool decoding) {
  TableState table;
  RunState& state = table.State;
  state.Descending = true;
  state.DecodeCharsets = decoding;
  state.DefaultCharset = Charset::Cp866;
  std::vector<PartTable> tables(tableCount);
  std::vector<std::uint64_t> partOrigins;
  for (std::size_t part = 0; part < parts.size(); ++part) {
    std::uint64_t counted = 0;
    for (const Origin& origin : parts[part]) {
      PartTable& into = tables[part % tableCount];
      std::uint64_t hash = HashOfKey(origin.Key, origin.Set, origin.Limit);
      EXPECT_TRUE(
          CountKey(into, origin.Key, hash, PlaceOf(part, ++counted), origin.Set, origin.Limit));
    }
    partOrigins.push_back(counted);
  }
  std::vector<const PartTable*> pointers;
  for (const PartTable& each : tables) pointers.push_back(&each);
  MergePartTables(state, pointers.data(), pointers.size(), partOrigins.data(), parts.size(),
                  nullptr, threads);
  Merged merged;
  for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
    const OriginEntry& entry = state.OriginTable[number];
    merged.Entries.push_back(std::string(entry.Text.View()) + " x" + std::to_string(entry.Count) +
                             " latest " + std::to_string(state.LastCollected[number]));
  }
  merged.Collected = state.OriginsCollected;
  return merged;
}

TEST(MergePartTables, SharesOnSeveralThreadsMergeAsOneThreadDoes) {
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
          origin.Key = " " + word + " Station (2:" + std::to_string(number / 3) + "/1)";
          if (decoding) {
            origin.Set = set;
            origin.Limit = 79;
          }
          part.push_back(origin);
          numbers.insert(number);
          systems.insert(number / 3);
        }
      }
      Merged one = MergeOf(parts, 3, 1, decoding);
      for (unsigned threads : {2u, 3u, 4u}) {
        Merged several = MergeOf(parts, 3, threads, decoding);
        EXPECT_EQ(several.Entries, one.Entries)
            << "decoding " << decoding << ", distinct " << distinct << ", threads " << threads;
        EXPECT_EQ(several.Collected, one.Collected);
      }
      // With /C the same origin in three sets is one entry.
      EXPECT_EQ(one.Entries.size(), decoding ? systems.size() : numbers.size());
    }
  }
}

}  // namespace
}  // namespace zantu::testing
