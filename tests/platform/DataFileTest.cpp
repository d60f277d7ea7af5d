#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files/DataFile.h"
#include "platform/paths/PathRules.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::TempDir;

constexpr std::size_t BlockSize = 4096;

std::string Expanded(const std::string& hostPath) { return ExpandPathFrom(hostPath, "/"); }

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

// Reads as the scan does, in blocks of one size until the end.
BlockReading ReadInBlocks(DataFile& file, std::size_t blockSize = BlockSize) {
  BlockReading reading;
  std::vector<char> block(blockSize);
  // A bound on the blocks, so that a reader that never reaches the end fails instead of hanging.
  const std::uint64_t limit = file.Size / blockSize + 10;
  while (!AtEndOfDataFile(file) && reading.Sizes.size() < limit) {
    std::size_t got = ReadDataBlock(file, block.data(), block.size());
    reading.Bytes.append(block.data(), got);
    reading.Sizes.push_back(got);
    EXPECT_EQ(file.Position, reading.Bytes.size());
  }
  reading.Failed = file.Failed;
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
      // Asking past the end gives nothing and is no error.
      char spare[16];
      EXPECT_EQ(ReadDataBlock(file, spare, sizeof spare), 0u);
      EXPECT_FALSE(file.Failed);
      EXPECT_TRUE(AtEndOfDataFile(file));
      CloseDataFile(file);
    }
  }
}

TEST(DataFile, ReadsTheRealSquishBaseToItsLastByte) {
  const std::string path =
      "/work/shared/corpus-public/squish-ru.linux.chainik/ru.linux.chainik.sqd";
  if (!testing::FileExists(path)) GTEST_SKIP() << "no public corpus";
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
    EXPECT_TRUE(AtEndOfDataFile(file)) << name;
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
  EXPECT_EQ(ReadDataBlock(file, block, sizeof block), BlockSize);
  EXPECT_EQ(std::string(block, 5), "start");
  EXPECT_EQ(file.Position, BlockSize);
  EXPECT_FALSE(AtEndOfDataFile(file));
  CloseDataFile(file);
}

// The size told at the opening bounds the reading: a file that shrinks ends where its bytes end,
// and of bytes added meanwhile only those in the block that holds the old end are read.
TEST(DataFile, AFileThatShrinksOrGrowsWhileReadEndsAsReadInBlocks) {
  const struct {
    const char* What;
    std::size_t AtOpening;
    std::size_t WhenRead;
    std::vector<std::size_t> Blocks;
    std::uint64_t Size;  // what the file tells at the end
  } cases[] = {
      {"shrunk into its second block", 3 * BlockSize, BlockSize + 10, {BlockSize, 10}, 4106},
      {"shrunk from many blocks", 3000000, 5000, {BlockSize, 904}, 5000},
      {"emptied", 10000, 0, {0}, 0},
      {"grown", 5000, 20000, {BlockSize, BlockSize}, 5000},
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
    EXPECT_FALSE(reading.Failed);
    EXPECT_EQ(file.Size, c.Size);
    CloseDataFile(file);
  }
}

TEST(DataFile, AReadErrorEndsTheReadingAndIsFlagged) {
  // Reading this process's memory at offset 0 fails with an I/O error.
  DataFile file;
  if (!OpenDataFile(file, "C:\\PROC\\SELF\\MEM")) GTEST_SKIP() << "no /proc/self/mem";
  char block[BlockSize];
  EXPECT_EQ(ReadDataBlock(file, block, sizeof block), 0u);
  EXPECT_TRUE(file.Failed);
  EXPECT_TRUE(AtEndOfDataFile(file));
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
  ASSERT_EQ(::lseek(file.Descriptor, reinterpret_cast<off_t>(mapped), SEEK_SET),
            reinterpret_cast<off_t>(mapped));
  file.Size = 10 * MappedBlock;  // what a stat of a real file would have told
  BlockReading reading = ReadInBlocks(file, MappedBlock);
  EXPECT_EQ(reading.Sizes, (std::vector<std::size_t>{MappedBlock, MappedBlock, 0}));
  EXPECT_TRUE(reading.Bytes == bytes);
  EXPECT_TRUE(reading.Failed);
  EXPECT_TRUE(AtEndOfDataFile(file));
  // The error stays: nothing more is read.
  char spare[16];
  EXPECT_EQ(ReadDataBlock(file, spare, sizeof spare), 0u);
  EXPECT_EQ(file.Position, bytes.size());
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
  int descriptor = -1;
  {
    // Left in the middle.
    DataFile file;
    ASSERT_TRUE(OpenDataFile(file, name));
    ASSERT_EQ(ReadDataBlock(file, block, sizeof block), sizeof block);
    ASSERT_EQ(ReadDataBlock(file, block, sizeof block), sizeof block);
    EXPECT_TRUE(std::string(block, sizeof block) == bytes.substr(1000, 1000));
    descriptor = file.Descriptor;
  }
  EXPECT_FALSE(IsOpenDescriptor(descriptor));

  // Closed in the middle: at its end, and nothing more is read.
  DataFile file;
  ASSERT_TRUE(OpenDataFile(file, name));
  ASSERT_EQ(ReadDataBlock(file, block, sizeof block), sizeof block);
  descriptor = file.Descriptor;
  CloseDataFile(file);
  EXPECT_FALSE(IsOpenDescriptor(descriptor));
  EXPECT_TRUE(AtEndOfDataFile(file));
  EXPECT_EQ(ReadDataBlock(file, block, sizeof block), 0u);
  CloseDataFile(file);

  // Opened again while open: read from the start, as new, and the old descriptor given back.
  ASSERT_TRUE(OpenDataFile(file, name));
  ASSERT_EQ(ReadDataBlock(file, block, sizeof block), sizeof block);
  descriptor = file.Descriptor;
  ASSERT_TRUE(OpenDataFile(file, name));
  EXPECT_EQ(file.Position, 0u);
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
