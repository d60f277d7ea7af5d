// UTF-8 characters: taking them apart, counting them and the columns a terminal gives them.
// Pure; the widths are the program's own small table, never the C library's locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zantu {

constexpr char32_t ReplacementCharacter = 0xFFFD;

// One character read from UTF-8: its value and how many bytes it took. An ill-formed sequence
// reads as U+FFFD over its maximal ill-formed subsequence (at least one byte), Valid false.
struct Utf8Character {
  char32_t Code = 0;
  std::size_t Length = 0;
  bool Valid = false;
};
// The character that begins at bytes[at]; REQUIRES at < bytes.size().
Utf8Character NextUtf8Character(std::string_view bytes, std::size_t at);

// Appends the UTF-8 form of code (a scalar value) to out.
void AppendUtf8(std::string& out, char32_t code);

// The columns a terminal gives a character: 0 for combining marks and other zero-width
// characters, 2 for wide and full-width East Asian characters (and emoji shown as such),
// 1 for every other.
int CharacterColumns(char32_t code);

// How a run measures its texts: in bytes (without /C: every byte is one character of one
// column) or in characters of well-formed UTF-8 (with /C).
enum class TextMeasure : std::uint8_t { Bytes, Characters };

// The number of characters of text.
std::size_t LengthOf(std::string_view text, TextMeasure measure);
// The length in bytes of the first count characters of text (all of it when it is shorter);
// a character is never split.
std::size_t PrefixLength(std::string_view text, std::size_t count, TextMeasure measure);
// The first count characters of text.
std::string_view Prefix(std::string_view text, std::size_t count, TextMeasure measure);
// The columns text takes on a terminal: one per byte, or the sum of its characters' columns.
std::size_t ColumnsOf(std::string_view text, TextMeasure measure);

}  // namespace zantu
