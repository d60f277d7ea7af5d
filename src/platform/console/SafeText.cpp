#include "platform/console/SafeText.h"

#include <cstdint>
#include <cstring>

#include "platform/console/ScreenModel.h"

namespace zantu {

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";

// U+0080 to U+009F are C2 80 to C2 9F; C2 is never a continuation byte, so this cannot split
// another character.
bool IsC1Control(std::string_view text, std::size_t at, OutputText form) {
  return form == OutputText::Utf8 && static_cast<unsigned char>(text[at]) == 0xC2 &&
         at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

}  // namespace

bool IsControlByte(unsigned char byte) { return byte < 32 || byte == 127; }

bool HoldsControls(std::string_view text, OutputText form) {
  // A first look eight bytes at a time: most texts hold neither a control nor the lead byte
  // of a C1 control. Each test finds whether some byte of the word is below a value or equal to
  // one, exactly.
  constexpr std::uint64_t Ones = 0x0101010101010101;
  constexpr std::uint64_t Highs = 0x8080808080808080;
  auto below = [](std::uint64_t word, std::uint64_t value) {
    return ((word - Ones * value) & ~word & Highs) != 0;
  };
  auto holds = [&](std::uint64_t word, std::uint64_t value) {
    return below(word ^ (Ones * value), 1);
  };
  bool suspect = false;
  std::size_t at = 0;
  for (; at + 8 <= text.size() && !suspect; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    suspect =
        below(word, 32) || holds(word, 127) || (form == OutputText::Utf8 && holds(word, 0xC2));
  }
  for (; at < text.size() && !suspect; ++at) {
    auto value = static_cast<unsigned char>(text[at]);
    suspect = value < 32 || value == 127 || (form == OutputText::Utf8 && value == 0xC2);
  }
  if (!suspect) return false;
  for (std::size_t place = 0; place < text.size(); ++place) {
    if (IsControlByte(static_cast<unsigned char>(text[place])) || IsC1Control(text, place, form)) {
      return true;
    }
  }
  return false;
}

void AppendSafeText(std::string& out, std::string_view text, OutputText form) {
  if (!HoldsControls(text, form)) {
    out.append(text);
    return;
  }
  std::size_t clean = 0;  // start of the bytes not yet appended
  for (std::size_t at = 0; at < text.size(); ++at) {
    auto byte = static_cast<unsigned char>(text[at]);
    bool c1 = IsC1Control(text, at, form);
    if (!c1 && !IsControlByte(byte)) continue;
    out.append(text, clean, at - clean);
    if (c1) {
      out += Replacement;
      ++at;
    } else if (form == OutputText::Utf8) {
      out += Codepage437Glyph(byte);
    } else if (byte == 0) {
      // The NUL that ends a message's text often ends its origin too: a blank, as the screen
      // shows it, keeps such reports as they read before.
      out += ' ';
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
