// The sample bases in examples/ are exactly what the tables make; the Squish builder frames a
// data file as a tosser does.
//
// To remake the sample files after changing the tables:
//   ZANTU_WRITE_SAMPLES=1 build/tests/scan_tests --gtest_filter='SampleBase.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "fixtures/Fixtures.h"
#include "fixtures/SampleBase.h"
#include "support/TestSupport.h"

namespace zantu::testing {
namespace {

// Builds the value from four bytes with the lowest first, whatever the byte order of the host:
// bytes 00 01 00 00 give 256. The cast keeps a byte of 0x80 or more from being sign-extended over
// the higher bits, and at() throws when the offset runs past the end of the data.
std::uint32_t LongAt(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int k = 3; k >= 0; --k) {
    value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + std::size_t(k)));
  }
  return value;
}

TEST(SampleBase, FilesInExamplesMatchTheTables) {
  const std::string examples = SourceDirectory() + "/examples/";
  // Only the variable's presence counts, so even ZANTU_WRITE_SAMPLES=0 rewrites the samples.
  const bool write = std::getenv("ZANTU_WRITE_SAMPLES") != nullptr;
  std::set<std::string> made;
  for (const SampleFile& file : SampleFiles()) {
    made.insert(file.Name);
    if (write) {
      MakeDirectory(std::filesystem::path(examples + file.Name).parent_path());
      WriteFileBytes(examples + file.Name, file.Bytes);
    }
    ASSERT_TRUE(FileExists(examples + file.Name))
        << file.Name << " (ZANTU_WRITE_SAMPLES=1 makes it)";
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files' raw bytes.
    EXPECT_TRUE(ReadFileBytes(examples + file.Name) == file.Bytes)
        << file.Name << " differs from its table (ZANTU_WRITE_SAMPLES=1 remakes it)";
  }
  // The reverse check: a file on disk that no table makes fails too. Write mode deletes nothing,
  // so a sample dropped or renamed in the tables must be removed by hand.
  for (const char* area : {"fido", "squish", "jam"}) {
    for (const auto& entry : std::filesystem::directory_iterator(examples + area)) {
      // The inner parentheses make a std::string first; area + '/' alone would be pointer
      // arithmetic.
      EXPECT_TRUE(made.count(area + ('/' + entry.path().filename().string())))
          << "stray sample file " << entry.path();
    }
  }
}

TEST(SampleBase, HoldsTheMixTheDemoShows) {
  std::vector<FidoMessage> fido = SampleFidoArea();
  EXPECT_GE(fido.size(), 30u);
  int withoutOrigin = 0, eightBit = 0, longOrigin = 0, hashMarker = 0;
  for (const FidoMessage& message : fido) {
    std::size_t at = message.Body.find("* Origin: ");
    if (at == std::string::npos) at = message.Body.find("# Origin: ");
    if (at == std::string::npos) {
      ++withoutOrigin;
      continue;
    }
    // When no '\r' follows, find returns npos and substr clamps the length to the end of the body.
    std::string line = message.Body.substr(at, message.Body.find('\r', at) - at);
    if (line[0] == '#') ++hashMarker;
    if (line.size() > 79) ++longOrigin;
    // The unsigned type matters: a signed char never reaches 128. The break counts a line once,
    // however many such bytes it has.
    for (unsigned char byte : line) {
      if (byte >= 128) {
        ++eightBit;
        break;
      }
    }
  }
  EXPECT_GE(withoutOrigin, 1);
  EXPECT_GE(eightBit, 2);
  EXPECT_GE(longOrigin, 1);
  EXPECT_GE(hashMarker, 1);
}

TEST(SquishBuilder, FramesChainsAndHeaders) {
  std::vector<SquishMessage> messages(4);
  for (int k = 0; k < 4; ++k) {
    messages[k].Control = SquishControl({2, 5020, std::uint16_t(k + 1), 0});
    messages[k].Body = SquishEchomailText({"Text " + std::to_string(k)},
                                          "* Origin: Node " + std::to_string(k), {});
  }
  // Messages 1 to 3 each vary one thing, and message 0 keeps the defaults. The deleted one leaves
  // three live messages and one free frame.
  messages[1].Deleted = true;
  messages[2].Slack = 100;
  messages[3].ControlNul = false;
  const std::string bytes = SquishDataBytes(messages, "ECHO");

  EXPECT_EQ(LongAt(bytes, 0) & 0xFFFF, 256u);  // header length
  EXPECT_EQ(LongAt(bytes, 4), 3u);             // live messages
  // The explicit length 5 takes the terminating NUL into the comparison.
  EXPECT_EQ(bytes.substr(24, 5), std::string("ECHO\0", 5));
  const std::uint32_t firstFrame = LongAt(bytes, 104), lastFrame = LongAt(bytes, 108);
  const std::uint32_t freeFrame = LongAt(bytes, 112);
  EXPECT_EQ(firstFrame, 256u);
  EXPECT_EQ(LongAt(bytes, 120), bytes.size());  // end of the file
  // The size is the upper 16 bits of this long, so the shift drops the field before it.
  EXPECT_EQ(LongAt(bytes, 128) >> 16, 28u);     // frame header size
  EXPECT_EQ(LongAt(bytes, freeFrame), 0xAFAE4453u);
  EXPECT_EQ(LongAt(bytes, freeFrame + 24) & 0xFFFF, 1u);  // a free frame
  EXPECT_EQ(LongAt(bytes, lastFrame + 4), 0u);            // end of the chain

  // Walking the chain finds the live texts, in order, behind their control information.
  EXPECT_EQ(SquishMessageTexts(bytes),
            (std::vector<std::string>{messages[0].Body, messages[2].Body, messages[3].Body}));
  // The deleted message's bytes are still in the file.
  EXPECT_NE(bytes.find("* Origin: Node 1\r"), std::string::npos);
}

TEST(SquishBuilder, WalkerReadsARealBase) {
  const std::string path = CorpusPath("squish-ru.linux.chainik/ru.linux.chainik.sqd");
  ZANTU_SKIP_WITHOUT_CORPUS(path);
  std::vector<std::string> texts = SquishMessageTexts(ReadFileBytes(path));
  // An assertion, because texts[0] and back() below need a non-empty list.
  ASSERT_EQ(texts.size(), 1834u);
  EXPECT_EQ(texts[0].substr(0, 11), "Hi, Kostya!");
  EXPECT_EQ(texts.back().back(), '\r');
}

}  // namespace
}  // namespace zantu::testing
