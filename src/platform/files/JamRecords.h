// The records of a JAM message base (revision 1), pure: the base header and the message headers
// of the .JHR file, their subfields, and the index records of the .JDX file, decoded from their
// bytes (all numbers little-endian). Real writers get many fields wrong, so nothing here trusts
// a length or a count beyond the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zantu {

constexpr std::size_t JamBaseHeaderSize = 1024;
constexpr std::size_t JamIndexRecordSize = 8;
constexpr std::size_t JamFixedHeaderSize = 76;  // a message header without its subfields
constexpr std::size_t JamSubfieldHeaderSize = 8;
constexpr std::uint32_t JamNoMessage = 0xFFFFFFFF;  // an index record's HdrOffset
constexpr std::uint32_t JamDeletedAttribute = 0x80000000;
constexpr std::uint16_t JamKludgeSubfield = 2000;  // FTSKLUDGE: a kludge without its ^A

// Whether bytes begin with the signature "JAM" and a NUL, as the base header and every message
// header do.
bool HasJamSignature(std::string_view bytes);

// An index record: record i names message BaseMsgNum + i.
struct JamIndexRecord {
  std::uint32_t UserCrc = 0;
  std::uint32_t HeaderOffset = 0;
};
// REQUIRES: at least JamIndexRecordSize bytes.
JamIndexRecord JamIndexRecordOf(const unsigned char* bytes);
// Whether the record names a message (HdrOffset is not 0xFFFFFFFF).
bool NamesMessage(const JamIndexRecord& record);

// The fixed part of a message header, the fields this program reads.
struct JamMessageHeader {
  bool Signed = false;               // begins with the signature
  std::uint32_t SubfieldLength = 0;  // as the writer stated it: often too large
  std::uint32_t MessageNumber = 0;   // as the writer stated it: often wrong
  std::uint32_t Attribute = 0;
  std::uint32_t TextOffset = 0;
  std::uint32_t TextLength = 0;
};
// REQUIRES: at least JamFixedHeaderSize bytes.
JamMessageHeader JamMessageHeaderOf(const unsigned char* bytes);
bool IsDeleted(const JamMessageHeader& header);

// One subfield: its two ids and its data.
struct JamSubfield {
  std::uint16_t LoId = 0;
  std::uint16_t HiId = 0;
  std::string_view Data;
};
// Takes the next subfield from the front of area (the subfield bytes that remain); false, with
// area left as it was, when no whole subfield (its 8-byte head and all its data) is left in it.
// A subfield that does not fit ends the list: writers overstate SubfieldLen. Inline: a scan
// walks a dozen subfields of every message.
inline bool TakeJamSubfield(std::string_view& area, JamSubfield& subfield) {
  if (area.size() < JamSubfieldHeaderSize) return false;
  const auto* head = reinterpret_cast<const unsigned char*>(area.data());
  std::uint32_t length = std::uint32_t(head[4]) | std::uint32_t(head[5]) << 8 |
                         std::uint32_t(head[6]) << 16 | std::uint32_t(head[7]) << 24;
  if (length > area.size() - JamSubfieldHeaderSize) return false;
  subfield.LoId = static_cast<std::uint16_t>(head[0] | head[1] << 8);
  subfield.HiId = static_cast<std::uint16_t>(head[2] | head[3] << 8);
  subfield.Data = area.substr(JamSubfieldHeaderSize, length);
  area.remove_prefix(JamSubfieldHeaderSize + length);
  return true;
}

}  // namespace zantu
