#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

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

struct PieceReading {
  std::string Bytes;
  std::vector<std::size_t> Sizes;
  bool Failed = false;
};

// Reads as the scan does, in pieces of one size until the end.
PieceReading ReadInPieces(DataFile& file, std::size_t pieceSize) {
  PieceReading reading;
  std::vector<unsigned char> buffer(pieceSize);
  while (!AtEndOfDataFile(file) && reading.Sizes.size() < 10000) {
    const unsigned char* bytes = nullptr;
    std::size_t got = NextDataPiece(file, buffer.data(), buffer.size(), bytes);
    reading.Bytes.append(reinterpret_cast<const char*>(bytes), got);
    reading.Sizes.push_back(got);
    EXPECT_EQ(file.Position, reading.Bytes.size());
  }
  reading.Failed = file.Failed;
  return reading;
}

// Each way of reading pieces in turn, told how many pieces a buffer holds; the default again
// afterwards.
void ForEachReadAheadUse(const std::function<void(std::size_t)>& body) {
  for (ReadAheadUse use : {ReadAheadUse::Always, ReadAheadUse::Never}) {
    SCOPED_TRACE(use == ReadAheadUse::Always ? "read ahead" : "read when asked");
    UseReadAhead(use);
    body(use == ReadAheadUse::Always ? ReadAheadSlots : 1);
  }
  UseReadAhead(ReadAheadUse::WhenItPays);
}

TEST(DataFilePieces, EveryByteInPiecesOfTheBlockSizesWhateverTheFileSize) {
  ForEachReadAheadUse([](std::size_t perBuffer) {
    // Up to 8 pieces of 1000 or 2000 bytes, and very many.
    const std::size_t sizes[] = {0, 1, 999, 1000, 1001, 2000, 8000, 123456, 3000000};
    for (std::size_t size : sizes) {
      TempDir dir;
      std::string bytes = Numbered(size);
      testing::WriteFileBytes(dir.Path("ECHO.SQD"), bytes);
      for (std::size_t bufferSize : {std::size_t(2000), std::size_t(256 * 1024)}) {
        const std::size_t pieceSize = bufferSize / perBuffer;
        DataFile file;
        ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("ECHO.SQD"))));
        PieceReading reading = ReadInPieces(file, bufferSize);
        EXPECT_TRUE(reading.Bytes == bytes) << size << " in " << pieceSize;
        EXPECT_FALSE(reading.Failed);
        // As many pieces as blocks of that size, each whole but the last.
        ASSERT_EQ(reading.Sizes.size(), (size + pieceSize - 1) / pieceSize) << size;
        for (std::size_t at = 0; at + 1 < reading.Sizes.size(); ++at) {
          EXPECT_EQ(reading.Sizes[at], pieceSize) << size << " piece " << at;
        }
        // Asking past the end gives nothing and does not wait.
        const unsigned char* rest = nullptr;
        unsigned char spare[16];
        EXPECT_EQ(NextDataPiece(file, spare, sizeof spare, rest), 0u);
        CloseDataFile(file);
      }
    }
  });
}

TEST(DataFilePieces, AFileThatShrinksOrGrowsWhileReadEndsAsReadInBlocks) {
  ForEachReadAheadUse([](std::size_t perBuffer) {
    const std::size_t buffer = 4096 * perBuffer;
    TempDir dir;
    testing::WriteFileBytes(dir.Path("ECHO.SQD"), Numbered(3000000));
    DataFile file;
    ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("ECHO.SQD"))));
    ASSERT_EQ(::truncate(dir.Path("ECHO.SQD").c_str(), 5000), 0);
    PieceReading shrunk = ReadInPieces(file, buffer);
    EXPECT_EQ(shrunk.Sizes, (std::vector<std::size_t>{4096, 904}));
    EXPECT_EQ(file.Size, 5000u);
    CloseDataFile(file);

    // Bytes added after the opening are read up to the end of the piece that holds the old end.
    testing::WriteFileBytes(dir.Path("ECHO.SQD"), Numbered(5000));
    ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("ECHO.SQD"))));
    testing::WriteFileBytes(dir.Path("ECHO.SQD"), Numbered(20000));
    PieceReading grown = ReadInPieces(file, buffer);
    EXPECT_EQ(grown.Sizes, (std::vector<std::size_t>{4096, 4096}));
    EXPECT_TRUE(grown.Bytes == Numbered(8192));
    CloseDataFile(file);
  });
}

