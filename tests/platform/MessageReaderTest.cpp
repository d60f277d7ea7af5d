#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files/MessageFile.h"
#include "platform/files/MessageText.h"
#include "platform/paths/HostPaths.h"
#include "platform/paths/PathRules.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::TempDir;

// Bytes 32 to 126 as themselves, CR and LF as \r and \n, others as \xNN.
std::string Shown(std::string_view bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string shown;
  for (unsigned char byte : bytes) {
    if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte >= 32 && byte <= 126) {
      shown += static_cast<char>(byte);
    } else {
      shown += std::string("\\x") + Digits[byte >> 4] + Digits[byte & 15];
    }
  }
  return shown;
}

std::string Expanded(const std::string& hostPath) { return FindHostPath(hostPath).Path; }

// Runs the operations ("byte", "end", "line", separated by blanks) on a reader (a message file
// or the text rules themselves) and describes each result: the byte, "end" or "more", the line
// in brackets.
template <typename Reader>
std::string ResultsFrom(Reader& reader, const std::string& operations) {
  std::istringstream words(operations);
  std::string results;
  for (std::string operation; words >> operation;) {
    if (!results.empty()) results += " ";
    if (operation == "byte") {
      results += Shown(std::string(1, static_cast<char>(ReadMessageByte(reader))));
    } else if (operation == "end") {
      results += AtEndOfText(reader) ? "end" : "more";
    } else {
      std::string line = "left over";
      ReadMessageLine(reader, line);
      results += '[' + Shown(line) + ']';
    }
  }
  return results;
}

// The operations on a file of the given bytes.
std::string Results(const std::string& bytes, const std::string& operations) {
  TempDir dir;
  testing::WriteFileBytes(dir.Path("1.MSG"), bytes);
  MessageFile file;
  if (!OpenMessageFile(file, Expanded(dir.Path("1.MSG")))) return "cannot open";
  std::string results = ResultsFrom(file, operations);
  EXPECT_FALSE(file.Failed);
  CloseMessageFile(file);
  return results;
}

struct TextCase {
  const char* What;
  std::string Bytes;
  const char* Operations;
  std::string Expected;
};

const std::vector<TextCase>& TextCases() {
  static const std::string x255(255, 'x');
  static const std::vector<TextCase> cases = {
      {"lines end at CR", "abc\rdef\r", "line line end", "[abc] [def] end"},
      {"one LF after a CR is skipped", "a\r\n\nb\r", "line byte line", "[a] \\n [b]"},
      {"a LF alone belongs to the line", "a\nb\rc", "line line", "[a\\nb] [c]"},
      {"NUL and high bytes belong to the line", std::string("a\0b\x8d\xff\r", 6), "line",
       "[a\\x00b\\x8d\\xff]"},
      {"the last line needs no CR", "abc", "line end byte", "[abc] end \\x1a"},
      {"a line stops before Ctrl-Z",
       "ab\x1a"
       "cd\r",
       "line end byte line", "[ab] end \\x1a [cd]"},
      {"a line right at Ctrl-Z is empty",
       "\x1a"
       "ab",
       "line line byte", "[] [] \\x1a"},
      {"empty lines", "\r\r\n\rz", "line line line line", "[] [] [] [z]"},
      {"a line keeps 255 bytes", x255 + "\rnext\r", "line line", "[" + x255 + "] [next]"},
      {"the rest of a longer line is passed over", x255 + "yyy\r\nnext\r", "line line",
       "[" + x255 + "] [next]"},
      {"passing over stops before Ctrl-Z",
       x255 + "yy\x1a"
              "z",
       "line byte byte", "[" + x255 + "] \\x1a z"},
      {"end of text passes over bytes 0 to 32 but Ctrl-Z",
       std::string("\x01\t \r\n\0\x1f* Origin", 15), "end line", "more [* Origin]"},
      {"end of text stops at Ctrl-Z without taking it", " \r\n\x1a * Origin\r", "end end byte",
       "end end \\x1a"},
      {"end of text at the end of the file", " \r\n\t", "end byte", "end \\x1a"},
      {"a byte above 32 is text", "\x8d* Origin: x\r", "end line", "more [\\x8d* Origin: x]"},
      {"bytes come whatever their value", std::string("\r\n\x1a\x00", 4),
       "byte byte byte byte byte", "\\r \\n \\x1a \\x00 \\x1a"},
      {"an empty file is at its end at once", "", "byte byte end line", "\\x1a \\x1a end []"},
  };
  return cases;
}

