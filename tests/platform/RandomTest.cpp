// SPDX-License-Identifier: GPL-3.0-or-later
// Random numbers in a range.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/Random.h"

namespace pv {
namespace {

TEST(Random, StaysInRangeAndReachesBothEnds) {
  int low = 1000, high = 0;
  for (int i = 0; i < 20000; ++i) {
    const int r = RandomInRange(300, 500);
    ASSERT_GE(r, 300);
    ASSERT_LE(r, 500);
    low = std::min(low, r);
    high = std::max(high, r);
  }
  EXPECT_EQ(low, 300);
  EXPECT_EQ(high, 500);
}

TEST(Random, FormulaTable) {
  // low + (r mod (high - low + 1)) for draws r in 0 .. high-1
  EXPECT_EQ(RangeValueFromDraw(300, 500, 0), 300);
  EXPECT_EQ(RangeValueFromDraw(300, 500, 200), 500);
  EXPECT_EQ(RangeValueFromDraw(300, 500, 201), 300);
  EXPECT_EQ(RangeValueFromDraw(300, 500, 499), 397);  // why 300..397 are drawn more often
  EXPECT_EQ(RangeValueFromDraw(5, 4, 7), 5);          // an empty range does not divide by zero
  EXPECT_EQ(RandomInRange(0, 0), 0);
  EXPECT_EQ(RandomInRange(7, 7), 7);
}

}  // namespace
}  // namespace pv
