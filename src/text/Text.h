// Texts of single bytes with a capacity, the one upper-caser, and the number fields of the
// report.
//
// Storing a value longer than a text's capacity keeps its first bytes up to the capacity,
// silently: several behaviours of the program rest on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace zantu {

constexpr std::size_t MaxTextCapacity = 65535;

// A text held in place, with room for Capacity bytes.
template <std::size_t Capacity>
struct Text {
  static_assert(Capacity >= 1 && Capacity <= MaxTextCapacity);
  using LengthType = std::conditional_t<(Capacity <= 255), std::uint8_t, std::uint16_t>;

  LengthType Length = 0;
  char Bytes[Capacity] = {};

  std::string_view View() const { return std::string_view(Bytes, Length); }
  // Cuts the value to the capacity.
  void Store(std::string_view value) {
    Length = static_cast<LengthType>(value.size() < Capacity ? value.size() : Capacity);
    for (std::size_t i = 0; i < Length; ++i) Bytes[i] = value[i];
  }
};

// The byte with a-z turned to capitals; every other byte unchanged. The one upper-caser of the
// program: options, paths, file names and origins all compare through it.
constexpr unsigned char UpperCasedByte(unsigned char byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 32) : byte;
}
constexpr char UpperCasedByte(char byte) {
  return static_cast<char>(UpperCasedByte(static_cast<unsigned char>(byte)));
}
// Copy with a-z turned to capitals.
std::string UpperCased(std::string_view text);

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
