// Speed of the player driver: whole songs rendered offline, the mixer alone,
// the sequencer alone and the one-interrupt handler with its port writes.
// "x_realtime" is how many times faster than the output rate the work runs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/player_glue.h"
#include "module/mod_file.h"
#include "module/module.h"
#include "platform/interrupts.h"
#include "player/driver.h"
#include "player/driver_internal.h"
#include "player/player_ops.h"
#include "platform/sound/sound.h"

namespace {

constexpr uint16_t RATE = 16000;
constexpr double OUTPUT_RATE = 1193182.0 / 74;  // the rate divisor 74 really gives

// The program's player on a corpus song, playing it again whenever it ends.
struct Song {
  explicit Song(const char* file, uint8_t device = kv::DEVICE_DA_MONO, uint8_t quality = kv::QUALITY_NORMAL,
                uint8_t surround = kv::SURROUND_NONE) {
    kv::reset_vectors();
    ok = kv::module_startup() == kv::MemoryResult::OK && kv::player_install() == kv::MemoryResult::OK;
    const std::string path = std::string(KORVELIN_CORPUS) + "/mod/" + file;
    ok = ok && kv::load_mod_file(path.c_str()) == kv::ModResult::OK;
    if (!ok) return;
    kv::attach_module_to_player();
    kv::player_set_mixing_rate(RATE);
    kv::player_set_tempo(20);
    kv::player_set_all_samples();
    kv::PlayerOutput out{device, quality, surround, 0x378, 0x278, 0, 0, 0, 0};
    kv::apply_output_settings(out);
    kv::player_start(1);
    kv::play_module();
    d = kv::player_state.driver;
  }
  ~Song() {
    kv::player_stop();
    kv::player_uninstall();
    kv::module_shutdown();
    kv::reset_vectors();
  }
  void render(uint8_t* out, uint32_t n) {
    if (kv::player_state.playing_position == kv::NOT_PLAYING) kv::play_module();
    kv::driver_render(*d, out, n);
  }
  bool ok = false;
  kv::PlayerDriver* d = nullptr;
};

void report(benchmark::State& state, uint64_t samples) {
  state.SetItemsProcessed(static_cast<int64_t>(samples));
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(samples) / OUTPUT_RATE, benchmark::Counter::kIsRate);
}

// flowerpower.mod: short loops, many passes a block (a chip tune).
const char* const SONGS[] = {"APATHY.MOD", "ZONE-2A.mod", "cant.mod", "ode2ptk.mod", "flowerpower.mod"};

void BM_RenderSong(benchmark::State& state) {
  Song song(SONGS[state.range(0)], static_cast<uint8_t>(state.range(1)), static_cast<uint8_t>(state.range(2)),
            static_cast<uint8_t>(state.range(3)));
  if (!song.ok) {
    state.SkipWithError("corpus song missing");
    return;
  }
  state.SetLabel(SONGS[state.range(0)]);
  std::vector<uint8_t> out(2 * 16384);
  uint64_t samples = 0;
  for (auto _ : state) {
    song.render(out.data(), 16384);
    benchmark::DoNotOptimize(out.data());
    samples += 16384;
  }
  report(state, samples);
}
BENCHMARK(BM_RenderSong)
    ->ArgNames({"song", "device", "quality", "surround"})
    ->Args({0, kv::DEVICE_DA_MONO, kv::QUALITY_NORMAL, 0})
    // korvelin-cli's default: the Sound Blaster Pro's stereo bytes.
    ->Args({0, kv::DEVICE_SB_PRO, kv::QUALITY_NORMAL, 0})
    ->Args({1, kv::DEVICE_SB_PRO, kv::QUALITY_NORMAL, 0})
    ->Args({2, kv::DEVICE_SB_PRO, kv::QUALITY_NORMAL, 0})
    ->Args({3, kv::DEVICE_SB_PRO, kv::QUALITY_NORMAL, 0})
    ->Args({4, kv::DEVICE_SB_PRO, kv::QUALITY_NORMAL, 0})
    ->Args({1, kv::DEVICE_DA_MONO, kv::QUALITY_NORMAL, 0})
    ->Args({2, kv::DEVICE_DA_MONO, kv::QUALITY_NORMAL, 0})
    ->Args({3, kv::DEVICE_DA_MONO, kv::QUALITY_NORMAL, 0})
    ->Args({0, kv::DEVICE_DA_MONO, kv::QUALITY_2BITS, 0})
    ->Args({0, kv::DEVICE_STEREO_DA_2PORTS, kv::QUALITY_1BIT, kv::SURROUND_2});

// Four tracks that never stop (looping samples), no ticks: the mixer alone.
void BM_MixBlock(benchmark::State& state) {
  kv::reset_vectors();
  kv::PlayerDriver* d = kv::driver_create();
  std::vector<void*> blocks;
  for (int t = 0; t < 4; ++t) {
    void* raw = kv::far_alloc(20000 + 16);
    blocks.push_back(raw);
    auto* data = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15});
    for (int i = 0; i < 20000; ++i) data[i] = static_cast<uint8_t>(i * (t + 3));
    kv::SampleEntry e{};
    e.segment1 = kv::segment_of(data);
    e.end = 10000;
    e.loop_start = 2000;
    e.loop_end = 10000;
    kv::mixer_take_sample(d->mixer[t], e);
    d->mixer[t].step = static_cast<uint16_t>(0x0E0 + 37 * t);
    d->mixer[t].mix_volume = 50;
  }
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  kv::mixer_allow_vectors(state.range(1) != 0 ? kv::MixerVectors::AVX512 : kv::MixerVectors::NONE);
  uint64_t samples = 0;
  for (auto _ : state) {
    kv::mix_block(*d, n);
    benchmark::DoNotOptimize(d->mix_left);
    samples += n;
  }
  report(state, samples);
  kv::mixer_allow_vectors(kv::MixerVectors::AVX512);
  kv::driver_destroy(d);
  for (void* b : blocks) kv::far_free(b);
}
// windows 0: the plain loop a CPU without byte shuffles runs.
BENCHMARK(BM_MixBlock)->ArgNames({"n", "windows"})->Args({320, 1})->Args({1024, 1})->Args({1024, 0});

