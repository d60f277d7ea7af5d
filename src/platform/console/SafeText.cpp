#include "platform/console/SafeText.h"

#include "platform/console/ScreenModel.h"

namespace zantu {

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

}  // namespace

bool IsControlByte(unsigned char byte) { return byte < 32 || byte == 127; }

void AppendSafeText(std::string& out, std::string_view text, OutputText form) {
  std::size_t clean = 0;  // start of the bytes not yet appended
  for (std::size_t at = 0; at < text.size(); ++at) {
    auto byte = static_cast<unsigned char>(text[at]);
    // U+0080 to U+009F are C2 80 to C2 9F; C2 is never a continuation byte, so this cannot
    // split another character.
    bool c1 = form == OutputText::Utf8 && byte == 0xC2 && at + 1 < text.size() &&
              static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
              static_cast<unsigned char>(text[at + 1]) <= 0x9F;
    if (!c1 && !IsControlByte(byte)) continue;
    out.append(text, clean, at - clean);
    if (c1) {
      out += Replacement;
      ++at;
    } else if (form == OutputText::Utf8) {
      out += Codepage437Glyph(byte);
    } else {
      out += '?';
    }
    clean = at + 1;
  }
  out.append(text, clean);
}

std::string SafeText(std::string_view text, OutputText form) {
  std::string out;
  AppendSafeText(out, text, form);
  return out;
}

}  // namespace zantu
