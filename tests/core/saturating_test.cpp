/*
 * Checks that 64-bit addition, subtraction and multiplication stop at the nearest end of the range
 * instead of overflowing, and are exact otherwise.
 */
#include "core/saturating.hpp"

#include <gtest/gtest.h>

namespace mt {
namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(Saturating, StopsAtBothEndsAndIsExactInside) {
  struct Case {
    const char* what;
    std::int64_t got, want;
  };
  // The range has one more negative value than positive, so 0 - min and min * -1 are one past the
  // maximum and stop there. Operands of opposite sign cannot overflow a sum: max + min is exactly
  // -1.
  const Case cases[] = {
      {"max + 1", saturating_add(kMax, 1), kMax},
      {"min + -1", saturating_add(kMin, -1), kMin},
      {"max + min", saturating_add(kMax, kMin), -1},
      {"inside", saturating_add(-250, 1000), 750},
      {"min - 1", saturating_sub(kMin, 1), kMin},
      {"max - -1", saturating_sub(kMax, -1), kMax},
      {"0 - min", saturating_sub(0, kMin), kMax},
      {"inside -", saturating_sub(100, 350), -250},
      {"big * big", saturating_mul(kMax / 2, 3), kMax},
      {"-big * big", saturating_mul(-(kMax / 2), 3), kMin},
      {"min * -1", saturating_mul(kMin, -1), kMax},
      {"-big * -big", saturating_mul(kMin / 2, -3), kMax},
      {"min * 1", saturating_mul(kMin, 1), kMin},
      {"inside *", saturating_mul(-4, 2500), -10000},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
}  // namespace mt