TEST(DataFilePieces, AReadErrorEndsTheReadingAfterThePiecesBeforeIt) {
  // This process's memory read from a mapping of three pieces whose last piece is unmapped:
  // the first two read, the third fails with an I/O error.
  constexpr std::size_t PieceSize = 64 * 1024;
  void* mapped =
      ::mmap(nullptr, 3 * PieceSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const std::string bytes = Numbered(2 * PieceSize);
  std::memcpy(mapped, bytes.data(), bytes.size());
  ASSERT_EQ(::munmap(static_cast<char*>(mapped) + 2 * PieceSize, PieceSize), 0);
  ForEachReadAheadUse([&](std::size_t perBuffer) {
    DataFile file;
    if (!OpenDataFile(file, "C:\\PROC\\SELF\\MEM")) GTEST_SKIP() << "no /proc/self/mem";
    ASSERT_EQ(::lseek(file.Descriptor, reinterpret_cast<off_t>(mapped), SEEK_SET),
              reinterpret_cast<off_t>(mapped));
    file.Size = 10 * PieceSize;  // what a stat of a real file would have told
    PieceReading reading = ReadInPieces(file, PieceSize * perBuffer);
    EXPECT_EQ(reading.Sizes, (std::vector<std::size_t>{PieceSize, PieceSize, 0}));
    EXPECT_TRUE(reading.Bytes == bytes);
    EXPECT_TRUE(reading.Failed);
    EXPECT_TRUE(AtEndOfDataFile(file));
    const unsigned char* rest = nullptr;
    unsigned char spare[16];
    EXPECT_EQ(NextDataPiece(file, spare, sizeof spare, rest), 0u);
    CloseDataFile(file);
  });
  ::munmap(mapped, 2 * PieceSize);
}

TEST(DataFilePieces, ClosingOrLeavingBeforeTheEndStopsTheReading) {
  ForEachReadAheadUse([](std::size_t perBuffer) {
    const std::size_t pieceSize = 1000 / perBuffer;
    TempDir dir;
    const std::string bytes = Numbered(3000000);
    testing::WriteFileBytes(dir.Path("ECHO.SQD"), bytes);
    unsigned char buffer[1000];
    const unsigned char* piece = nullptr;
    {
      // Left in the middle: the reader waits for room that never comes until it is stopped.
      DataFile file;
      ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("ECHO.SQD"))));
      ASSERT_EQ(NextDataPiece(file, buffer, sizeof buffer, piece), pieceSize);
      ::usleep(20000);
      ASSERT_EQ(NextDataPiece(file, buffer, sizeof buffer, piece), pieceSize);
      EXPECT_TRUE(std::string(reinterpret_cast<const char*>(piece), pieceSize) ==
                  bytes.substr(pieceSize, pieceSize));
    }
    // Closed and opened again: read from the start, as new.
    DataFile file;
    ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("ECHO.SQD"))));
    ASSERT_EQ(NextDataPiece(file, buffer, sizeof buffer, piece), pieceSize);
    ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("ECHO.SQD"))));
    PieceReading reading = ReadInPieces(file, 1000);
    EXPECT_TRUE(reading.Bytes == bytes);
    CloseDataFile(file);
    CloseDataFile(file);
  });
}

