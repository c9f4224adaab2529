// korvelin-demo OUT.mod: writes a short original song with synthesized
// samples, so that there is always something to load and play.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "module/mod_file.h"
#include "module/module.h"

namespace {

constexpr double PI = 3.14159265358979323846;
// Playing rate of a sample at C-2 (period 428): the rate the samples are
// made for, so that C-2 sounds them as drawn.
constexpr double RATE = 3546895.0 / 428.0;

enum : uint8_t { KICK = 1, HAT = 2, BASS = 3, LEAD = 4, SNARE = 5 };

// The same noise on every run: the song is made again byte for byte.
struct Noise {
  uint32_t seed = 0x2468ACE1u;
  double next() {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
  }
};

int8_t clip(double v) {
  long x = std::lround(v * 127.0);
  return static_cast<int8_t>(x > 127 ? 127 : x < -128 ? -128 : x);
}

std::vector<int8_t> make_kick() {
  std::vector<int8_t> s(3000);
  double phase = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    double t = static_cast<double>(i) / RATE;
    double freq = 45.0 + 110.0 * std::exp(-t * 28.0);
    phase += 2 * PI * freq / RATE;
    s[i] = clip(std::sin(phase) * std::exp(-t * 9.0));
  }
  return s;
}

std::vector<int8_t> make_noise_hit(Noise& noise, size_t n, double decay, double tone) {
  std::vector<int8_t> s(n);
  double low = 0;
  for (size_t i = 0; i < n; ++i) {
    double t = static_cast<double>(i) / RATE;
    double x = noise.next();
    low += (x - low) * tone;  // tone < 1 keeps some of the lows
    s[i] = clip((x - low * 0.7) * std::exp(-t * decay) * 0.9);
  }
  return s;
}

// A plucked string: a burst of noise fed round a delay line of one period.
std::vector<int8_t> make_bass(Noise& noise) {
  const size_t period = 64;  // at RATE: about C at C-2
  std::vector<double> line(period);
  for (double& v : line) v = noise.next();
  std::vector<int8_t> s(7000);
  for (size_t i = 0; i < s.size(); ++i) {
    size_t k = i % period;
    double out = line[k];
    line[k] = 0.5 * (line[k] + line[(k + 1) % period]) * 0.996;
    s[i] = clip(out * 0.95);
  }
  return s;
}

// One cycle of a square and a saw together, looped.
std::vector<int8_t> make_lead() {
  std::vector<int8_t> s(32);
  for (size_t i = 0; i < s.size(); ++i) {
    double saw = 1.0 - 2.0 * static_cast<double>(i) / 32.0;
    double square = i < 16 ? 0.6 : -0.6;
    s[i] = clip(0.55 * saw + 0.45 * square);
  }
  return s;
}

void set_sample(uint8_t number, const char* name, const std::vector<int8_t>& data, uint8_t volume, bool loop) {
  uint8_t slot = static_cast<uint8_t>(number - 1);
  kv::SampleSlot& s = kv::the_module.samples[slot];
  uint16_t words = static_cast<uint16_t>(data.size() / 2);
  if (kv::allocate_sample_data(slot, words) != kv::MemoryResult::OK) {
    std::fputs("korvelin-demo: not enough memory\n", stderr);
    std::exit(1);
  }
  std::snprintf(s.name, sizeof s.name, "%s", name);
  s.length = words;
  s.volume = volume;
  s.finetune = 0;
  s.loop_start = 0;
  s.loop_length = loop ? words : 1;
  std::memcpy(s.block1, data.data(), 2u * words);
}

// Note "A-1" style: semitone name and octave.
uint16_t period_of(const char* note) {
  static const char* names = "C-C#D-D#E-F-F#G-G#A-A#B-";
  for (int semi = 0; semi < 12; ++semi)
    if (note[0] == names[2 * semi] && note[1] == names[2 * semi + 1])
      return kv::PERIOD_TABLE[(note[2] - '0') * 12 + semi];
  return 0;
}

void cell(uint8_t pattern, int row, int track, const char* note, uint8_t sample, uint8_t command = 0,
          uint8_t parameter = 0) {
  kv::DecodedCell d{};
  if (note) {
    int idx = kv::note_index_of_period(period_of(note));
    d.note = kv::NOTE_CODE_TABLE[idx] & 0x0F;
    d.octave = kv::NOTE_CODE_TABLE[idx] >> 4;
    d.has_note = 1;
  }
  d.sample = sample;
  d.command = command;
  d.parameter = parameter;
  kv::pattern_data(pattern)->cells[row][track] = kv::encode_cell_value(d);
}

// Am, F, C, G: one bar of 16 rows each.
const char* const ROOTS[4] = {"A-1", "F-1", "C-2", "G-1"};
const char* const OCTAVE_UP[4] = {"A-2", "F-2", "C-3", "G-2"};

void drums(uint8_t p, bool full) {
  for (int bar = 0; bar < 4; ++bar) {
    int r = bar * 16;
    cell(p, r + 0, 0, "C-2", KICK);
    cell(p, r + 8, 0, "C-2", KICK);
    if (full) {
      cell(p, r + 4, 0, "C-2", SNARE);
      cell(p, r + 12, 0, "C-2", SNARE);
      if (bar == 3) cell(p, r + 14, 0, "C-2", KICK, 0xC, 0x30);
    }
    for (int h = 2; h < 16; h += 4) cell(p, r + h, 1, "C-3", HAT, 0xC, h % 8 == 2 ? 0x28 : 0x18);
  }
}

