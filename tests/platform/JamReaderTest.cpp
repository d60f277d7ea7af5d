// The JAM reader: the records decoded from byte strings, and the files read at any offset
// through their windows.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "platform/files/JamFile.h"
#include "platform/files/JamRecords.h"
#include "platform/paths/HostPaths.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

using namespace std::string_literals;

// Points into the string's own storage, so the string must outlive the pointer and stay unchanged
// meanwhile.
const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// Four bytes, lowest first: 0x400 becomes 00 04 00 00.
std::string Long(std::uint32_t value) {
  std::string bytes;
  for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xFF);
  return bytes;
}

// An 8-byte head, then the data. The head holds the id low byte first (2000 is D0 07), two zero
// bytes that are read back as HiId, and the length. The length is passed separately so that a test
// can state one that does not fit the data.
std::string Subfield(std::uint16_t id, const std::string& data, std::uint32_t statedLength) {
  std::string bytes;
  bytes += static_cast<char>(id & 0xFF);
  bytes += static_cast<char>(id >> 8);
  // The s suffix matters: as a plain literal this would end at its first NUL and add nothing.
  bytes += "\0\0"s;
  return bytes + Long(statedLength) + data;
}

std::string Subfield(std::uint16_t id, const std::string& data) {
  return Subfield(id, data, static_cast<std::uint32_t>(data.size()));
}

// Four bytes are needed. The plain literal "JAM" counts as three, because its closing NUL is not
// part of the text, and so it is refused.
TEST(JamRecords, SignatureIsJamAndANul) {
  EXPECT_TRUE(HasJamSignature("JAM\0"s));
  EXPECT_TRUE(HasJamSignature("JAM\0and more"s));
  EXPECT_FALSE(HasJamSignature("JAM"));
  EXPECT_FALSE(HasJamSignature("JAM "));
  EXPECT_FALSE(HasJamSignature("jam\0"s));
  EXPECT_FALSE(HasJamSignature(""));
}

TEST(JamRecords, IndexRecordsAndHoles) {
  std::string record = Long(0xC4E78E22) + Long(0x00000400);
  JamIndexRecord named = JamIndexRecordOf(Bytes(record));
  EXPECT_EQ(named.UserCrc, 0xC4E78E22u);
  EXPECT_EQ(named.HeaderOffset, 0x400u);
  EXPECT_TRUE(NamesMessage(named));
  // Only HdrOffset tells a hole; real writers leave the UserCRC either way.
  for (std::uint32_t crc : {0xC4E78E22u, 0xFFFFFFFFu}) {
    std::string hole = Long(crc) + Long(0xFFFFFFFF);
    EXPECT_FALSE(NamesMessage(JamIndexRecordOf(Bytes(hole)))) << crc;
  }
  // Offset 0 is an ordinary header offset, so an all-zero record still names a message.
  std::string zero = Long(0) + Long(0);
  EXPECT_TRUE(NamesMessage(JamIndexRecordOf(Bytes(zero))));
}

// Two equal messages are built and the second is examined, so that its offsets are not zero: its
// index record starts at byte 8, and its text at 6, after the six bytes of the first "Hello\r".
TEST(JamRecords, MessageHeaderFieldsFromTheBuilder) {
  JamMessage message;
  message.Text = "Hello\r";
  message.MessageNumber = 77;
  message.SubfieldOverstatement = 16;
  JamBase base = JamBaseBytes({message, message}, 5);
  ASSERT_EQ(base.Index.size(), 16u);
  JamIndexRecord second = JamIndexRecordOf(Bytes(base.Index) + 8);
  // Guards the decoding below, which reads a whole fixed header from this offset.
  ASSERT_LT(second.HeaderOffset + JamFixedHeaderSize, base.Headers.size());
  JamMessageHeader header = JamMessageHeaderOf(Bytes(base.Headers) + second.HeaderOffset);
  EXPECT_TRUE(header.Signed);
  EXPECT_EQ(header.MessageNumber, 77u);
  EXPECT_EQ(header.TextOffset, 6u);
  EXPECT_EQ(header.TextLength, 6u);
  EXPECT_FALSE(IsDeleted(header));
  // The subfields end where the header ends; SubfieldLen says 16 bytes more.
  EXPECT_EQ(second.HeaderOffset + JamFixedHeaderSize + header.SubfieldLength - 16,
            base.Headers.size());

  std::string raw = base.Headers.substr(second.HeaderOffset, JamFixedHeaderSize);
  // The same header read as not deleted before these four bytes changed, so they alone decide
  // IsDeleted here.
  raw.replace(52, 4, Long(0x81000000));
  // A bad signature does not stop the decoding; it just clears Signed, so a caller has to look at
  // that flag.
  raw.replace(0, 4, "JAM ");
  JamMessageHeader spoilt = JamMessageHeaderOf(Bytes(raw));
  EXPECT_TRUE(IsDeleted(spoilt));
  EXPECT_FALSE(spoilt.Signed);
}

