// Speed of the pictures: a waveform of the longest sample a slot holds
// (65,535 words) drawn into a sample view's area (78 x 18 cells) and shown,
// at every zoom from the whole sample to one dot per value.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/picture.h"
#include "platform/video.h"
#include "samples/waveform.h"

namespace {

constexpr int VIEW_COLS = 78, VIEW_ROWS = 18;

void BM_DrawWaveform(benchmark::State& state) {
  const uint32_t bytes = 65535u * 2;
  std::vector<uint8_t> one(65536), two(bytes - 65536);
  uint32_t x = 12345;
  for (uint32_t i = 0; i < bytes; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    (i < 65536 ? one[i] : two[i - 65536]) = static_cast<uint8_t>(x);
  }
  kv::SampleBytes s{one.data(), two.data(), bytes};
  kv::video_reset();
  for (size_t i = 0; i < kv::video().text.size(); i += 2) kv::video().text[i] = kv::PICTURE_BLANK;
  kv::picture_set_available(true);
  kv::PictureArea area;
  if (!area.open(1, 2, VIEW_COLS, VIEW_ROWS)) {
    state.SkipWithError("no area");
    return;
  }
  const int w = area.dots_wide(), h = area.dots_high();
  // Bytes across the view: the whole sample down to one a dot.
  const uint32_t span = state.range(0) == 0 ? bytes : static_cast<uint32_t>(w) * state.range(0);
  uint32_t first = 0;
  for (auto _ : state) {
    area.clear();
    kv::draw_waveform(area, s, first, span, 0, 0, w, h);
    area.show();
    // A scroll step each time, so that every frame is a new picture.
    first = span >= bytes ? 0 : (first + span / 8) % (bytes - span);
  }
  area.close();
  kv::picture_set_available(false);
}
BENCHMARK(BM_DrawWaveform)->ArgName("bytes_a_dot")->Arg(0)->Arg(64)->Arg(8)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
