#include "platform/system/CharacterTables.h"

#include <iconv.h>

#include <array>
#include <cstddef>
#include <string>

#include "text/Characters.h"
#include "text/Charset.h"

namespace zantu {

namespace {

// What iconv makes of one byte: its one character, or U+FFFD.
char32_t ConvertedByte(iconv_t converter, unsigned char byte) {
  char in = static_cast<char>(byte);
  char* inAt = &in;
  std::size_t inLeft = 1;
  unsigned char out[16];
  char* outAt = reinterpret_cast<char*>(out);
  std::size_t outLeft = sizeof out;
  iconv(converter, nullptr, nullptr, nullptr, nullptr);  // a fresh state for every byte
  if (iconv(converter, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1) ||
      inLeft != 0 || sizeof out - outLeft != 4) {
    return ReplacementCharacter;
  }
  return char32_t(out[0]) | char32_t(out[1]) << 8 | char32_t(out[2]) << 16 | char32_t(out[3]) << 24;
}

}  // namespace

bool LoadCharsetTable(Charset charset) {
  // One state for each set: not tried, loaded, or not known to iconv.
  enum class Loaded : unsigned char { NotYet, Yes, Unknown };
  static Loaded loaded[SingleByteCharsetCount] = {};
  if (std::size_t(charset) >= SingleByteCharsetCount) return true;  // UTF-8 and ASCII need none
  Loaded& state = loaded[std::size_t(charset)];
  if (state == Loaded::NotYet) {
    std::string name(IconvNameOf(charset));
    iconv_t converter = iconv_open("UTF-32LE", name.c_str());
    state = Loaded::Unknown;
    if (converter != reinterpret_cast<iconv_t>(-1)) {
      std::array<char32_t, 128> high;
      for (std::size_t at = 0; at < high.size(); ++at) {
        high[at] = ConvertedByte(converter, static_cast<unsigned char>(128 + at));
      }
      iconv_close(converter);
      SetHighHalf(charset, high);
      state = Loaded::Yes;
    }
  }
  return state == Loaded::Yes;
}

std::string_view LoadCharsetTables() {
  std::string_view unknown;
  for (std::size_t set = 0; set < SingleByteCharsetCount; ++set) {
    auto charset = static_cast<Charset>(set);
    if (!LoadCharsetTable(charset)) unknown = IconvNameOf(charset);
  }
  return unknown;
}

}  // namespace zantu
