// Texts of single bytes with a capacity, and the number fields of the report.
//
// Positions are counted from 1. Storing a value longer than a text's capacity keeps its
// first bytes up to the capacity, silently: several behaviours of the program rest on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zantu {

constexpr std::size_t MaxTextCapacity = 255;

// A text held in place, with room for Capacity bytes (at most 255).
template <std::size_t Capacity>
struct Text {
  static_assert(Capacity >= 1 && Capacity <= MaxTextCapacity);

  std::uint8_t Length = 0;
  char Bytes[Capacity] = {};

  std::string_view View() const { return std::string_view(Bytes, Length); }
  // Cuts the value to the capacity.
  void Store(std::string_view value) {
    Length = static_cast<std::uint8_t>(value.size() < Capacity ? value.size() : Capacity);
    for (std::size_t i = 0; i < Length; ++i) Bytes[i] = value[i];
  }
};

// Cuts value to capacity bytes and stores it in target.
void StoreText(std::string& target, std::string_view value, std::size_t capacity);

// Byte-wise comparison as unsigned values; a text that begins the other is the smaller.
// Negative, zero or positive.
int CompareTexts(std::string_view left, std::string_view right);

// Position (from 1) of the first occurrence of pattern in text, or 0. An empty pattern is
// never found.
std::size_t FindText(std::string_view pattern, std::string_view text);

// Count bytes from position. A position below 1 counts as 1, a position beyond the end gives
// the empty text, and the count is cut to what is there.
std::string CopyText(std::string_view text, long position, long count);

// Removes count bytes from position. Nothing happens when count or position is below 1 or
// the position lies beyond the end; a range past the end stops at the end.
void DeleteText(std::string& text, long position, long count);

// Inserts source into target at position: below 1 inserts at 1, beyond the end appends.
// The result is cut to capacity.
void InsertText(std::string_view source, std::string& target, long position,
                std::size_t capacity = MaxTextCapacity);

// Copy with a-z turned to capitals; every other byte unchanged.
std::string UpperCased(std::string_view text);
inline unsigned char UpperCasedByte(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 32) : byte;
}

// Decimal integer, "-" only when negative, right-aligned in width with blanks. A field
// narrower than the number adds nothing and cuts nothing.
std::string IntegerField(long long value, int width = 0);
// IntegerField appended to out.
void AppendIntegerField(std::string& out, long long value, int width = 0);

// Fixed notation with exactly `decimals` decimals, rounded half up on the exact decimal
// expansion of the value (0.125 gives 0.13), at least one digit before the point, right-aligned
// in width as IntegerField.
std::string RealField(double value, int width, int decimals);
// RealField appended to out.
void AppendRealField(std::string& out, double value, int width, int decimals);

}  // namespace zantu
