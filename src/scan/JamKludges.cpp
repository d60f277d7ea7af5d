/*
 * Picks out of a JAM header's subfields the kludges that name a character set.
 */
#include "scan/JamKludges.h"

#include "platform/files/JamRecords.h"

namespace zantu {

bool NamesCharacterSet(std::string_view kludge) {
  return kludge.starts_with('C') &&
         (kludge.starts_with("CHRS:") || kludge.starts_with("CHARSET:") ||
          kludge.starts_with("CODEPAGE:"));
}

CharacterSetKludges CharacterSetKludgesOf(std::string_view subfields) {
  CharacterSetKludges kludges;
  JamSubfield subfield;
  while (TakeJamSubfield(subfields, subfield)) {
    if (subfield.LoId != JamKludgeSubfield || !NamesCharacterSet(subfield.Data)) continue;
    // Past four matches the walk goes on but stores nothing, so the first four stay.
    if (kludges.Count < CharacterSetKludges::Capacity)
      kludges.Texts[kludges.Count++] = subfield.Data;
  }
  return kludges;
}

}  // namespace zantu