// Taking a subfield removes its head and data from the front of the area. One that is not whole
// ends the loop and stays in the area. Eight 0xFF bytes do form a head, but its stated length runs
// past the end. For a length of 0xFFFFFFFF, adding the 8 head bytes in 32 bits would wrap to 7 and
// seem to fit.
TEST(JamRecords, SubfieldsAsFarAsWholeOnesReach) {
  const std::string first = Subfield(2000, "CHRS: CP866 2");
  const std::string second = Subfield(7, "RA 2.62.1");
  const std::string empty = Subfield(3, "");
  struct Row {
    const char* Name;
    std::string Area;
    std::vector<std::string> Data;  // the subfields taken, in order
  } rows[] = {
      {"exact", first + second + empty, {"CHRS: CP866 2", "RA 2.62.1", ""}},
      {"no subfields", "", {}},
      {"eight bytes of garbage after them",
       first + second + std::string(8, '\xFF'),
       {"CHRS: CP866 2", "RA 2.62.1"}},
      {"a head cut short", first + second.substr(0, 5), {"CHRS: CP866 2"}},
      {"data cut short", first + second.substr(0, second.size() - 1), {"CHRS: CP866 2"}},
      {"a length past any file", first + Subfield(2001, "1/2", 0xFFFFFFFF), {"CHRS: CP866 2"}},
      {"a length past the area", Subfield(2001, "1/2", 4), {}},
  };
  for (const Row& row : rows) {
    std::string_view area = row.Area;
    std::vector<std::string> taken;
    JamSubfield subfield;
    while (TakeJamSubfield(area, subfield)) taken.emplace_back(subfield.Data);
    EXPECT_EQ(taken, row.Data) << row.Name;
    // What no whole subfield could be taken from stays.
    std::size_t used = 0;
    // Each subfield taken used 8 head bytes plus its data. With "data cut short", 37 bytes less 21
    // for the first subfield leave 16.
    for (const std::string& data : taken) used += 8 + data.size();
    EXPECT_EQ(area.size(), row.Area.size() - used) << row.Name;
  }
  std::string_view area = first;
  JamSubfield subfield;
  ASSERT_TRUE(TakeJamSubfield(area, subfield));
  EXPECT_EQ(subfield.LoId, 2000);
  EXPECT_EQ(subfield.HiId, 0);
}

// The bytes 0, 1, 2, ... 250, 0, 1, ...: each offset tells itself.
std::string Numbered(std::size_t size) {
  std::string bytes(size, '\0');
  // 251 does not divide the 4096-byte window size, so data wrong by a whole window is noticed:
  // offset 4096 holds 80, not 0. Counting to 256 would hide that.
  for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<char>(k % 251);
  return bytes;
}

