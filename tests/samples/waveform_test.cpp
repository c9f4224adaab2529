// Waveforms in the picture layer: the dots of known shapes, and the braille
// a terminal shows of them.
#include <gtest/gtest.h>

#include <vector>

#include "platform/picture.h"
#include "platform/video.h"
#include "samples/waveform.h"

namespace {

class WaveformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::video_reset();
    kv::picture_reset();
    kv::picture_set_available(true);
    // The program's blank for pictures everywhere.
    for (size_t i = 0; i < kv::video().text.size(); i += 2) kv::video().text[i] = kv::PICTURE_BLANK;
  }
  void TearDown() override {
    area.close();
    kv::picture_set_available(false);
    kv::video_reset();
  }
  // Bytes as one block.
  kv::SampleBytes bytes_of(const std::vector<int8_t>& v) {
    data.assign(v.begin(), v.end());
    kv::SampleBytes b;
    b.block1 = reinterpret_cast<const uint8_t*>(data.data());
    b.count = static_cast<uint32_t>(data.size());
    return b;
  }
  // The rows set in dot column x of the page.
  std::vector<int> rows_at(int x) {
    std::vector<int> r;
    for (int y = 0; y < area.dots_high(); ++y)
      if (area.dot_at(x, y)) r.push_back(y);
    return r;
  }
  // The braille patterns of the area's cells, shown.
  std::vector<int> braille() {
    area.show();
    std::vector<int> out;
    for (int c = 0; c < area.dots_wide() / 8; ++c) {
      kv::PictureCell cell;
      EXPECT_TRUE(kv::picture_cell(kv::video(), c, 0, &cell));
      out.push_back(kv::picture_braille(cell));
    }
    return out;
  }
  kv::PictureArea area;
  std::vector<int8_t> data;
};

std::vector<int8_t> square(int n) {
  std::vector<int8_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = i < n / 2 ? 127 : -128;
  return v;
}

std::vector<int8_t> ramp(int n) {
  std::vector<int8_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = static_cast<int8_t>(i * 256 / n - 128);
  return v;
}

TEST_F(WaveformTest, ASquareWaveDrawsTopThenBottom) {
  ASSERT_TRUE(area.open(0, 0, 70, 1));
  const kv::SampleBytes b = bytes_of(square(2 * 560));
  kv::draw_waveform(area, b, 0, b.count, 0, 0, 560, 16);
  for (int x = 0; x < 280; ++x) ASSERT_EQ(rows_at(x), std::vector<int>{0}) << x;
  // The edge joins the halves.
  EXPECT_EQ(rows_at(280).size(), 15u);
  for (int x = 281; x < 560; ++x) ASSERT_EQ(rows_at(x), std::vector<int>{15}) << x;
  // More bytes than columns: the smallest and largest of each column.
  area.clear();
  std::vector<int8_t> wide = square(7 * 560);
  for (int i = 7 * 280; i < 7 * 280 + 3; ++i) wide[i] = 127;  // the edge inside column 280
  const kv::SampleBytes c = bytes_of(wide);
  kv::draw_waveform(area, c, 0, c.count, 0, 0, 560, 16);
  EXPECT_EQ(rows_at(0), std::vector<int>{0});
  EXPECT_EQ(rows_at(559), std::vector<int>{15});
  EXPECT_EQ(rows_at(280).size(), 16u);  // both values under the middle column
}

TEST_F(WaveformTest, ARampDrawsADiagonal) {
  ASSERT_TRUE(area.open(0, 0, 16, 2));  // 128 x 32 dots
  const kv::SampleBytes b = bytes_of(ramp(256));
  kv::draw_waveform(area, b, 0, b.count, 0, 0, 128, 32);
  int last_top = 32;
  for (int x = 0; x < 128; ++x) {
    const std::vector<int> r = rows_at(x);
    ASSERT_FALSE(r.empty()) << x;
    // One run, climbing from the bottom left to the top right.
    EXPECT_EQ(r.back() - r.front() + 1, static_cast<int>(r.size())) << x;
    EXPECT_LE(r.front(), last_top) << x;
    EXPECT_LE(r.size(), 2u) << x;
    last_top = r.front();
  }
  EXPECT_EQ(rows_at(0).back(), 31);
  EXPECT_EQ(rows_at(127).front(), 0);
  // Zoomed in: a part of the data over all columns, still one line.
  area.clear();
  kv::draw_waveform(area, b, 64, 16, 0, 0, 128, 32);
  for (int x = 1; x < 128; ++x) EXPECT_FALSE(rows_at(x).empty()) << x;
  EXPECT_EQ(rows_at(0).front(), kv::wave_row(-64, 32));
}

TEST_F(WaveformTest, TheTerminalShowsTheShapesAsBraille) {
  // Four cells: 32 x 16 dots, a braille cell each 2 x 4 of 4 x 4 dots.
  struct Case {
    const char* name;
    std::vector<int8_t> bytes;
    std::vector<int> braille;
  } cases[] = {
      // Top (dots 1, 4) then bottom (dots 7, 8); the edge column fills the
      // left half of the third cell.
      {"square", square(64), {0x09, 0x09, 0xC7, 0xC0}},
      {"ramp", ramp(64), {0xE0, 0x34, 0x1A, 0x09}},
      {"silence", std::vector<int8_t>(64, 0), {0x12, 0x12, 0x12, 0x12}},  // row 7: dots 2, 5
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(area.open(0, 0, 4, 1));
    const kv::SampleBytes b = bytes_of(c.bytes);
    kv::draw_waveform(area, b, 0, b.count, 0, 0, 32, 16);
    EXPECT_EQ(braille(), c.braille) << c.name;
    area.close();
  }
}

TEST_F(WaveformTest, DataPastTheFirstBlockComesFromTheSecond) {
  std::vector<uint8_t> one(65536, 0x7F), two(4000, 0x80);
  kv::SampleSlot x{};
  x.length = (65536 + 4000) / 2;
  x.block1 = one.data();
  x.block2 = two.data();
  x.allocated = 1;
  const kv::SampleBytes b = kv::sample_bytes(x);
  ASSERT_EQ(b.count, 69536u);
  ASSERT_TRUE(area.open(0, 0, 10, 1));
  kv::draw_waveform(area, b, 0, b.count, 0, 0, 80, 16);
  EXPECT_EQ(rows_at(0), std::vector<int>{0});
  EXPECT_EQ(rows_at(79), std::vector<int>{15});
  // A column that spans both blocks has both values.
  const int across = static_cast<int>(65536ull * 80 / b.count);
  EXPECT_EQ(rows_at(across).size(), 16u);
  // An empty slot has no bytes; a loop needs its end above four words.
  EXPECT_EQ(kv::sample_bytes(kv::SampleSlot{}).count, 0u);
  x.loop_start = 0;
  x.loop_length = 1;
  EXPECT_FALSE(kv::sample_loops(x));
  x.loop_length = 5;
  EXPECT_TRUE(kv::sample_loops(x));
  x.loop_start = 10;
  x.loop_length = 0;
  EXPECT_FALSE(kv::sample_loops(x));
}

}  // namespace
