#include "platform/files/JamRecords.h"

namespace zantu {

namespace {

std::uint16_t WordAt(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint32_t LongAt(const unsigned char* bytes) {
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}

constexpr std::string_view Signature("JAM\0", 4);

}  // namespace

bool HasJamSignature(std::string_view bytes) { return bytes.starts_with(Signature); }

JamIndexRecord JamIndexRecordOf(const unsigned char* bytes) {
  return {LongAt(bytes), LongAt(bytes + 4)};
}

bool NamesMessage(const JamIndexRecord& record) { return record.HeaderOffset != JamNoMessage; }

JamMessageHeader JamMessageHeaderOf(const unsigned char* bytes) {
  JamMessageHeader header;
  header.Signed =
      HasJamSignature(std::string_view(reinterpret_cast<const char*>(bytes), JamFixedHeaderSize));
  header.SubfieldLength = LongAt(bytes + 8);
  header.MessageNumber = LongAt(bytes + 48);
  header.Attribute = LongAt(bytes + 52);
  header.TextOffset = LongAt(bytes + 60);
  header.TextLength = LongAt(bytes + 64);
  return header;
}

bool IsDeleted(const JamMessageHeader& header) {
  return (header.Attribute & JamDeletedAttribute) != 0;
}

bool TakeJamSubfield(std::string_view& area, JamSubfield& subfield) {
  if (area.size() < JamSubfieldHeaderSize) return false;
  const auto* head = reinterpret_cast<const unsigned char*>(area.data());
  std::uint32_t length = LongAt(head + 4);
  if (length > area.size() - JamSubfieldHeaderSize) return false;
  subfield.LoId = WordAt(head);
  subfield.HiId = WordAt(head + 2);
  subfield.Data = area.substr(JamSubfieldHeaderSize, length);
  area.remove_prefix(JamSubfieldHeaderSize + length);
  return true;
}

}  // namespace zantu