TEST(MessageReader, FollowsTheStoredMessageTextRules) {
  for (const TextCase& c : TextCases()) {
    EXPECT_EQ(Results(c.Bytes, c.Operations), c.Expected) << c.What;
  }
}

// A message's bytes handed to the rules a piece at a time. Each piece lies in a block of its
// own and the one before is overwritten, so that a rule that reads outside the window, or
// keeps a pointer into an earlier one, reads what is not the message.
struct Pieces {
  std::string Bytes;
  std::size_t Size = 1;
  std::size_t Next = 0;
  std::vector<unsigned char> Window;
};

bool NextPiece(MessageText& text) {
  Pieces& pieces = *static_cast<Pieces*>(text.Source);
  std::fill(pieces.Window.begin(), pieces.Window.end(), '#');
  if (pieces.Next >= pieces.Bytes.size()) return false;
  std::size_t size = std::min(pieces.Size, pieces.Bytes.size() - pieces.Next);
  auto from = pieces.Bytes.begin() + static_cast<std::ptrdiff_t>(pieces.Next);
  pieces.Window = std::vector<unsigned char>(from, from + static_cast<std::ptrdiff_t>(size));
  pieces.Next += size;
  text.Bytes = pieces.Window.data();
  text.Position = 0;
  text.Filled = size;
  return true;
}

TEST(MessageText, FollowsTheSameRulesOnAStringWholeOrCutIntoPiecesOfAnySize) {
  for (const TextCase& c : TextCases()) {
    SCOPED_TRACE(c.What);
    // Whole, without a refill: the window is all there is.
    MessageText whole;
    whole.Bytes = reinterpret_cast<const unsigned char*>(c.Bytes.data());
    whole.Filled = c.Bytes.size();
    EXPECT_EQ(ResultsFrom(whole, c.Operations), c.Expected);

    // Cut into pieces, from an empty window.
    for (std::size_t size = 1; size <= c.Bytes.size(); ++size) {
      Pieces pieces;
      pieces.Bytes = c.Bytes;
      pieces.Size = size;
      MessageText text;
      text.Refill = NextPiece;
      text.Source = &pieces;
      EXPECT_EQ(ResultsFrom(text, c.Operations), c.Expected) << "in pieces of " << size;
    }
  }
}

TEST(MessageReader, ReadsAHeaderOfAShortFileAsCtrlZ) {
  // 190 single bytes, as the header is read, from a file of 10 bytes.
  std::string operations;
  for (int i = 0; i < 12; ++i) operations += "byte ";
  EXPECT_EQ(Results("0123456789", operations + "end"), "0 1 2 3 4 5 6 7 8 9 \\x1a \\x1a end");
}

TEST(MessageReader, ReadsTheHeaderByteByByte) {
  testing::TempDir area;
  std::string bytes;
  for (int k = 0; k < 200; ++k) bytes += static_cast<char>(k);  // CR, LF and Ctrl-Z among them
  testing::WriteFileBytes(area.Path("1.MSG"), bytes);
  MessageFile file;
  ASSERT_TRUE(OpenMessageFile(file, area.Path("1.MSG")));
  unsigned char header[MessageHeaderSize] = {};
  ReadMessageHeader(file, header);
  for (std::size_t k = 0; k < MessageHeaderSize; ++k) {
    EXPECT_EQ(header[k], static_cast<unsigned char>(bytes[k])) << "byte " << k;
  }
  EXPECT_EQ(ReadMessageByte(file), static_cast<unsigned char>(bytes[190]));
  CloseMessageFile(file);

  testing::WriteFileBytes(area.Path("2.MSG"), std::string(10, 'h'));
  ASSERT_TRUE(OpenMessageFile(file, area.Path("2.MSG")));
  ReadMessageHeader(file, header);
  EXPECT_EQ(header[9], 'h');
  EXPECT_EQ(header[10], 26);
  EXPECT_EQ(header[189], 26);
  EXPECT_TRUE(AtEndOfText(file));
  CloseMessageFile(file);
}

TEST(MessageReader, KeepsItsRulesAcrossItsBuffer) {
  // A CR as the last byte of one buffer load and its LF as the first of the next; then a line
  // that spans two loads.
  const std::size_t load = sizeof(MessageFile::Buffer);
  std::string bytes(load - 1, 'a');
  bytes += "\r\nB\r";
  std::string spanning = std::string(load - bytes.size() % load - 10, '\r') + "0123456789ABCDEF";
  bytes += spanning + "\r";
  std::string operations = "line line end line end";
  EXPECT_EQ(Results(bytes, operations),
            "[" + std::string(255, 'a') + "] [B] more [0123456789ABCDEF] end");
}

