#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/DataFile.h"
#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::TempDir;

constexpr std::size_t BlockSize = 4096;

std::string Expanded(const std::string& hostPath) { return FindHostPath(hostPath).Path; }

// Bytes that show a block read in the wrong place.
std::string Numbered(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return bytes;
}

struct BlockReading {
  std::string Bytes;
  std::vector<std::size_t> Sizes;
  bool Failed = false;
};

// Reads as the scan does: blocks of one size at successive offsets from start, up to the size
// told at the opening, until a block comes short (the file ended) or a read fails.
BlockReading ReadInBlocks(const DataFile& file, std::size_t blockSize = BlockSize,
                          std::uint64_t start = 0) {
  BlockReading reading;
  std::vector<char> block(blockSize);
  for (std::uint64_t offset = start; offset < file.Size;) {
    std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(blockSize, file.Size - offset));
    std::size_t got = 0;
    if (!ReadDataAt(file, offset, block.data(), wanted, got)) {
      reading.Failed = true;
      reading.Sizes.push_back(0);
      break;
    }
    reading.Bytes.append(block.data(), got);
    reading.Sizes.push_back(got);
    offset += got;
    if (got < wanted) break;
  }
  return reading;
}

TEST(DataFile, ReadsEveryByteInBlocksWhateverTheSizes) {
  // File sizes around each block size, and files of very many blocks.
  const std::size_t fileSizes[] = {0,    1,    999,  1000, 1001,   2000,   4095,
                                   4096, 4097, 8000, 8192, 100000, 123456, 3000000};
  const std::size_t blockSizes[] = {1000, BlockSize, 256 * 1024};
  for (std::size_t size : fileSizes) {
    TempDir dir;
    std::string bytes = Numbered(size);
    testing::WriteFileBytes(dir.Path("Echo.sqd"), bytes);
    for (std::size_t blockSize : blockSizes) {
      SCOPED_TRACE(std::to_string(size) + " bytes in blocks of " + std::to_string(blockSize));
      DataFile file;
      ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("ECHO.SQD"))));
      EXPECT_EQ(file.Size, size);
      BlockReading reading = ReadInBlocks(file, blockSize);
      EXPECT_TRUE(reading.Bytes == bytes);
      EXPECT_FALSE(reading.Failed);
      // As many blocks as the file holds, each whole but the last.
      ASSERT_EQ(reading.Sizes.size(), (size + blockSize - 1) / blockSize);
      for (std::size_t at = 0; at + 1 < reading.Sizes.size(); ++at) {
        EXPECT_EQ(reading.Sizes[at], blockSize) << "block " << at;
      }
      // Asking past the end gives nothing and is no error; the last bytes come short.
      char spare[16];
      std::size_t got = 99;
      EXPECT_TRUE(ReadDataAt(file, size, spare, sizeof spare, got));
      EXPECT_EQ(got, 0u);
      if (size > 0) {
        EXPECT_TRUE(ReadDataAt(file, size - 1, spare, sizeof spare, got));
        EXPECT_EQ(got, 1u);
        EXPECT_EQ(spare[0], bytes.back());
      }
      CloseDataFile(file);
    }
  }
}

TEST(DataFile, ReadsTheRealSquishBaseToItsLastByte) {
  const std::string path = testing::CorpusPath("squish-ru.linux.chainik/ru.linux.chainik.sqd");
  ZANTU_SKIP_WITHOUT_CORPUS(path);
  DataFile file;
  // The corpus is read-only, as many real bases are.
  ASSERT_TRUE(OpenDataFile(file, Expanded(path)));
  BlockReading reading = ReadInBlocks(file);
  EXPECT_EQ(reading.Bytes.size(), file.Size);
  EXPECT_EQ(reading.Sizes.size(), (file.Size + BlockSize - 1) / BlockSize);
  EXPECT_TRUE(reading.Bytes == testing::ReadFileBytes(path));
  CloseDataFile(file);
}

