#include "text/Charset.h"

#include <array>
#include <cstring>
#include <iterator>

#include "text/Characters.h"
#include "text/Text.h"

namespace zantu {

namespace {

// The upper halves (bytes 128 to 255) of the single-byte sets, as LoadCharsetTables (the
// platform's, through iconv) sets them; U+FFFD until then and where a set defines no character.
// The lower halves are ASCII in all.
// Each character is kept in UTF-8 as well, so that decoding copies its bytes.
struct EncodedCharacter {
  char Bytes[4];
  std::uint8_t Length;
};
struct HighHalves {
  // Both arrays are indexed by set and by byte minus 128 and must agree, so entries are changed
  // through Set.
  char32_t Characters[SingleByteCharsetCount][128];
  EncodedCharacter Encoded[SingleByteCharsetCount][128];
  HighHalves() {
    for (std::size_t set = 0; set < SingleByteCharsetCount; ++set) {
      for (std::size_t at = 0; at < 128; ++at) Set(set, at, ReplacementCharacter);
    }
  }
  void Set(std::size_t set, std::size_t at, char32_t character) {
    Characters[set][at] = character;
    std::string utf8;
    AppendUtf8(utf8, character);
    EncodedCharacter& encoded = Encoded[set][at];
    // A scalar value takes one to four bytes, so nothing is cut here: U+0410 becomes D0 90 with
    // Length 2.
    utf8.copy(encoded.Bytes, sizeof encoded.Bytes);
    encoded.Length = static_cast<std::uint8_t>(utf8.size());
  }
};

HighHalves& Tables() {
  static HighHalves tables;
  return tables;
}

struct NamedSet {
  std::string_view Name;
  Charset Set;
};

// PackedNames is built from this list and shares its indexes. A name must fit in seven bytes, the
// length of LATIN-1, or its eighth would run into the length byte of PackedName.
constexpr NamedSet Names[] = {
    {"CP437", Charset::Cp437},    {"CP850", Charset::Cp850},    {"CP852", Charset::Cp852},
    {"CP866", Charset::Cp866},    {"CP1250", Charset::Cp1250},  {"CP1251", Charset::Cp1251},
    {"CP1252", Charset::Cp1252},  {"LATIN-1", Charset::Latin1}, {"LATIN-2", Charset::Latin2},
    {"LATIN-5", Charset::Latin5}, {"LATIN-9", Charset::Latin9}, {"KOI8-R", Charset::Koi8R},
    {"UTF-8", Charset::Utf8},     {"ASCII", Charset::Ascii},
};

bool EqualInCapitals(std::string_view text, std::string_view capitals) {
  if (text.size() != capitals.size()) return false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (UpperCasedByte(text[at]) != capitals[at]) return false;
  }
  return true;
}

bool StartsInCapitals(std::string_view text, std::string_view capitals) {
  return text.size() >= capitals.size() &&
         EqualInCapitals(text.substr(0, capitals.size()), capitals);
}

// Without the cast a byte from 128 up would be negative where char is signed, and would count as a
// blank.
bool IsBlank(char byte) { return static_cast<unsigned char>(byte) <= 32; }

// The first word after "KEYWORD:", blanks before it passed over; empty when the kludge is not
// of that kind.
bool KludgeValue(std::string_view kludge, std::string_view keyword, std::string_view& value) {
  if (!StartsInCapitals(kludge, keyword)) return false;
  kludge.remove_prefix(keyword.size());
  while (!kludge.empty() && (kludge.front() == ' ' || kludge.front() == '\t'))
    kludge.remove_prefix(1);
  // The keyword was matched only as a prefix: a longer word such as CHRSX stops here, while "CHRS
  // : CP866" passes.
  if (kludge.empty() || kludge.front() != ':') return false;
  kludge.remove_prefix(1);
  while (!kludge.empty() && IsBlank(kludge.front())) kludge.remove_prefix(1);
  std::size_t end = 0;
  while (end < kludge.size() && !IsBlank(kludge[end])) ++end;
  // May be empty, as for "CHRS:" with nothing behind it, and the result is still true. The view
  // points into the caller's kludge.
  value = kludge.substr(0, end);
  return true;
}

}  // namespace