// The sequencer alone: every interrupt a tick, and every tick a row (speed 1).
void BM_SequencerRows(benchmark::State& state) {
  Song song("APATHY.MOD");
  if (!song.ok) {
    state.SkipWithError("corpus song missing");
    return;
  }
  kv::PlayerDriver& d = *song.d;
  kv::Registers r;
  r.bx = RATE;
  kv::driver_call(d, kv::PD_SET_TICK_RATE, r);  // one sample per tick
  uint8_t out[64];
  uint64_t rows = 0;
  for (auto _ : state) {
    d.speed = static_cast<uint8_t>(state.range(0));
    song.render(out, 64);
    rows += 64;
  }
  state.SetItemsProcessed(static_cast<int64_t>(rows));
}
BENCHMARK(BM_SequencerRows)->ArgName("speed")->Arg(1)->Arg(6);

// What the audio thread calls: one interrupt at a time, with port writes.
void BM_TimerInterrupt(benchmark::State& state) {
  Song song("APATHY.MOD", static_cast<uint8_t>(state.range(0)));
  if (!song.ok) {
    state.SkipWithError("corpus song missing");
    return;
  }
  kv::Registers regs;
  uint64_t samples = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1024; ++i) kv::driver_timer_interrupt(regs, song.d);
    samples += 1024;
  }
  report(state, samples);
}
BENCHMARK(BM_TimerInterrupt)->ArgName("device")->Arg(kv::DEVICE_DA_MONO)->Arg(kv::DEVICE_STEREO_DA_1PORT);

// The devices heard through the emulated machine (the speaker's pulses, the
// AdLib's level), as the audio thread and korvelin-cli run them: batched,
// and one interrupt at a time (batches 0) for comparison.
class CountingSink : public kv::DeviceSink {
 public:
  void write(const kv::StreamFormat&, const kv::DeviceFrame* frames, size_t count) override {
    frames_ += count;
    benchmark::DoNotOptimize(frames);
  }
  uint64_t frames_ = 0;
};

void BM_MachineDevice(benchmark::State& state) {
  kv::sound_hardware_install();
  {
    Song song("APATHY.MOD", static_cast<uint8_t>(state.range(0)));
    if (!song.ok) {
      state.SkipWithError("corpus song missing");
      kv::sound_hardware_remove();
      return;
    }
    kv::machine_allow_batches(state.range(1) != 0);
    CountingSink sink;
    for (auto _ : state) {
      if (kv::player_state.playing_position == kv::NOT_PLAYING) kv::play_module();
      kv::run_timer_interrupts(16384, &sink);
    }
    report(state, sink.frames_);
    kv::machine_allow_batches(true);
  }
  kv::sound_hardware_remove();
}
BENCHMARK(BM_MachineDevice)
    ->ArgNames({"device", "batches"})
    ->Args({kv::DEVICE_PC_SPEAKER, 1})
    ->Args({kv::DEVICE_PC_SPEAKER, 0})
    ->Args({kv::DEVICE_ADLIB, 1})
    ->Args({kv::DEVICE_ADLIB, 0})
    ->Args({kv::DEVICE_SOUND_BLASTER, 1});

// The machine while nothing sounds (the player stopped after a song), as the
// timer thread (no sink) and an audio device (a sink) run it.
void BM_MachineIdle(benchmark::State& state) {
  kv::sound_hardware_install();
  {
    Song song("APATHY.MOD", static_cast<uint8_t>(state.range(0)));
    if (!song.ok) {
      state.SkipWithError("corpus song missing");
      kv::sound_hardware_remove();
      return;
    }
    kv::stop_playing();
    CountingSink sink;
    uint64_t n = 0;
    for (auto _ : state) {
      kv::run_timer_interrupts(16384, state.range(1) ? &sink : nullptr);
      n += 16384;
    }
    report(state, n);
  }
  kv::sound_hardware_remove();
}
BENCHMARK(BM_MachineIdle)
    ->ArgNames({"device", "sink"})
    ->Args({kv::DEVICE_PC_SPEAKER, 0})
    ->Args({kv::DEVICE_PC_SPEAKER, 1})
    ->Args({kv::DEVICE_DA_MONO, 0})
    ->Args({kv::DEVICE_SOUND_BLASTER, 0})
    ->Args({kv::DEVICE_SOUND_BLASTER, 1})
    ->Args({kv::DEVICE_STEREO_DA_1PORT, 0})
    ->Args({kv::DEVICE_STEREO_DA_2PORTS, 0})
    ->Args({kv::DEVICE_SB_PRO, 0})
    ->Args({kv::DEVICE_ADLIB, 0})
    ->Args({kv::DEVICE_ADLIB, 1});

}  // namespace

BENCHMARK_MAIN();
