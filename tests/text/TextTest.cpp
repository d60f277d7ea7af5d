#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "text/Text.h"

namespace zantu {
namespace {

using testing::Escaped;

// Zero bytes count like others: the last row keeps five of its six bytes, two zeros among them, so
// both strings are built with explicit lengths.
TEST(Text, StoringCutsSilentlyToTheCapacity) {
  struct Case {
    std::string Value, Kept5;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"abcde", "abcde"},
      {"abcdef", "abcde"},
      {std::string(300, 'x'), "xxxxx"},
      {std::string("a\0b\0c\0", 6), std::string("a\0b\0c", 5)},
  };
  for (const Case& row : cases) {
    Text<5> text;
    text.Store(row.Value);
    EXPECT_EQ(text.View(), row.Kept5) << Escaped(row.Value);
  }
  Text<255> widest;
  widest.Store(std::string(300, 'y'));
  // The 300 bytes must be cut before the length is recorded; a length reduced modulo 256 would
  // read 44.
  EXPECT_EQ(widest.Length, 255);
  Text<80> text;
  text.Store("a longer text that came first");
  // A second Store replaces the first, and nothing of the longer text may show beyond the new
  // length.
  text.Store("short");
  EXPECT_EQ(text.View(), "short");
}

TEST(UpperCased, OnlyAToZChange) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += char(byte);
  std::string upper = UpperCased(all);
  ASSERT_EQ(upper.size(), 256u);
  for (int byte = 0; byte < 256; ++byte) {
    int expected = (byte >= 'a' && byte <= 'z') ? byte - 32 : byte;
    // The casts matter where char is signed: byte 0xE4 would otherwise compare as -28 instead of
    // 228.
    EXPECT_EQ(static_cast<unsigned char>(upper[std::size_t(byte)]), expected) << byte;
    EXPECT_EQ(UpperCasedByte(static_cast<unsigned char>(byte)), expected) << byte;
    EXPECT_EQ(static_cast<unsigned char>(UpperCasedByte(char(byte))), expected) << byte;
  }
  EXPECT_EQ(UpperCased("Some BBS (1:2/3@fidonet) \xe4\xa0"), "SOME BBS (1:2/3@FIDONET) \xe4\xa0");
  EXPECT_EQ(UpperCased(""), "");
}

// Width is a minimum: longer numbers run past it whole, and the sign takes up one of its places. A
// negative width adds no padding, unlike printf, where it means left alignment. The smallest long
// long is included because its magnitude does not fit the type.
TEST(IntegerField, RightAlignedNeverCut) {
  struct Case {
    long long Value;
    int Width;
    const char* Expected;
  } cases[] = {
      {0, 0, "0"},
      {7, 0, "7"},
      {7, 3, "  7"},
      {-7, 3, " -7"},
      {-7, 0, "-7"},
      {12345, 3, "12345"},
      {12345, 5, "12345"},
      {12345, 6, " 12345"},
      {-12345, 2, "-12345"},
      {42, -4, "42"},
      {32767, 8, "   32767"},
      {-32768, 0, "-32768"},
      {std::numeric_limits<long long>::min(), 0, "-9223372036854775808"},
  };
  for (const Case& row : cases) {
    EXPECT_EQ(IntegerField(row.Value, row.Width), row.Expected) << row.Value << ", " << row.Width;
  }
  EXPECT_EQ(IntegerField(5), "5");
}

// The stored double decides, not the literal as written. 0.125 is exact, a true tie, and goes up
// to 0.13; 2.675 is stored slightly below the tie and gives 2.67. Ties go away from zero, so
// -0.125 gives -0.13, and a result that rounds to zero loses its minus sign.
TEST(RealField, RoundsHalfUpOnTheExactExpansion) {
  struct Row {
    double value;
    int width;
    const char* expected;
  } rows[] = {
      {0.125, 0, "0.13"},
      {3.125, 0, "3.13"},
      {99.996, 0, "100.00"},
      {12.5, 0, "12.50"},
      {0.5, 0, "0.50"},
      {100.0, 8, "  100.00"},
      {33.3333, 6, " 33.33"},
      {12.5, 4, "12.50"},
      {0.0, 0, "0.00"},
      {0.005, 0, "0.01"},
      {2.675, 0, "2.67"},
      {1.005, 0, "1.00"},
      {-0.125, 0, "-0.13"},
      {12.5, -3, "12.50"},
      {99.995, 0, "100.00"},
      {9.995, 0, "9.99"},
      {0.994, 6, "  0.99"},
      {0.995, 0, "0.99"},
      {0.375, 0, "0.38"},
      {1e-300, 0, "0.00"},
      {-0.001, 0, "0.00"},
      {-0.0, 5, " 0.00"},
      {1234567.125, 0, "1234567.13"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RealField(row.value, row.width, 2), row.expected) << row.value << ", " << row.width;
  }
}

