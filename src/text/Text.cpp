#include "text/Text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zantu {

std::string UpperCased(std::string_view text) {
  std::string result(text);
  for (char& byte : result) byte = UpperCasedByte(byte);
  return result;
}

namespace {

std::string PadLeft(std::string number, int width) {
  if (width > 0 && number.size() < static_cast<std::size_t>(width)) {
    number.insert(0, static_cast<std::size_t>(width) - number.size(), ' ');
  }
  return number;
}

// Keeps the first `keep` digits of a digit string, rounded half up on the rest; a carry out of
// the first digit adds a digit in front.
std::string RoundDigitsHalfUp(std::string digits, std::size_t keep) {
  bool roundUp = digits.size() > keep && digits[keep] >= '5';
  digits.resize(keep);
  if (roundUp) {
    std::size_t i = digits.size();
    while (i > 0) {
      --i;
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        return digits;
      }
    }
    digits.insert(digits.begin(), '1');
  }
  return digits;
}

}  // namespace

std::string IntegerField(long long value, int width) {
  std::string field;
  AppendIntegerField(field, value, width);
  return field;
}

void AppendIntegerField(std::string& out, long long value, int width) {
  char digits[24];
  char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  auto length = static_cast<std::size_t>(end - digits);
  if (width > 0 && std::size_t(width) > length) out.append(std::size_t(width) - length, ' ');
  out.append(digits, length);
}

namespace {

// The value rounded half up to `decimals` places, when the double product value * 10^decimals
// settles it: its digits written to `digits` (room for 32), and their number returned; 0 when
// it does not. The product is the exact one rounded to the nearest double, and below 2^52
// every whole number and every half is a double, so the product lies on the same side of each
// as the exact one does, or on it: only a product of exactly one half past a whole number
// leaves the rounding open.
std::size_t SettledRealDigits(double magnitude, int decimals, char* digits) {
  static constexpr double Scales[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
  if (decimals > 6) return 0;
  double scaled = magnitude * Scales[decimals];
  if (!(scaled < 1e9)) return 0;
  double whole = std::floor(scaled);
  double fraction = scaled - whole;
  if (fraction == 0.5) return 0;
  auto rounded = static_cast<std::uint64_t>(whole) + (fraction > 0.5 ? 1 : 0);
  auto scale = static_cast<std::uint64_t>(Scales[decimals]);
  char* end = std::to_chars(digits, digits + 16, rounded / scale).ptr;
  if (decimals > 0) {
    *end++ = '.';
    std::uint64_t kept = rounded % scale;
    for (int place = decimals - 1; place >= 0; --place) {
      end[place] = static_cast<char>('0' + kept % 10);
      kept /= 10;
    }
    end += decimals;
  }
  return static_cast<std::size_t>(end - digits);
}

// RealField where one multiplication does not settle the value, and for NaN and infinities.
std::string ExpandedRealField(double value, int width, int decimals) {
  if (!std::isfinite(value))
    return PadLeft(std::isnan(value) ? "NaN" : (value < 0 ? "-Inf" : "Inf"), width);
  bool negative = std::signbit(value) && value != 0.0;
  double magnitude = std::fabs(value);
  // A double is an exact binary fraction, so its decimal expansion is finite, and printf
  // prints it correctly rounded at any precision. Forty digits beyond the kept ones decide
  // the rounding unless they look like a tie; then the whole expansion (1100 digits cover the
  // smallest subnormal) is printed and the rounding is ours.
  auto expansion = [magnitude](int precision) {
    std::string text(std::size_t(std::snprintf(nullptr, 0, "%.*f", precision, magnitude)), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", precision, magnitude);
    return text;
  };
  std::string all = expansion(decimals + 40);
  std::string tail = all.substr(all.size() - 40);
  if (tail.find_first_not_of('0', 1) == std::string::npos ||
      tail.find_first_not_of('9', 1) == std::string::npos) {
    all = expansion(1100);
  }
  std::size_t point = all.find('.');
  std::string integerPart = all.substr(0, point);
  std::string digits = integerPart + all.substr(point + 1);
  std::string kept =
      RoundDigitsHalfUp(digits, integerPart.size() + static_cast<std::size_t>(decimals));
  std::size_t integerDigits = kept.size() - static_cast<std::size_t>(decimals);
  std::string result = kept.substr(0, integerDigits);
  std::size_t firstNonZero = result.find_first_not_of('0');
  result = firstNonZero == std::string::npos ? "0" : result.substr(firstNonZero);
  if (decimals > 0) result += '.' + kept.substr(integerDigits);
  if (negative && kept.find_first_not_of('0') != std::string::npos) result.insert(0, 1, '-');
  return PadLeft(result, width);
}

}  // namespace

void AppendRealField(std::string& out, double value, int width, int decimals) {
  if (decimals < 0) decimals = 0;
  // Report percentages are nearly always settled by one multiplication; printing forty digits
  // for each was most of the report's time.
  char digits[40];
  std::size_t length =
      std::isfinite(value) ? SettledRealDigits(std::fabs(value), decimals, digits + 1) : 0;
  if (length == 0) {
    out += ExpandedRealField(value, width, decimals);
    return;
  }
  char* start = digits + 1;
  bool negative = std::signbit(value) && value != 0.0;
  if (negative &&
      std::string_view(start, length).find_first_not_of("0.") != std::string_view::npos) {
    *--start = '-';
    ++length;
  }
  if (width > 0 && std::size_t(width) > length) out.append(std::size_t(width) - length, ' ');
  out.append(start, length);
}

std::string RealField(double value, int width, int decimals) {
  std::string field;
  AppendRealField(field, value, width, decimals);
  return field;
}

}  // namespace zantu
