#include "support/Collecting.h"

#include <cstdint>
#include <string>
#include <unordered_map>

#include "run/Stops.h"
#include "scan/Collect.h"

namespace zantu {

namespace {

using Numbers = std::unordered_map<std::string, std::int32_t>;

// The entry number of each text of a state's table, made again from the table whenever the two
// disagree (a table filled or emptied by other means, a state at the address of an old one).
Numbers& NumbersOf(const RunState& state) {
  static std::unordered_map<const RunState*, Numbers> indexes;
  Numbers& numbers = indexes[&state];
  if (numbers.size() != std::size_t(state.OriginCount)) {
    numbers.clear();
    for (std::int32_t number = 1; number <= state.OriginCount; ++number) {
      numbers[std::string(state.OriginTable[number].Text.View())] = number;
    }
  }
  return numbers;
}

}  // namespace

void AppendOrigin(RunState& state, std::string_view originText) {
  OriginText text = StoredOriginText(originText, MeasureOf(state));
  Numbers& numbers = NumbersOf(state);
  if (state.OriginsCollected == INT32_MAX) StopOutOfMemory();
  if (state.Descending && state.LastCollected == nullptr) {
    state.LastCollected = static_cast<std::int32_t*>(
        AllocateOrStop(sizeof(std::int32_t) * (std::size_t(state.OriginTableSize) + 1)));
  }
  std::int32_t collected = ++state.OriginsCollected;
  auto found = numbers.find(std::string(text.View()));
  std::int32_t number = 0;
  if (found != numbers.end()) {
    number = found->second;
    ++state.OriginTable[number].Count;
  } else {
    if (state.OriginCount >= state.OriginTableSize) {
      std::int64_t larger = std::int64_t(state.OriginTableSize) * 2;
      if (larger > INT32_MAX - 1) StopOutOfMemory();
      SizeOriginTable(state, std::int32_t(larger));
    }
    number = ++state.OriginCount;
    OriginEntry& entry = state.OriginTable[number];
    StoreEntryText(state, entry.Text, text.View());
    entry.Count = 1;
    numbers.emplace(std::string(text.View()), number);
  }
  if (state.LastCollected != nullptr) state.LastCollected[number] = collected;
}

}  // namespace zantu
