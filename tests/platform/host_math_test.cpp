// The arithmetic that stands in for libm gives libm's values.
#include "platform/host_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "platform/sound/hardware_internal.h"

namespace kv {
namespace {

// Each value keeps within the range of long long, since llround's result is unspecified beyond it.
// 0.49999999999999994 must give 0, though adding 0.5 and taking the floor would give 1.
TEST(HostMath, RoundHalfAwayIsLlround) {
  // Halves, the doubles next to them, the last fractions below 2^52 and
  // integers far above it.
  const double cases[] = {0.0,
                          -0.0,
                          0.5,
                          -0.5,
                          1.5,
                          -1.5,
                          2.5,
                          -2.5,
                          0.49999999999999994,
                          -0.49999999999999994,
                          std::nextafter(0.5, 1.0),
                          std::nextafter(2.5, 0.0),
                          4503599627370495.5,
                          -4503599627370495.5,
                          4503599627370497.0,
                          9007199254740993.0,
                          0x1p57,
                          -0x1p62,
                          255 * 0.998,
                          16124.3,
                          1e-300};
  for (double x : cases) EXPECT_EQ(round_half_away(x), std::llround(x)) << x;
  // The fixed seed repeats the same values on every run, so a failure can be reproduced.
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> spread(-1e7, 1e7);
  for (int i = 0; i < 100000; ++i) {
    const double x = spread(random);
    ASSERT_EQ(round_half_away(x), std::llround(x)) << x;
    // A random double hardly ever lands on a tie, so one is made from it: -2.3 gives -3 + 0.5 =
    // -2.5, which rounds to -3.
    const double half = std::floor(x) + 0.5;
    ASSERT_EQ(round_half_away(half), std::llround(half)) << half;
  }
}

TEST(HostMath, SinAndCosAreLibms) {
  for (double x : {0.0, 1e-9, 0.3, 1.0, 2.0 * M_PI * 3200 / 16124, M_PI / 2, 3.0, 100.0, -7.5}) {
    // Compared exactly, with no tolerance: a difference in the last bit fails.
    EXPECT_EQ(host_sin(x), std::sin(x)) << x;
    EXPECT_EQ(host_cos(x), std::cos(x)) << x;
  }
}

TEST(HostMath, MixerGainIsTwoDecibelsAStep) {
  // Step 0 is silence and stands outside the formula, which would give 10^-1.5, about 0.032.
  EXPECT_EQ(hw::mixer_gain(0), 0.0f);
  // Step 15 is full gain, 1.0; step 14 is 10^-0.1, about 0.794.
  for (unsigned n = 1; n < 16; ++n)
    EXPECT_EQ(hw::mixer_gain(n), static_cast<float>(std::pow(10.0, -2.0 * (15 - n) / 20.0))) << n;
}

}  // namespace
}  // namespace kv
