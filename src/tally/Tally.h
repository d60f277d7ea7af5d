// The origin tally: net/node extraction, sorting and duplicate merging.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "run/RunState.h"
#include "text/Text.h"

namespace zantu {

// Rewrites every entry's text to its zone:net/node.point address.
void ExtractNetNodes(RunState& state);
// "Origin_Sort" or "Activity_Sort"; a reversal follows when Descending is set.
void SortOrigins(RunState& state, std::string_view selector);
// Runs of equal MergeKey become one counted entry; sets TotalOrigins and OriginCount.
void MergeDuplicates(RunState& state);

// The address that ExtractNetNodes makes of one stored text: the last word after the last
// "(" and the last blank, cut before ")" and a domain "@", with zone 0 and point 0 supplied
// where missing; "0:[UnKnown].0" when the text holds no "/". At most 80 bytes.
Text<OriginTextCapacity> NetNodeAddress(std::string_view storedText);

// The working storage of one SortOrigins call: each field its own heap block, taken in this
// order when the call begins and given back in the same order when it ends (StopOutOfMemory
// when one cannot be had, before the table is touched).
struct SortScratch {
  OriginEntry* Spare = nullptr;
  std::int32_t* Low = nullptr;
  std::int32_t* High = nullptr;
  std::int32_t* Middle = nullptr;
};

// Stable sort of entries 1 to OriginCount into ascending order of their upper-cased texts
// (unsigned bytes, a prefix before the longer text). Writes "Sorting, please wait", then one
// "." for every 25 entries (OriginCount div 25), also when there is nothing to sort.
void SortByOriginText(RunState& state, SortScratch& scratch);
// Stable sort of entries 1 to OriginCount into ascending order of Count; writes only the
// OriginCount div 25 dots.
void SortByActivity(RunState& state, SortScratch& scratch);
// Puts entries 1 to OriginCount in order of their latest origin (LastCollected, which must
// still be held).
void OrderByLatestOrigin(RunState& state);
// Reverses the order of entries 1 to OriginCount.
void ReverseOrigins(RunState& state, SortScratch& scratch);

constexpr std::size_t MergeKeyLength = 20;
// The first 20 bytes of the upper-cased text (all of it when shorter); entries with equal keys
// are counted as one origin.
Text<MergeKeyLength> MergeKey(const OriginEntry& entry);

}  // namespace zantu
