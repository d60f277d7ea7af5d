/*
 * Decodes and encodes UTF-8 and measures text in bytes, characters or terminal columns. Under
 * TextMeasure::Bytes each measure is a plain byte count. Otherwise characters are counted by
 * skipping continuation bytes, while columns need each character decoded by NextUtf8Character and
 * its code looked up in the width tables by CharacterColumns. Malformed input does not stop a
 * pass, because the decoder then returns a replacement character with a length of at least 1.
 */
#include "text/Characters.h"

namespace zantu {

namespace {

// First and Last both belong to the range. Tables of these must be ascending and free of overlaps,
// since InRanges searches them by halving.
struct CodeRange {
  char32_t First;
  char32_t Last;
};

// Combining marks and the other characters a terminal draws in no column of their own: the
// blocks of combining marks, the vowel signs of the scripts met in FidoNet, zero-width
// blanks and joiners, variation selectors.
constexpr CodeRange ZeroWidth[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC},   {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0E31, 0x0E31},
    {0x0E34, 0x0E3A},   {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x2060, 0x2064},   {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
    {0xE0100, 0xE01EF},
};

// East Asian Wide and Fullwidth characters, and the emoji that terminals show two columns wide.
constexpr CodeRange DoubleWidth[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202}, {0x1F210, 0x1F23B},
    {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA},
    {0x1F3CF, 0x1F3D3}, {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E},
    {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC}, {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E},
    {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596}, {0x1F5A4, 0x1F5A4},
    {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC},
    {0x1F7E0, 0x1F7EB}, {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945},
    {0x1F947, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// The candidates are ranges low to high - 1; a code that falls in a gap between two ranges empties
// that span and yields false.
template <std::size_t Count>
bool InRanges(const CodeRange (&ranges)[Count], char32_t code) {
  std::size_t low = 0;
  std::size_t high = Count;
  while (low < high) {
    std::size_t middle = (low + high) / 2;
    if (code < ranges[middle].First) {
      high = middle;
    } else if (code > ranges[middle].Last) {
      low = middle + 1;
    } else {
      return true;
    }
  }
  return false;
}

// True for 0x80 to 0xBF, the bytes whose top two bits are 10.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

// at must lie inside bytes. The returned length counts the bytes consumed, so a caller that
// advances by it reaches the end of the text.
Utf8Character NextUtf8Character(std::string_view bytes, std::size_t at) {
  auto byteAt = [&](std::size_t position) { return static_cast<unsigned char>(bytes[position]); };
  unsigned char lead = byteAt(at);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t length = 0;
  char32_t code = 0;
  // The range the second byte must lie in keeps out overlong forms, surrogates and values
  // past U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // C0 and C1 could only begin overlong forms, so they fall through to the last branch, as do
  // stray continuation bytes and leads above F4.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    // The lowest code is then 0x20 << 6 = 0x800, the first that two bytes cannot hold.
    if (lead == 0xE0) low = 0xA0;
    // Ends the codes of this lead at 0xD7FF, just before the surrogates.
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    // Starts the four-byte codes at 0x10000.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {ReplacementCharacter, 1, false};
  }
  std::size_t taken = 1;
  while (taken < length) {
    if (at + taken >= bytes.size()) return {ReplacementCharacter, taken, false};
    unsigned char next = byteAt(at + taken);
    bool fits = taken == 1 ? next >= low && next <= high : IsContinuation(next);
    // The byte that does not fit is left for the next call: E2 82 41 gives a replacement of length
    // 2, and then the letter A.
    if (!fits) return {ReplacementCharacter, taken, false};
    // Each further byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    code = code << 6 | (next & 0x3F);
    ++taken;
  }
  return {code, length, true};
}

// The code is written unchecked, so callers must keep out surrogates and values past U+10FFFF. As
// an example, 0x416 becomes D0 96.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

int CharacterColumns(char32_t code) {
  // Neither table has a range below 0x300, so the search can be skipped; control characters count
  // as one column too.
  if (code < 0x300) return 1;
  // The letters of the Cyrillic block, most of FidoNet's text beyond ASCII.
  if (code >= 0x400 && code < 0x483) return 1;
  if (InRanges(ZeroWidth, code)) return 0;
  // 0x1100 is where DoubleWidth begins; a range added below it would need this bound lowered.
  if (code >= 0x1100 && InRanges(DoubleWidth, code)) return 2;
  return 1;
}

std::size_t LengthOf(std::string_view text, TextMeasure measure) {
  if (measure == TextMeasure::Bytes) return text.size();
  std::size_t characters = 0;
  // Counts the bytes that begin a character, without validating: a stray continuation byte adds
  // nothing here, though NextUtf8Character makes a character of it.
  for (char byte : text) characters += IsContinuation(static_cast<unsigned char>(byte)) ? 0 : 1;
  return characters;
}

std::size_t PrefixLength(std::string_view text, std::size_t count, TextMeasure measure) {
  // A text has no more characters than bytes, so a count of at least its size takes it whole in
  // either measure.
  if (measure == TextMeasure::Bytes || count >= text.size()) {
    return count < text.size() ? count : text.size();
  }
  std::size_t at = 0;
  for (std::size_t characters = 0; at < text.size(); ++at) {
    // Stops at the first byte of character count + 1, which keeps the continuation bytes of the
    // last one: for D0 96 31 and count 1 the loop breaks at 2.
    if (!IsContinuation(static_cast<unsigned char>(text[at])) && characters++ == count) break;
  }
  return at;
}

std::string_view Prefix(std::string_view text, std::size_t count, TextMeasure measure) {
  return text.substr(0, PrefixLength(text, count, measure));
}

std::size_t ColumnsOf(std::string_view text, TextMeasure measure) {
  if (measure == TextMeasure::Bytes) return text.size();
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    // Most characters of an origin are ASCII.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++columns;
      ++at;
      continue;
    }
    Utf8Character character = NextUtf8Character(text, at);
    // A combining mark adds 0, so a letter followed by CC 81 (U+0301) takes one column in all.
    columns += static_cast<std::size_t>(CharacterColumns(character.Code));
    at += character.Length;
  }
  return columns;
}

}  // namespace zantu
