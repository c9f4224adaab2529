// Fuzz entry of the player: a mutated song loaded as the program loads it,
// then a few seconds played through the emulated machine (timer, cards,
// DMA) on one output device, quality, surround, mixing rate and tempo. The
// choice comes from the input, so that every combination gets its share of
// inputs and a regression input always plays the same way.
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "module/mod_file.h"
#include "module/module.h"
#include "platform/dos.h"
#include "platform/interrupts.h"
#include "platform/sound/sound.h"
#include "player/driver.h"
#include "player/player_ops.h"
#include "shell/player_glue.h"

namespace kvfuzz {

namespace {

constexpr uint8_t DEVICES[] = {kv::DEVICE_PC_SPEAKER,       kv::DEVICE_DA_MONO,      kv::DEVICE_SOUND_BLASTER,
                               kv::DEVICE_STEREO_DA_1PORT, kv::DEVICE_STEREO_DA_2PORTS, kv::DEVICE_SB_PRO,
                               kv::DEVICE_ADLIB};
constexpr uint16_t MIXING_RATES[] = {5000, 11025, 16000, 22050};
constexpr double SECONDS = 2.0;

// The device stream is looked at, not kept: every frame must be a frame.
class CountingSink : public kv::DeviceSink {
 public:
  void write(const kv::StreamFormat& format, const kv::DeviceFrame* frames, size_t count) override {
    if (format.channels != 1 && format.channels != 2) fault("player: a stream of neither one nor two channels");
    if (count && !frames) fault("player: frames without data");
    frames_ += count;
  }

 private:
  uint64_t frames_ = 0;
};

void play_for(double seconds, CountingSink& sink) {
  kv::PlayerDriver& d = *kv::player_state.driver;
  const uint32_t divisor = d.pit_divisor ? d.pit_divisor : 65536;
  uint64_t left = static_cast<uint64_t>(seconds * kv::PIT_CLOCK_HZ / divisor);
  while (left > 0) {
    const uint64_t n = std::min<uint64_t>(left, 2048);
    kv::run_timer_interrupts(n, &sink);
    left -= n;
  }
}

}  // namespace

void run_player(const uint8_t* data, size_t size) {
  clear_work_dir();
  kv::dos_reset();
  kv::reset_vectors();
  uint32_t choice = input_hash(data, size);
  auto pick = [&choice](uint32_t n) {
    const uint32_t v = choice % n;
    choice /= n;
    return v;
  };
  const uint8_t device = DEVICES[pick(7)];
  const auto quality = static_cast<uint8_t>(pick(3));
  const auto surround = static_cast<uint8_t>(pick(3));
  const uint16_t rate = MIXING_RATES[pick(4)];
  // A quick tempo plays more of the song in the same rendering time.
  static const uint8_t TEMPOS[] = {40, 40, 20, 0};
  uint8_t tempo = TEMPOS[pick(4)];
  if (tempo == 0) tempo = static_cast<uint8_t>(1 + pick(40));
  const uint8_t row = static_cast<uint8_t>(pick(64));

  if (kv::module_startup() != kv::MemoryResult::OK) fault("no memory for the module");
  const std::string path = write_work_file("input.mod", data, size);
  if (kv::load_mod_file(path.c_str()) != kv::ModResult::OK) fault("a readable MOD file did not load");
  say(module_words());
  kv::sound_hardware_install();
  kv::select_heard_device_auto();
  if (kv::player_install() != kv::MemoryResult::OK) fault("no memory for the player");
  kv::attach_module_to_player();
  kv::player_set_all_samples();
  kv::player_set_mixing_rate(rate);
  kv::player_set_tempo(tempo);
  kv::PlayerOutput out{};
  out.device = device;
  out.quality = quality;
  out.surround = surround;
  out.port1 = 0x378;
  out.port2 = 0x278;
  out.sb_port = 0x220;
  out.irq = 5;
  out.dma = 1;
  kv::apply_output_settings(out);
  kv::set_event_handler(&kv::on_event_stop);
  kv::player_silence();
  kv::player_start(1);

  CountingSink sink;
  kv::play_module();
  play_for(SECONDS / 2, sink);
  // The program's other ways into a song: one pattern from a row, a loop.
  const kv::Module& m = kv::the_module;
  const uint8_t pattern = m.sequence[choice % m.song_length];
  kv::play_pattern_once(pattern, row);
  play_for(SECONDS / 4, sink);
  kv::loop_pattern(pattern);
  play_for(SECONDS / 4, sink);
  kv::stop_playing();

  kv::player_stop();
  kv::player_uninstall();
  kv::module_shutdown();
  kv::reset_vectors();
  kv::dos_reset();
}

}  // namespace kvfuzz
