/*
 * Decodes fixed-layout records by assembling each number from single bytes, so neither the host's
 * byte order nor the alignment of the buffer matters.
 */
#include "platform/files/JamRecords.h"

namespace zantu {

namespace {

// Widening before the shift keeps a high top byte out of a signed int's sign bit; bytes 1, 2, 0, 0
// give 513.
std::uint32_t LongAt(const unsigned char* bytes) {
  return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
         std::uint32_t(bytes[3]) << 24;
}

// The explicit length keeps the NUL, at which a plain literal would end.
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

}  // namespace zantu
