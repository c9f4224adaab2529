/*
 * Checks the driver's constant tables against chosen entries and against the rules that their
 * shapes follow. The chosen entries pin the ends, centres and joints, while the loops over whole
 * tables find a wrong value anywhere between them. A change to a table has to satisfy both kinds
 * of test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "player/driver_tables.h"

namespace {

using kv::CURVE_1024;
using kv::CURVE_512;

TEST(Curves, TellingRows) {
  const std::pair<int, int> rows512[] = {{0, 255},   {1, 255},   {64, 247},  {128, 223}, {192, 183},
                                         {255, 128}, {256, 128}, {257, 127}, {258, 127}, {320, 73},
                                         {384, 33},  {448, 9},   {510, 1},   {511, 1}};
  for (auto [i, v] : rows512) EXPECT_EQ(CURVE_512[i], v) << "CURVE_512[" << i << "]";
  const std::pair<int, int> rows1024[] = {{0, 255},   {128, 255}, {256, 247}, {384, 215},
                                          {511, 128}, {512, 127}, {513, 127}, {640, 41},
                                          {768, 9},   {896, 1},   {1023, 1}};
  for (auto [i, v] : rows1024) EXPECT_EQ(CURVE_1024[i], v) << "CURVE_1024[" << i << "]";
}

TEST(Curves, PointSymmetricDecreasingAndCloseToTheirRule) {
  // Entries at equal distances from the centre add up to 256: for k = 64, entry 320 is 73 and
  // entry 191 is 183.
  for (int k = 0; k < 256; ++k) EXPECT_EQ(CURVE_512[256 + k] + CURVE_512[255 - k], 256) << k;
  // k starts at 1 because the middle pair is the exception: entries 511 and 512 are 128 and 127,
  // which add up to 255.
  for (int k = 1; k < 512; ++k) EXPECT_EQ(CURVE_1024[512 + k] + CURVE_1024[511 - k], 256) << k;
  for (size_t i = 1; i < CURVE_512.size(); ++i) EXPECT_LE(CURVE_512[i], CURVE_512[i - 1]) << i;
  for (size_t i = 1; i < CURVE_1024.size(); ++i) EXPECT_LE(CURVE_1024[i], CURVE_1024[i - 1]) << i;
  // The rules 128 - 127 sgn(s) (1 - (1 - |s|)^n). The telling rows and the
  // symmetry force two rows of CURVE_512 (191 and 253) just under 2 away.
  auto rule = [](int i, int half, int power) {
    // For entry 320 of CURVE_512, s is 0.25 and g is 127 × (1 - 0.75²), about 55.6. The rule gives
    // 72.4 and the table holds 73.
    const double s = static_cast<double>(i - half) / half;
    const double g = 127.0 * (1.0 - std::pow(1.0 - std::fabs(s), power));
    return 128.0 - (s < 0 ? -g : s > 0 ? g : 0.0);
  };
  for (int i = 0; i < 512; ++i) EXPECT_LT(std::fabs(CURVE_512[i] - rule(i, 256, 2)), 2.0) << i;
  for (int i = 0; i < 1024; ++i) EXPECT_LE(std::fabs(CURVE_1024[i] - rule(i, 512, 4)), 1.0) << i;
}

TEST(SpeakerTable, CountsFallAsTheSampleRises) {
  // The table is indexed by the sample's byte pattern, so -1 reads entry 255 and -128 reads entry
  // 128.
  auto at = [](int s) { return kv::SPEAKER_TABLE[static_cast<uint8_t>(s)]; };
  const std::pair<int, int> rows[] = {{0, 32},   {14, 18},  {15, 17},  {16, 17},  {17, 16},   {127, 1},
                                      {117, 1},  {116, 2},  {-1, 34},  {-14, 47}, {-15, 48},  {-16, 48},
                                      {-127, 64}, {-118, 64}, {-117, 63}, {-128, 0}};
  for (auto [s, v] : rows) EXPECT_EQ(at(s), v) << "s = " << s;
  // The loop starts at -126, which is compared with -127. Sample -128 is left out because its
  // count is 0 while its neighbour has 64, which breaks the falling order.
  for (int s = -126; s <= 127; ++s) EXPECT_LE(at(s), at(s - 1)) << s;
}

TEST(Waveforms, ShapesAtTheirJoints) {
  struct Row {
    int wave, i, value;
  };
  // Waves 1 and 4 are ramps of 4 a step that wrap as signed bytes: wave 4 goes from 124 to -128 at
  // entry 32, and wave 1 from -128 to 124 at entry 33.
  const Row rows[] = {
      {0, 0, 0},    {0, 16, 127},   {0, 17, 127},  {0, 31, 12},  {0, 32, 0},    {0, 33, -12},
      {0, 47, -127}, {0, 48, -128}, {0, 49, -127}, {0, 63, -12}, {1, 0, 0},     {1, 32, -128},
      {1, 33, 124}, {1, 63, 4},     {2, 31, -128}, {2, 32, 127}, {3, 0, 2},     {3, 63, 85},
      {4, 31, 124}, {4, 32, -128},  {4, 63, -4},   {5, 15, 120}, {5, 16, 112},  {5, 30, 0},
      {5, 46, -128}, {5, 47, -128}, {5, 63, 0},
  };
  for (const Row& r : rows) EXPECT_EQ(kv::WAVEFORMS[r.wave][r.i], r.value) << "wave " << r.wave << " i " << r.i;
}

}  // namespace