// With no decimals the point is dropped as well, and -1 acts like 0.
TEST(RealField, OtherDecimalCountsAndPercentages) {
  struct Row {
    double value;
    int width, decimals;
    const char* expected;
  } rows[] = {
      {2.5, 0, 0, "3"},     {0.4, 3, 0, "  0"},  {0.0625, 0, 3, "0.063"}, {1.0, 0, 1, "1.0"},
      {9.96, 0, 1, "10.0"}, {0.05, 0, 1, "0.1"}, {5.0, 7, 3, "  5.000"},  {7.0, 0, -1, "7"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RealField(row.value, row.width, row.decimals), row.expected)
        << row.value << ", " << row.width << ", " << row.decimals;
  }
  // The report's shares: count * 100 / total.
  EXPECT_EQ(RealField(1.0 * 100.0 / 8.0, 6, 2), " 12.50");
  EXPECT_EQ(RealField(1.0 * 100.0 / 3.0, 6, 2), " 33.33");
  EXPECT_EQ(RealField(2.0 * 100.0 / 3.0, 6, 2), " 66.67");
  EXPECT_EQ(RealField(1.0 * 100.0 / 1600.0, 6, 2), "  0.06");
  EXPECT_EQ(RealField(100.0, 6, 2), "100.00");
}

TEST(RealField, AppendedAsReturned) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> spread(-1e4, 1e4);
  std::vector<double> values = {0.0,    -0.0, 0.125, -0.125,       -0.001,   99.995,
                                1e-300, 1e12, -1e12, std::nan(""), HUGE_VAL, -HUGE_VAL};
  for (int round = 0; round < 20000; ++round) values.push_back(spread(random));
  for (double value : values) {
    for (int decimals : {-1, 0, 2, 6, 7}) {
      for (int width : {-3, 0, 4, 12}) {
        std::string appended = "x";
        AppendRealField(appended, value, width, decimals);
        ASSERT_EQ(appended, 'x' + RealField(value, width, decimals))
            << value << ", " << width << ", " << decimals;
      }
    }
  }
}

// Half-up rounding of the value's decimal expansion to `decimals` places, worked out on the
// printed expansion (60 places are exact enough for these values).
std::string HalfUpOfExpansion(double value, int decimals) {
  char printed[512];
  std::snprintf(printed, sizeof printed, "%.60f", value);
  std::string all = printed;
  std::size_t point = all.find('.');
  std::string digits = all.substr(0, point) + all.substr(point + 1);
  std::size_t keep = point + std::size_t(decimals);
  bool up = digits[keep] >= '5';
  digits.resize(keep);
  for (std::size_t at = keep; up && at > 0; --at) {
    up = digits[at - 1] == '9';
    digits[at - 1] = up ? '0' : char(digits[at - 1] + 1);
  }
  if (up) digits.insert(digits.begin(), '1');
  std::size_t integerDigits = digits.size() - std::size_t(decimals);
  std::string result = digits.substr(0, integerDigits);
  result.erase(0, std::min(result.find_first_not_of('0'), result.size() - 1));
  if (decimals > 0) result += '.' + digits.substr(integerDigits);
  return result;
}

TEST(RealField, EveryShareOfSmallTotalsAndRandomValuesRoundLikeTheirExpansion) {
  for (int total = 1; total <= 1200; ++total) {
    for (int count = 0; count <= total; ++count) {
      // Multiplies before dividing, as in the percentages above; another order could give a
      // neighbouring double that rounds differently.
      double share = double(count) * 100.0 / double(total);
      ASSERT_EQ(RealField(share, 0, 2), HalfUpOfExpansion(share, 2)) << count << " of " << total;
    }
  }
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> spread(0.0, 1e7);
  for (int round = 0; round < 200000; ++round) {
    // The divisor runs from 1 to 1000, so the values cover several magnitudes.
    double value = spread(random) / double(1 + round % 1000);
    int decimals = round % 7;
    ASSERT_EQ(RealField(value, 0, decimals), HalfUpOfExpansion(value, decimals))
        << value << ", " << decimals;
  }
  // Just beside ties, on both sides.
  for (double tie : {0.125, 2.675, 1.005, 12.345, 99.995, 0.005}) {
    // The nearest double on each side. Of these ties only 0.125 is exact: its lower neighbour
    // gives 0.12, while it and its upper neighbour give 0.13.
    for (double value : {std::nextafter(tie, 0.0), tie, std::nextafter(tie, 1e9)}) {
      EXPECT_EQ(RealField(value, 0, 2), HalfUpOfExpansion(value, 2)) << value;
    }
  }
}

}  // namespace
}  // namespace zantu
