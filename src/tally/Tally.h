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
// "Origin_Sort": stable sort of entries 1 to OriginCount into ascending order of their
// upper-cased texts (unsigned bytes, a prefix before the longer text); writes "Sorting, please
// wait", then one "." for every 25 origins the entries stand for, also when there is nothing to
// sort. "Activity_Sort": stable sort into ascending order of Count; writes only one "." for
// every 25 entries. A reversal follows when Descending is set.
void SortOrigins(RunState& state, std::string_view selector);
// Runs of equal MergeKey become one counted entry; sets TotalOrigins and OriginCount.
void MergeDuplicates(RunState& state);

// The address that ExtractNetNodes makes of one stored text: the last word after the last
// "(" and the last blank, cut before ")" and a domain "@", with zone 0 and point 0 supplied
// where missing; "0:[UnKnown].0" when the text holds no "/". At most 80 characters as measure
// counts them.
OriginText NetNodeAddress(std::string_view storedText, TextMeasure measure = TextMeasure::Bytes);

// Puts entries 1 to OriginCount in order of their latest origin (LastCollected), then gives
// that record back; nothing when there is none. Before a descending tally: the reversed
// order then keeps, of identical texts, the origin collected last.
void OrderByLatestOrigin(RunState& state);

constexpr std::size_t MergeKeyLength = 20;
using MergeKeyText = Text<MergeKeyLength * CharacterBytes>;
// The first 20 characters of the upper-cased text (all of it when shorter), as measure counts
// them; entries with equal keys are counted as one origin.
MergeKeyText MergeKey(const OriginEntry& entry, TextMeasure measure = TextMeasure::Bytes);

}  // namespace zantu
