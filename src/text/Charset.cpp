#include "text/Charset.h"

#include "text/Characters.h"
#include "text/Text.h"

namespace zantu {

namespace {

// The upper halves (bytes 128 to 255) of the single-byte sets, as LoadCharsetTables (the
// platform's, through iconv) sets them; U+FFFD until then and where a set defines no character.
// The lower halves are ASCII in all.
struct HighHalves {
  char32_t Characters[SingleByteCharsetCount][128];
  HighHalves() {
    for (auto& half : Characters) {
      for (char32_t& character : half) character = ReplacementCharacter;
    }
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

bool IsBlank(char byte) { return static_cast<unsigned char>(byte) <= 32; }

// The first word after "KEYWORD:", blanks before it passed over; empty when the kludge is not
// of that kind.
bool KludgeValue(std::string_view kludge, std::string_view keyword, std::string_view& value) {
  if (!StartsInCapitals(kludge, keyword)) return false;
  kludge.remove_prefix(keyword.size());
  while (!kludge.empty() && (kludge.front() == ' ' || kludge.front() == '\t'))
    kludge.remove_prefix(1);
  if (kludge.empty() || kludge.front() != ':') return false;
  kludge.remove_prefix(1);
  while (!kludge.empty() && IsBlank(kludge.front())) kludge.remove_prefix(1);
  std::size_t end = 0;
  while (end < kludge.size() && !IsBlank(kludge[end])) ++end;
  value = kludge.substr(0, end);
  return true;
}

}  // namespace

bool CharsetNamed(std::string_view name, Charset& charset) {
  for (const NamedSet& named : Names) {
    if (EqualInCapitals(name, named.Name)) {
      charset = named.Set;
      return true;
    }
  }
  // A bare code page number stands for CPnnn.
  if (name.empty() || name.size() > 4) return false;
  for (char digit : name) {
    if (digit < '0' || digit > '9') return false;
  }
  // Kludges name the code page on most messages: no allocation for it.
  char codePage[6] = {'C', 'P'};
  name.copy(codePage + 2, name.size());
  std::string_view asName(codePage, 2 + name.size());
  for (const NamedSet& named : Names) {
    if (asName == named.Name) {
      charset = named.Set;
      return true;
    }
  }
  return false;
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
  bool codePageApplies = !kludges.Named || kludges.NamedIbmpc;
  if (codePageApplies && kludges.CodePageKnown) return kludges.CodePage;
  return fallback;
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
  for (std::size_t at = 0; at < 128; ++at) {
    Tables().Characters[std::size_t(charset)][at] = characters[at];
  }
}

char32_t CharacterOfByte(Charset charset, unsigned char byte) {
  if (byte < 128) return byte;
  if (std::size_t(charset) >= SingleByteCharsetCount) return ReplacementCharacter;
  return Tables().Characters[std::size_t(charset)][byte - 128];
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
  for (; at < bytes.size() && characters < maxCharacters; ++at, ++characters) {
    auto byte = static_cast<unsigned char>(bytes[at]);
    if (byte < 128) {
      out += static_cast<char>(byte);
    } else {
      AppendUtf8(out, CharacterOfByte(charset, byte));
    }
  }
  return characters;
}

}  // namespace zantu
