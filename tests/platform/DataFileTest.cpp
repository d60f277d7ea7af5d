#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/Files.h"
#include "platform/Paths.h"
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
  int Blocks = 0;
  bool Failed = false;
};

BlockReading ReadInBlocks(DataFile& file) {
  BlockReading reading;
  char block[BlockSize];
  while (!AtEndOfDataFile(file) && reading.Blocks < 10000) {
    std::size_t got = ReadDataBlock(file, block, sizeof block);
    reading.Bytes.append(block, got);
    ++reading.Blocks;
  }
  reading.Failed = file.Failed;
  return reading;
}

TEST(DataFile, ReadsEveryByteInBlocksWhateverTheSize) {
  const struct {
    std::size_t Size;
    int Blocks;
  } cases[] = {{0, 0}, {1, 1}, {4095, 1}, {4096, 1}, {4097, 2}, {8192, 2}, {100000, 25}};
  for (const auto& c : cases) {
    TempDir dir;
    std::string bytes = Numbered(c.Size);
    testing::WriteFileBytes(dir.Path("Echo.sqd"), bytes);
    DataFile file;
    ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("ECHO.SQD")))) << c.Size;
    EXPECT_EQ(file.Size, c.Size);
    BlockReading reading = ReadInBlocks(file);
    EXPECT_EQ(reading.Blocks, c.Blocks) << c.Size;
    EXPECT_TRUE(reading.Bytes == bytes) << c.Size;
    EXPECT_FALSE(reading.Failed) << c.Size;
    CloseDataFile(file);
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
  EXPECT_EQ(static_cast<std::uint64_t>(reading.Blocks), (file.Size + BlockSize - 1) / BlockSize);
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

TEST(DataFile, AFileThatShrinksWhileReadEndsWhereItsBytesEnd) {
  TempDir dir;
  testing::WriteFileBytes(dir.Path("ECHO.SQD"), Numbered(3 * BlockSize));
  DataFile file;
  ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("ECHO.SQD"))));
  ASSERT_EQ(::truncate(dir.Path("ECHO.SQD").c_str(), BlockSize + 10), 0);
  BlockReading reading = ReadInBlocks(file);
  EXPECT_EQ(reading.Blocks, 2);
  EXPECT_EQ(reading.Bytes.size(), BlockSize + 10);
  CloseDataFile(file);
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