TEST(DataFile, OpensOnlyRegularFiles) {
  TempDir dir;
  testing::MakeDirectory(dir.Path("DIR.SQD"));
  ASSERT_EQ(::mkfifo(dir.Path("FIFO.SQD").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.Path("ZERO.SQD").c_str()), 0);
  for (const char* name : {"DIR.SQD", "FIFO.SQD", "ZERO.SQD", "NONE.SQD", "NONE/X.SQD"}) {
    DataFile file;
    EXPECT_FALSE(OpenDataFile(file, Expanded(dir.Path(name)))) << name;
    char block[16];
    std::size_t got = 0;
    EXPECT_FALSE(ReadDataAt(file, 0, block, sizeof block, got)) << name;
  }
  DataFile file;
  EXPECT_FALSE(OpenDataFile(file, "D:\\ECHO.SQD"));
}

TEST(DataFile, HandlesSizesBeyondFourGigabytes) {
  TempDir dir;
  testing::WriteFileBytes(dir.Path("BIG.SQD"), "start");
  const std::uint64_t size = (std::uint64_t(5) << 30) + 3;
  if (::truncate(dir.Path("BIG.SQD").c_str(), static_cast<off_t>(size)) != 0) {
    GTEST_SKIP() << "no sparse files here";
  }
  DataFile file;
  ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("BIG.SQD"))));
  EXPECT_EQ(file.Size, size);
  char block[BlockSize];
  std::size_t got = 0;
  EXPECT_TRUE(ReadDataAt(file, 0, block, sizeof block, got));
  EXPECT_EQ(got, BlockSize);
  EXPECT_EQ(std::string(block, 5), "start");
  // Offsets past four gigabytes, up to the last byte.
  EXPECT_TRUE(ReadDataAt(file, size - 2, block, sizeof block, got));
  EXPECT_EQ(got, 2u);
  CloseDataFile(file);
}

// A file that ends before the size told at the opening, cut while read, is a read error at the
// block it ends in; of bytes added meanwhile none are read past the size told at the opening.
TEST(DataFile, AFileCutWhileReadIsAReadErrorAndOneGrownEndsAtItsOldSize) {
  const struct {
    const char* What;
    std::size_t AtOpening;
    std::size_t WhenRead;
    std::vector<std::size_t> Blocks;  // 0: the read failed
    bool Failed;
  } cases[] = {
      {"cut into its second block", 3 * BlockSize, BlockSize + 10, {BlockSize, 0}, true},
      {"cut at a block's end", 3 * BlockSize, 2 * BlockSize, {BlockSize, BlockSize, 0}, true},
      {"cut from many blocks", 3000000, 5000, {BlockSize, 0}, true},
      {"emptied", 10000, 0, {0}, true},
      {"cut by one byte", 5000, 4999, {BlockSize, 0}, true},
      {"grown", 5000, 20000, {BlockSize, 904}, false},
      {"the same size", 5000, 5000, {BlockSize, 904}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TempDir dir;
    testing::WriteFileBytes(dir.Path("ECHO.SQD"), Numbered(c.AtOpening));
    DataFile file;
    ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("ECHO.SQD"))));
    if (c.WhenRead < c.AtOpening) {
      ASSERT_EQ(::truncate(dir.Path("ECHO.SQD").c_str(), static_cast<off_t>(c.WhenRead)), 0);
    } else {
      testing::WriteFileBytes(dir.Path("ECHO.SQD"), Numbered(c.WhenRead));
    }
    BlockReading reading = ReadInBlocks(file);
    EXPECT_EQ(reading.Sizes, c.Blocks);
    EXPECT_TRUE(reading.Bytes == Numbered(reading.Bytes.size()));
    EXPECT_EQ(reading.Failed, c.Failed);
    EXPECT_EQ(file.Size, c.AtOpening);
    CloseDataFile(file);
  }
}

TEST(DataFile, AReadErrorEndsTheReadingAndIsFlagged) {
  // Reading this process's memory at offset 0 fails with an I/O error.
  DataFile file;
  if (!OpenDataFile(file, "C:\\PROC\\SELF\\MEM")) GTEST_SKIP() << "no /proc/self/mem";
  char block[BlockSize];
  std::size_t got = 99;
  EXPECT_FALSE(ReadDataAt(file, 0, block, sizeof block, got));
  EXPECT_EQ(got, 0u);
  CloseDataFile(file);
}