void bass(uint8_t p) {
  for (int bar = 0; bar < 4; ++bar) {
    int r = bar * 16;
    cell(p, r + 0, 2, ROOTS[bar], BASS);
    cell(p, r + 6, 2, ROOTS[bar], BASS, 0xC, 0x28);
    cell(p, r + 8, 2, OCTAVE_UP[bar], BASS, 0xC, 0x30);
    cell(p, r + 12, 2, ROOTS[bar], BASS);
  }
}

struct Step {
  int row;
  const char* note;
  uint8_t command, parameter;
};

// Vibrato and arpeggio last only on their own rows: hold them for a few more.
void lead(uint8_t p, const Step* steps, int n, int hold) {
  for (int i = 0; i < n; ++i) {
    const Step& s = steps[i];
    cell(p, s.row, 3, s.note, LEAD, s.command, s.parameter);
    if (s.command == 0x4 || (s.command == 0x0 && s.parameter))
      for (int r = s.row + 1; r <= s.row + hold && r < kv::ROWS_PER_PATTERN; ++r)
        cell(p, r, 3, nullptr, 0, s.command, s.command == 0x4 ? 0x00 : s.parameter);
  }
}

// Every note from row `from` on gets a falling set-volume.
void fade(uint8_t p, int from) {
  kv::Pattern* data = kv::pattern_data(p);
  for (int r = from; r < kv::ROWS_PER_PATTERN; ++r)
    for (int t = 0; t < kv::TRACKS_PER_PATTERN; ++t) {
      kv::DecodedCell d = kv::decode_cell_value(data->cells[r][t]);
      if (!d.has_note || d.sample == 0 || d.sample > kv::SAMPLE_COUNT) continue;
      int base = kv::the_module.samples[d.sample - 1].volume;
      d.command = 0xC;
      d.parameter = static_cast<uint8_t>(base * (kv::ROWS_PER_PATTERN - r) / (kv::ROWS_PER_PATTERN - from + 1));
      data->cells[r][t] = kv::encode_cell_value(d);
    }
}

void effect(uint8_t p, int row, int track, uint8_t command, uint8_t parameter) {
  cell(p, row, track, nullptr, 0, command, parameter);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: korvelin-demo OUT.mod\n", stderr);
    return 2;
  }
  if (kv::module_startup() != kv::MemoryResult::OK) {
    std::fputs("korvelin-demo: not enough memory\n", stderr);
    return 1;
  }
  kv::Module& m = kv::the_module;
  std::snprintf(m.song_name, sizeof m.song_name, "%s", "korvelin demo");

  Noise noise;
  set_sample(KICK, "kick", make_kick(), 64, false);
  set_sample(HAT, "hi-hat", make_noise_hit(noise, 1200, 40.0, 0.9), 40, false);
  set_sample(BASS, "plucked bass", make_bass(noise), 56, false);
  set_sample(LEAD, "square-saw lead", make_lead(), 44, true);
  set_sample(SNARE, "snare", make_noise_hit(noise, 3000, 14.0, 0.3), 50, false);

  for (uint8_t p = 0; p < 4; ++p)
    if (p > 0 && kv::allocate_pattern(p) != kv::MemoryResult::OK) return 1;
  m.pattern_count = 4;

  // Pattern 0: drums and bass; the speed is set out loud.
  drums(0, false);
  bass(0);
  effect(0, 0, 3, 0xF, 0x06);

  // Pattern 1: the tune, long notes with vibrato.
  drums(1, true);
  bass(1);
  const Step tune[] = {
      {0, "E-3", 0, 0},     {4, "A-3", 0, 0},  {8, "C-4", 0x4, 0x34}, {14, "B-3", 0, 0},
      {16, "A-3", 0x4, 0x34}, {24, "F-3", 0, 0}, {28, "G-3", 0, 0},    {32, "E-3", 0x4, 0x44},
      {40, "G-3", 0, 0},    {44, "C-4", 0, 0},  {48, "D-4", 0x4, 0x34}, {56, "B-3", 0, 0},
      {60, "G-3", 0, 0},
  };
  lead(1, tune, static_cast<int>(sizeof tune / sizeof tune[0]), 3);

  // Pattern 2: arpeggios of the chords, and a slide into the last note.
  drums(2, true);
  bass(2);
  const Step arps[] = {
      {0, "A-3", 0x0, 0x37}, {8, "A-3", 0x0, 0x37}, {16, "F-3", 0x0, 0x47}, {24, "F-3", 0x0, 0x47},
      {32, "C-3", 0x0, 0x47}, {40, "C-3", 0x0, 0x47}, {48, "G-3", 0x0, 0x47}, {56, "D-4", 0x3, 0x10},
  };
  lead(2, arps, static_cast<int>(sizeof arps / sizeof arps[0]), 7);
  for (int r = 57; r < 64; ++r) effect(2, r, 3, 0x3, 0x00);

  // Pattern 3: the tune once more, fading out; the song ends after it.
  drums(3, true);
  bass(3);
  lead(3, tune, static_cast<int>(sizeof tune / sizeof tune[0]), 3);
  fade(3, 32);

  const uint8_t order[] = {0, 1, 2, 1, 2, 3};
  m.song_length = sizeof order;
  std::memcpy(m.sequence, order, sizeof order);

  kv::ModResult r = kv::save_mod_file(argv[1]);
  if (r != kv::ModResult::OK) {
    char text[kv::DOS_PATH_MAX + 64];
    kv::mod_result_text(r, argv[1], text, sizeof text);
    std::fprintf(stderr, "korvelin-demo: %s\n", text);
    return 1;
  }
  std::printf("%s: %d positions, %d seconds\n", argv[1], m.song_length, kv::playing_time());
  return 0;
}