TEST(JamFile, BytesAtAnyOffsetThroughTheWindow) {
  TempDir directory;
  const std::string bytes = Numbered(100000);
  WriteFileBytes(directory.Path("echo.jdt"), bytes);
  // The file reads into this buffer, which belongs to the caller and must live as long as the file
  // is in use.
  std::vector<unsigned char> window(4096);
  JamFile file;
  ASSERT_TRUE(OpenJamFile(file, FindHostPath(directory.Path("ECHO.JDT")).Path, window.data(),
                          window.size()));
  EXPECT_EQ(file.Size, bytes.size());
  // Within tells whether the range lies in the file. A read of no bytes is allowed at the very end
  // (100000) but not beyond it (100001), and 11 bytes from 99990 end one byte too far. The reads
  // share one open file, so each starts with the window the earlier ones left.
  struct Read {
    std::uint64_t Offset;
    std::size_t Length;
    bool Within;
  } reads[] = {
      {0, 76, true},
      {76, 4000, true},
      {4000, 200, true},
      {99999, 1, true},
      {100000, 0, true},
      {99990, 11, false},
      {100001, 0, false},
      {50000, 4096, true},
      {0, 4096, true},
      {0xFFFFFFFFull, 8, false},
      {10, 0, true},
      // The window starts before the bytes asked for as far as they leave room in it.
      {50001, 4096, true},
      {50001, 4090, true},
      {65, 4095, true},
      {95904, 4096, true},
      {99990, 10, true},
  };
  for (const Read& read : reads) {
    const unsigned char* got = JamFileBytes(file, read.Offset, read.Length);
    EXPECT_EQ(got != nullptr, read.Within) << read.Offset << " " << read.Length;
    // A read of no bytes gives a non-null pointer with nothing behind it to compare.
    if (got != nullptr && read.Length > 0) {
      EXPECT_EQ(std::memcmp(got, bytes.data() + read.Offset, read.Length), 0)
          << read.Offset << " " << read.Length;
    }
  }
  // Asking for bytes outside the file gives null but is no read error, so the refused ranges above
  // must not have set the flag.
  EXPECT_FALSE(file.Failed);
  CloseJamFile(file);
  EXPECT_EQ(JamFileBytes(file, 0, 1), nullptr);

  JamFile missing;
  EXPECT_FALSE(OpenJamFile(missing, FindHostPath(directory.Path("ECHO.JHR")).Path, window.data(),
                           window.size()));
  MakeDirectory(directory.Path("dir.jhr"));
  EXPECT_FALSE(OpenJamFile(missing, FindHostPath(directory.Path("DIR.JHR")).Path, window.data(),
                           window.size()));
}

// A file cut while read: the window read before the cut stands, and the first read that finds
// the file ending before its size at the opening is a read error, which stays.
TEST(JamFile, AFileCutWhileReadIsAReadError) {
  TempDir directory;
  WriteFileBytes(directory.Path("echo.jdt"), Numbered(10000));
  std::vector<unsigned char> window(4096);
  JamFile file;
  ASSERT_TRUE(OpenJamFile(file, FindHostPath(directory.Path("echo.jdt")).Path, window.data(),
                          window.size()));
  EXPECT_NE(JamFileBytes(file, 0, 1000), nullptr);
  ASSERT_EQ(::truncate(directory.Path("echo.jdt").c_str(), 5000), 0);
  EXPECT_NE(JamFileBytes(file, 2000, 1000), nullptr);  // in the window
  EXPECT_FALSE(file.Failed);
  // Bytes 4500 to 5499 lie within the size noted at opening, so the read is tried, and it meets
  // the new end at 5000.
  EXPECT_EQ(JamFileBytes(file, 4500, 1000), nullptr);
  EXPECT_TRUE(file.Failed);
  // These bytes were readable before the failure; afterwards even they are refused.
  EXPECT_EQ(JamFileBytes(file, 0, 100), nullptr);
  EXPECT_EQ(file.Size, 10000u);
}

TEST(JamFile, AReadErrorIsFlaggedAndStays) {
  // This process's memory, read where nothing is mapped, fails with an I/O error.
  std::vector<unsigned char> window(4096);
  JamFile file;
  if (!OpenJamFile(file, "C:\\PROC\\SELF\\MEM", window.data(), window.size())) {
    GTEST_SKIP() << "no /proc/self/mem";
  }
  // Two 4096-byte halves are mapped and the second is unmapped again, which leaves readable bytes
  // directly followed by a hole.
  void* mapped = ::mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  std::memset(mapped, 'j', 4096);
  ASSERT_EQ(::munmap(static_cast<char*>(mapped) + 4096, 4096), 0);
  // In /proc/self/mem a file offset is a memory address, so the mapping's address serves as the
  // offset to read.
  auto start = reinterpret_cast<std::uint64_t>(mapped);
  // Without this the reads below would be refused as lying past the end, and no read error would
  // come about.
  file.Size = start + 8192;  // what a stat of a real file would have told
  const unsigned char* readable = JamFileBytes(file, start, 100);
  ASSERT_NE(readable, nullptr);
  EXPECT_EQ(readable[99], 'j');
  EXPECT_FALSE(file.Failed);
  // The unmapped half is still inside the size set above, so the range passes and the read itself
  // fails.
  EXPECT_EQ(JamFileBytes(file, start + 4096, 100), nullptr);
  EXPECT_TRUE(file.Failed);
  EXPECT_EQ(JamFileBytes(file, start, 100), nullptr);  // the error stays
  ::munmap(mapped, 4096);
}

}  // namespace
}  // namespace zantu::testing
