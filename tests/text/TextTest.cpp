#include "text/Text.h"

#include <gtest/gtest.h>

namespace zantu {
namespace {

TEST(RealField, RoundsHalfUpOnTheExactExpansion) {
  struct Row {
    double value;
    int width;
    const char* expected;
  } rows[] = {
      {0.125, 0, "0.13"},     {3.125, 0, "3.13"},   {99.996, 0, "100.00"}, {12.5, 0, "12.50"},
      {0.5, 0, "0.50"},       {100.0, 8, "  100.00"}, {33.3333, 6, " 33.33"}, {12.5, 4, "12.50"},
      {0.0, 0, "0.00"},       {0.005, 0, "0.01"},   {2.675, 0, "2.67"},     {1.005, 0, "1.00"},
      {-0.125, 0, "-0.13"},   {12.5, -3, "12.50"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(RealField(row.value, row.width, 2), row.expected) << row.value;
  }
}

}  // namespace
}  // namespace zantu