namespace {

// A name of at most seven bytes as one number, a to z in capitals, its length in the top byte:
// a kludge names a set on nearly every message, and the names compare as numbers.
constexpr std::size_t PackedLength = 7;
// REQUIRES at most seven bytes. "ASCII" packs to 0x0500004949435341: the first letter lowest, the
// length 5 on top, which keeps names of different lengths apart.
constexpr std::uint64_t PackedName(std::string_view name) {
  std::uint64_t packed = std::uint64_t(name.size()) << 56;
  for (std::size_t at = 0; at < name.size(); ++at) {
    packed |= std::uint64_t(UpperCasedByte(static_cast<unsigned char>(name[at]))) << (8 * at);
  }
  return packed;
}

constexpr auto PackedNames = [] {
  std::array<std::uint64_t, std::size(Names)> packed{};
  for (std::size_t at = 0; at < packed.size(); ++at) packed[at] = PackedName(Names[at].Name);
  return packed;
}();

bool PackedCharsetNamed(std::uint64_t packed, Charset& charset) {
  for (std::size_t at = 0; at < PackedNames.size(); ++at) {
    if (PackedNames[at] == packed) {
      charset = Names[at].Set;
      return true;
    }
  }
  return false;
}

}  // namespace

bool CharsetNamed(std::string_view name, Charset& charset) {
  if (name.empty() || name.size() > PackedLength) return false;
  if (PackedCharsetNamed(PackedName(name), charset)) return true;
  // A bare code page number stands for CPnnn.
  if (name.size() > 4) return false;
  for (char digit : name) {
    if (digit < '0' || digit > '9') return false;
  }
  // Room for CP and four digits, without a NUL: 1251 becomes CP1251. A number is looked up as
  // written, so 0866 finds nothing.
  char codePage[6] = {'C', 'P'};
  name.copy(codePage + 2, name.size());
  return PackedCharsetNamed(PackedName(std::string_view(codePage, 2 + name.size())), charset);
}

std::string_view CharsetName(Charset charset) {
  for (const NamedSet& named : Names) {
    if (named.Set == charset) return named.Name;
  }
  return "";
}

void NoteCharsetKludge(CharsetKludges& kludges, std::string_view kludge) {
  // Most kludges (MSGID, TZUTC, TID, PID ...) are none of these.
  if (kludge.empty() || UpperCasedByte(kludge.front()) != 'C') return;
  std::string_view value;
  if (KludgeValue(kludge, "CHRS", value) || KludgeValue(kludge, "CHARSET", value)) {
    if (kludges.Named) return;
    kludges.Named = true;
    // NamedKnown stays false for IBMPC, which is what lets CharsetOfKludges go on to the CODEPAGE
    // kludge.
    if (EqualInCapitals(value, "IBMPC")) {
      kludges.NamedIbmpc = true;
    } else if (EqualInCapitals(value, "+7_FIDO")) {
      kludges.NamedKnown = true;
      kludges.Set = Charset::Cp866;
    } else {
      kludges.NamedKnown = CharsetNamed(value, kludges.Set);
    }
    return;
  }
  if (KludgeValue(kludge, "CODEPAGE", value)) {
    if (kludges.CodePageSeen) return;
    kludges.CodePageSeen = true;
    kludges.CodePageKnown = CharsetNamed(value, kludges.CodePage);
  }
}

Charset CharsetOfKludges(const CharsetKludges& kludges, Charset fallback) {
  if (kludges.NamedKnown) return kludges.Set;
  // IBMPC with CODEPAGE 866 gives CP866; an unknown name with the same CODEPAGE gives fallback,
  // because the message did name a set and the code page does not override it.
  bool codePageApplies = !kludges.Named || kludges.NamedIbmpc;
  if (codePageApplies && kludges.CodePageKnown) return kludges.CodePage;
  return fallback;
}

bool IsAscii(std::string_view bytes) {
  std::uint64_t seen = 0;
  auto word = [&bytes](std::size_t at) {
    std::uint64_t value;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
  };
  if (bytes.size() < 8) {
    for (char byte : bytes) seen |= static_cast<unsigned char>(byte);
  } else {
    // The last word may read bytes of the one before again.
    for (std::size_t at = 0; at + 8 < bytes.size(); at += 8) seen |= word(at);
    // For 20 bytes the loop reads at 0 and 8, and this reads at 12; for exactly 8 the loop does
    // not run. It needs at least 8 bytes, hence the branch above.
    seen |= word(bytes.size() - 8);
  }
  return (seen & 0x8080808080808080ull) == 0;
}

