// Character sets: their names, what a message's kludges say about its set, and decoding into
// UTF-8. Pure functions; the single-byte sets' characters come from the C library's iconv
// (LoadCharsetTables in platform/system), nothing here asks the operating system or its
// locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zantu {

// The sets zantu reads. Every one of them shows the bytes 32 to 126 as ASCII does, so the
// origin markers and the addresses read the same in all of them.
enum class Charset : std::uint8_t {
  Cp437,
  Cp850,
  Cp852,
  Cp866,
  Cp1250,
  Cp1251,
  Cp1252,
  Latin1,  // ISO 8859-1
  Latin2,  // ISO 8859-2
  Latin5,  // ISO 8859-9
  Latin9,  // ISO 8859-15
  Koi8R,
  Utf8,
  Ascii,
};
// The sets before Utf8 take one byte for each character.
constexpr std::size_t SingleByteCharsetCount = std::size_t(Charset::Utf8);
constexpr std::size_t CharsetCount = std::size_t(Charset::Ascii) + 1;

// The set a name stands for, without regard to the case of a to z: an FTS-5003 identifier
// (CP437, CP850, CP852, CP866, CP1250, CP1251, CP1252, LATIN-1, LATIN-2, LATIN-5, LATIN-9,
// UTF-8, ASCII), KOI8-R, or a bare code page number (866 for CP866). False for any other name,
// the empty one included.
bool CharsetNamed(std::string_view name, Charset& charset);
// The set's identifier as listed above ("CP866", "LATIN-1", "KOI8-R").
std::string_view CharsetName(Charset charset);

// What a message's kludges say about its set, gathered one kludge at a time. Only the first
// CHRS (or CHARSET) and the first CODEPAGE kludge count.
struct CharsetKludges {
  bool Named = false;       // a CHRS or CHARSET kludge was seen
  bool NamedKnown = false;  // and zantu knows its identifier (Set)
  bool NamedIbmpc = false;  // its identifier was IBMPC
  bool CodePageSeen = false;
  bool CodePageKnown = false;  // the CODEPAGE kludge named a set zantu knows (CodePage)
  Charset Set = Charset::Cp437;
  Charset CodePage = Charset::Cp437;
};

// Notes one kludge: its text without the ^A that opens it ("CHRS: CP866 2", "CODEPAGE: 866").
// Kludges of other kinds change nothing.
void NoteCharsetKludge(CharsetKludges& kludges, std::string_view kludge);
// The message's set: the identifier of its CHRS kludge (+7_FIDO is CP866; the level number is
// ignored); for IBMPC, or when there is no CHRS kludge, the code page of a CODEPAGE kludge;
// otherwise (no kludge, IBMPC alone, an identifier or code page zantu does not know) fallback.
Charset CharsetOfKludges(const CharsetKludges& kludges, Charset fallback);
// The same in one call over all of a message's kludge texts, each without its ^A.
Charset MessageCharset(std::span<const std::string_view> kludges, Charset fallback);
Charset MessageCharset(std::span<const std::string> kludges, Charset fallback);

// Whether every byte is below 128: such bytes read alike in every set.
bool IsAscii(std::string_view bytes);

// Appends the UTF-8 form of bytes read in charset to out, at most maxCharacters characters of
// it; returns the number of characters appended. A byte that the set does not define (and in
// UTF-8 each maximal ill-formed subsequence: a stray continuation byte, a cut or overlong
// sequence, a surrogate, a value past U+10FFFF) becomes U+FFFD; nothing is ever dropped. Bytes
// 0 to 127 stay themselves in every set (ASCII: 128 to 255 are not defined).
std::size_t DecodeText(std::string_view bytes, Charset charset, std::string& out,
                       std::size_t maxCharacters = SIZE_MAX);

// The set's name for the C library's iconv ("CP866", "ISO-8859-1", "KOI8-R").
std::string_view IconvNameOf(Charset charset);
// Sets the characters of bytes 128 to 255 of a single-byte set.
void SetHighHalf(Charset charset, std::span<const char32_t, 128> characters);

}  // namespace zantu