TEST(DataFile, AReadErrorEndsTheReadingAfterTheBlocksBeforeIt) {
  DataFile file;
  if (!OpenDataFile(file, "C:\\PROC\\SELF\\MEM")) GTEST_SKIP() << "no /proc/self/mem";
  // This process's memory read from a mapping of three blocks whose last block is unmapped:
  // the first two read, the third fails with an I/O error.
  constexpr std::size_t MappedBlock = 64 * 1024;
  void* mapped =
      ::mmap(nullptr, 3 * MappedBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const std::string bytes = Numbered(2 * MappedBlock);
  std::memcpy(mapped, bytes.data(), bytes.size());
  ASSERT_EQ(::munmap(static_cast<char*>(mapped) + 2 * MappedBlock, MappedBlock), 0);
  const auto start = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(mapped));
  file.Size = start + 10 * MappedBlock;  // what a stat of a real file would have told
  BlockReading reading = ReadInBlocks(file, MappedBlock, start);
  EXPECT_EQ(reading.Sizes, (std::vector<std::size_t>{MappedBlock, MappedBlock, 0}));
  EXPECT_TRUE(reading.Bytes == bytes);
  EXPECT_TRUE(reading.Failed);
  CloseDataFile(file);
  ::munmap(mapped, 2 * MappedBlock);
}

bool IsOpenDescriptor(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

TEST(DataFile, ClosingOrLeavingBeforeTheEndGivesTheFileBack) {
  TempDir dir;
  const std::string bytes = Numbered(3000000);
  testing::WriteFileBytes(dir.Path("ECHO.SQD"), bytes);
  const std::string name = Expanded(dir.Path("ECHO.SQD"));
  char block[1000];
  std::size_t got = 0;
  int descriptor = -1;
  {
    // Left in the middle.
    DataFile file;
    ASSERT_TRUE(OpenDataFile(file, name));
    ASSERT_TRUE(ReadDataAt(file, 1000, block, sizeof block, got));
    EXPECT_TRUE(std::string(block, got) == bytes.substr(1000, 1000));
    descriptor = file.Descriptor;
  }
  EXPECT_FALSE(IsOpenDescriptor(descriptor));

  // Closed in the middle: nothing more is read.
  DataFile file;
  ASSERT_TRUE(OpenDataFile(file, name));
  descriptor = file.Descriptor;
  CloseDataFile(file);
  EXPECT_FALSE(IsOpenDescriptor(descriptor));
  EXPECT_FALSE(ReadDataAt(file, 0, block, sizeof block, got));
  CloseDataFile(file);

  // Opened again while open: the old descriptor given back, the file read whole.
  ASSERT_TRUE(OpenDataFile(file, name));
  descriptor = file.Descriptor;
  ASSERT_TRUE(OpenDataFile(file, name));
  BlockReading reading = ReadInBlocks(file);
  EXPECT_TRUE(reading.Bytes == bytes);
  CloseDataFile(file);
  EXPECT_FALSE(IsOpenDescriptor(descriptor));
}

TEST(DataFile, AReadOnlyFileOfAnotherOwnerOpensAndNothingIsWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as nobody";
  TempDir dir;
  ::chmod(dir.Root.c_str(), 0755);
  std::string bytes = Numbered(10000);
  testing::WriteFileBytes(dir.Path("ECHO.SQD"), bytes);
  ::chmod(dir.Path("ECHO.SQD").c_str(), 0444);
  std::string name = Expanded(dir.Path("echo.sqd"));

  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(99);
    DataFile file;
    if (!OpenDataFile(file, name)) ::_exit(1);
    // The descriptor must not carry write access even where the mode would allow it.
    if ((::fcntl(file.Descriptor, F_GETFL) & O_ACCMODE) != O_RDONLY) ::_exit(2);
    BlockReading reading = ReadInBlocks(file);
    CloseDataFile(file);
    ::_exit(reading.Bytes == bytes && !reading.Failed ? 0 : 3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // As the owner, too, the file is opened for reading only.
  ::chmod(dir.Path("ECHO.SQD").c_str(), 0644);
  DataFile file;
  ASSERT_TRUE(OpenDataFile(file, name));
  EXPECT_EQ(::fcntl(file.Descriptor, F_GETFL) & O_ACCMODE, O_RDONLY);
  CloseDataFile(file);
}

}  // namespace
}  // namespace zantu
