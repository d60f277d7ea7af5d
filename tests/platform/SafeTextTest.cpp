// The safe form of text written where no screen shows it: standard output in a file or a pipe,
// and the report file.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/SafeText.h"
#include "support/TestSupport.h"

namespace zantu {
namespace {

using testing::Escaped;

TEST(SafeText, ControlsAreReplacedAndEveryOtherByteKept) {
  const struct {
    std::string Text;
    OutputText Form;
    std::string Written;
  } cases[] = {
      {"Plain (1:2/3)", OutputText::Bytes, "Plain (1:2/3)"},
      {"Evil\x1b]0;pwned\x07\x1b[2J", OutputText::Bytes, "Evil?]0;pwned??[2J"},
      {std::string("\0\t\n\r\x1f\x7f", 6), OutputText::Bytes, " ?????"},
      // Bytes from 128 up are letters of the message's set: kept, C1 range and all.
      {"\x80\x8e\x9b\xff", OutputText::Bytes, "\x80\x8e\x9b\xff"},
      {"Evil\x1b]0;pwned\x07\x1b[2J", OutputText::Utf8, "Evil←]0;pwned•←[2J"},
      {std::string("\0\t\n\r\x1f\x7f", 6), OutputText::Utf8, " ○◙♪▼⌂"},
      {"\xc2\x9b"
       "2J \xc2\x80\xc2\x9f \xc2\xa0\xd0\x96",
       OutputText::Utf8, "\uFFFD2J \uFFFD\uFFFD \u00a0\u0416"},
      {"cut \xc2", OutputText::Utf8, "cut \xc2"},  // no second byte: not a C1 control
  };
  for (const auto& row : cases) {
    EXPECT_EQ(SafeText(row.Text, row.Form), row.Written) << Escaped(row.Text);
  }
}

// The quick look at eight bytes at a time finds every byte it must, wherever it stands.
TEST(SafeText, EveryByteValueAtEveryPlaceOfALongerText) {
  for (OutputText form : {OutputText::Bytes, OutputText::Utf8}) {
    for (int value = 0; value < 256; ++value) {
      for (std::size_t at = 0; at < 20; ++at) {
        std::string text(20, 'x');
        text[at] = static_cast<char>(value);
        if (at + 1 < text.size()) text[at + 1] = '\x9b';  // makes C2 a C1 control's lead
        bool control = value < 32 || value == 127 ||
                       (form == OutputText::Utf8 && value == 0xC2 && at + 1 < text.size());
        EXPECT_EQ(HoldsControls(text, form), control) << value << " at " << at;
        EXPECT_EQ(SafeText(text, form) != text, control) << value << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace zantu
