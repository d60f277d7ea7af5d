// The kludges of a JAM message that name its character set.
#pragma once

#include <cstddef>
#include <string_view>

namespace zantu {

// The kludges of a message that name its character set ("CHRS: CP866 2"), without the ^A, as
// the JAM scan finds them in the FTSKLUDGE subfields of the message being read. The texts are
// views into the base's bytes, valid while the message is read; more than Capacity are not kept.
struct CharacterSetKludges {
  static constexpr std::size_t Capacity = 4;
  std::size_t Count = 0;
  std::string_view Texts[Capacity];
};
// Whether a kludge (without its ^A) names a character set: it begins with "CHRS:", "CHARSET:"
// or "CODEPAGE:".
bool NamesCharacterSet(std::string_view kludge);
// The character-set kludges among the FTSKLUDGE subfields of a JAM message header's subfield
// bytes, in their order, as far as whole subfields reach.
CharacterSetKludges CharacterSetKludgesOf(std::string_view subfields);

}  // namespace zantu