// A reader whose processor is busy elsewhere falls behind: the pieces it read are handed out
// in order, then the rest is read without it, in pieces of the same size, every byte once.
TEST(DataFilePieces, AReaderThatFallsBehindIsLeftAndTheFileReadWhole) {
  TempDir dir;
  const std::string bytes = Numbered(3000000);
  testing::WriteFileBytes(dir.Path("ECHO.SQD"), bytes);
  UseReadAhead(ReadAheadUse::SlowReader);
  for (std::size_t bufferSize : {std::size_t(2000), std::size_t(256 * 1024)}) {
    DataFile file;
    ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("ECHO.SQD"))));
    PieceReading reading = ReadInPieces(file, bufferSize);
    EXPECT_TRUE(reading.Bytes == bytes) << bufferSize;
    EXPECT_FALSE(reading.Failed);
    // Left behind (a reader this slow always is), and every piece as the reader makes them.
    EXPECT_TRUE(file.AheadLeft);
    const std::size_t pieceSize = bufferSize / ReadAheadSlots;
    ASSERT_EQ(reading.Sizes.size(), (bytes.size() + pieceSize - 1) / pieceSize);
    for (std::size_t at = 0; at + 1 < reading.Sizes.size(); ++at) {
      EXPECT_EQ(reading.Sizes[at], pieceSize) << bufferSize << " piece " << at;
    }
    CloseDataFile(file);
  }
  // Left behind in the middle, then closed: nothing waits.
  {
    DataFile file;
    ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("ECHO.SQD"))));
    unsigned char buffer[2000];
    const unsigned char* piece = nullptr;
    for (int count = 0; count < 5; ++count) {
      ASSERT_EQ(NextDataPiece(file, buffer, sizeof buffer, piece), sizeof buffer / 2);
    }
    EXPECT_TRUE(std::string(reinterpret_cast<const char*>(piece), 1000) ==
                bytes.substr(4000, 1000));
  }
  UseReadAhead(ReadAheadUse::WhenItPays);
}

TEST(DataFilePieces, SmallFilesAreReadWhenAsked) {
  // Without a test's say, only large files are read ahead; a small one is read into the
  // caller's buffer.
  TempDir dir;
  testing::WriteFileBytes(dir.Path("ECHO.SQD"), Numbered(10000));
  DataFile file;
  ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("ECHO.SQD"))));
  unsigned char buffer[4096];
  const unsigned char* piece = nullptr;
  EXPECT_FALSE(WillReadAhead(file));
  EXPECT_EQ(NextDataPiece(file, buffer, sizeof buffer, piece), sizeof buffer);
  EXPECT_EQ(piece, buffer);
  EXPECT_EQ(file.Ahead, nullptr);
  CloseDataFile(file);
}

TEST(DataFilePieces, WhetherAFileWillBeReadAheadIsToldBeforeItsFirstPiece) {
  // The caller picks its buffer by it: what it is told must be what happens.
  TempDir dir;
  testing::WriteFileBytes(dir.Path("ECHO.SQD"), Numbered(10000));
  testing::WriteFileBytes(dir.Path("EMPTY.SQD"), "");
  for (ReadAheadUse use : {ReadAheadUse::Always, ReadAheadUse::Never, ReadAheadUse::WhenItPays}) {
    UseReadAhead(use);
    DataFile file;
    EXPECT_FALSE(WillReadAhead(file));  // not open
    ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("ECHO.SQD"))));
    bool told = WillReadAhead(file);
    EXPECT_EQ(told, use == ReadAheadUse::Always);
    unsigned char buffer[4096];
    const unsigned char* piece = nullptr;
    EXPECT_EQ(NextDataPiece(file, buffer, sizeof buffer, piece),
              sizeof buffer / (told ? ReadAheadSlots : 1));
    EXPECT_EQ(file.Ahead != nullptr, told);
    EXPECT_FALSE(WillReadAhead(file));  // decided
    ASSERT_TRUE(OpenDataFile(file, Expanded(dir.Path("EMPTY.SQD"))));
    EXPECT_FALSE(WillReadAhead(file));  // nothing to read
    CloseDataFile(file);
  }
  UseReadAhead(ReadAheadUse::WhenItPays);
}

}  // namespace
}  // namespace zantu