TEST(MessageReader, OpensRegularFilesOnly) {
  TempDir dir;
  testing::WriteFileBytes(dir.Path("Mixed.Msg"), "text");
  testing::MakeDirectory(dir.Path("DIR.MSG"));
  ASSERT_EQ(::mkfifo(dir.Path("FIFO.MSG").c_str(), 0600), 0);
  MessageFile file;
  // The second time the directory is known, and the name as given is not its file's.
  for (int time = 0; time < 2; ++time) {
    EXPECT_TRUE(OpenMessageFile(file, Expanded(dir.Path("MIXED.MSG"))));
    EXPECT_EQ(ReadMessageByte(file), 't');
    CloseMessageFile(file);
  }
  for (const char* name : {"DIR.MSG", "FIFO.MSG", "NONE.MSG"}) {
    EXPECT_FALSE(OpenMessageFile(file, Expanded(dir.Path(name)))) << name;
    EXPECT_EQ(ReadMessageByte(file), 26) << name;
    EXPECT_TRUE(AtEndOfText(file)) << name;
  }
}

TEST(MessageReader, AReadErrorActsAsTheEndAndIsFlagged) {
  // Reading this process's memory at offset 0 fails with an I/O error.
  MessageFile file;
  if (!OpenMessageFile(file, "C:\\PROC\\SELF\\MEM")) GTEST_SKIP() << "no /proc/self/mem";
  EXPECT_FALSE(file.Failed);
  EXPECT_TRUE(AtEndOfText(file));
  EXPECT_TRUE(file.Failed);
  EXPECT_EQ(ReadMessageByte(file), 26);
  std::string line = "left over";
  ReadMessageLine(file, line);
  EXPECT_EQ(line, "");
  CloseMessageFile(file);
}

// A message file is a whole message: one that ends before the size it had when opened was cut
// while read (its origin line may have been in what was lost), which is a read error. What
// was read before the cut stands, and a file that grew is read to its new end.
TEST(MessageReader, AFileCutWhileReadIsFlaggedAtItsEnd) {
  std::string text;
  while (text.size() < 20000) text += "abcdefghijklmnopqrstuvwxyz";
  const struct {
    const char* What;
    std::size_t LengthWhenRead;  // text.size() + 1: grown by one byte
    bool Failed;
  } cases[] = {
      {"cut in the buffer's second fill", 10000, true},
      {"cut where the first fill ends", 8192, true},
      {"emptied", 0, true},
      {"whole", text.size(), false},
      {"grown", text.size() + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TempDir dir;
    testing::WriteFileBytes(dir.Path("1.MSG"), text);
    MessageFile file;
    ASSERT_TRUE(OpenMessageFile(file, Expanded(dir.Path("1.MSG"))));
    if (c.LengthWhenRead > text.size()) {
      testing::WriteFileBytes(dir.Path("1.MSG"), text + "x");
    } else {
      ASSERT_EQ(::truncate(dir.Path("1.MSG").c_str(), static_cast<off_t>(c.LengthWhenRead)), 0);
    }
    std::string read;
    while (!AtEndOfText(file)) read += static_cast<char>(ReadMessageByte(file));
    EXPECT_EQ(file.Failed, c.Failed);
    EXPECT_EQ(read.size(), c.LengthWhenRead);
    EXPECT_TRUE(read == (text + "x").substr(0, c.LengthWhenRead));
    CloseMessageFile(file);
  }
}

TEST(MessageReader, ReopeningStartsAfresh) {
  TempDir dir;
  testing::WriteFileBytes(dir.Path("1.MSG"), "first\r");
  testing::WriteFileBytes(dir.Path("2.MSG"), "second\r");
  MessageFile file;
  std::string line;
  ASSERT_TRUE(OpenMessageFile(file, Expanded(dir.Path("1.MSG"))));
  EXPECT_EQ(ReadMessageByte(file), 'f');
  ASSERT_TRUE(OpenMessageFile(file, Expanded(dir.Path("2.MSG"))));
  ReadMessageLine(file, line);
  EXPECT_EQ(line, "second");
  CloseMessageFile(file);
}

}  // namespace
}  // namespace zantu