Charset MessageCharset(std::span<const std::string_view> kludges, Charset fallback) {
  CharsetKludges seen;
  for (std::string_view kludge : kludges) NoteCharsetKludge(seen, kludge);
  return CharsetOfKludges(seen, fallback);
}

Charset MessageCharset(std::span<const std::string> kludges, Charset fallback) {
  CharsetKludges seen;
  for (const std::string& kludge : kludges) NoteCharsetKludge(seen, kludge);
  return CharsetOfKludges(seen, fallback);
}

std::string_view IconvNameOf(Charset charset) {
  switch (charset) {
    case Charset::Cp437:
      return "CP437";
    case Charset::Cp850:
      return "CP850";
    case Charset::Cp852:
      return "CP852";
    case Charset::Cp866:
      return "CP866";
    case Charset::Cp1250:
      return "CP1250";
    case Charset::Cp1251:
      return "CP1251";
    case Charset::Cp1252:
      return "CP1252";
    case Charset::Latin1:
      return "ISO-8859-1";
    case Charset::Latin2:
      return "ISO-8859-2";
    case Charset::Latin5:
      return "ISO-8859-9";
    case Charset::Latin9:
      return "ISO-8859-15";
    case Charset::Koi8R:
      return "KOI8-R";
    case Charset::Utf8:
      return "UTF-8";
    case Charset::Ascii:
      return "ASCII";
  }
  return "";
}

void SetHighHalf(Charset charset, std::span<const char32_t, 128> characters) {
  if (std::size_t(charset) >= SingleByteCharsetCount) return;
  for (std::size_t at = 0; at < 128; ++at) Tables().Set(std::size_t(charset), at, characters[at]);
}

std::size_t DecodeText(std::string_view bytes, Charset charset, std::string& out,
                       std::size_t maxCharacters) {
  std::size_t characters = 0;
  std::size_t at = 0;
  if (charset == Charset::Utf8) {
    while (at < bytes.size() && characters < maxCharacters) {
      // Runs of ASCII are most of an origin.
      if (static_cast<unsigned char>(bytes[at]) < 128) {
        out += bytes[at++];
      } else {
        // Length is at least one even for an ill-formed sequence, so the loop moves on; such a
        // sequence counts as one character towards maxCharacters.
        Utf8Character character = NextUtf8Character(bytes, at);
        if (character.Valid) {
          out.append(bytes.substr(at, character.Length));
        } else {
          AppendUtf8(out, ReplacementCharacter);
        }
        at += character.Length;
      }
      ++characters;
    }
    return characters;
  }
  // One character for each byte, of at most four bytes (the sets' are all below U+10000, but
  // the room is cheap); the room not taken is given back.
  std::size_t count = bytes.size() < maxCharacters ? bytes.size() : maxCharacters;
  // The write pointer is taken after resize, which may move the text. Three bytes decoded behind
  // two already in out make it 14 long until the last resize.
  std::size_t start = out.size();
  out.resize(start + count * 4);
  char* into = out.data() + start;
  const EncodedCharacter* encoded = std::size_t(charset) < SingleByteCharsetCount
                                        ? Tables().Encoded[std::size_t(charset)]
                                        : nullptr;
  for (; at < count; ++at) {
    auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 128) {
      *into++ = static_cast<char>(byte);
    } else if (encoded != nullptr) {
      // Writes four bytes whatever the length. Each earlier character took at most four, so this
      // stays within the room, and the next character overwrites the surplus.
      std::memcpy(into, encoded[byte - 128].Bytes, 4);
      into += encoded[byte - 128].Length;
    } else {  // ASCII defines nothing above 127: U+FFFD
      std::memcpy(into, "\xEF\xBF\xBD", 3);
      into += 3;
    }
  }
  out.resize(static_cast<std::size_t>(into - out.data()));
  return count;
}

}  // namespace zantu
