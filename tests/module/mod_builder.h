/*
 * Turns a described song into MOD bytes and reads MOD bytes back, without calling the module code
 * under test. build_mod writes header, patterns, sample data and trailer in that order and copies
 * counts and lengths as given, so a test can describe a file whose header and contents disagree.
 * read_plain_mod goes the other way: it takes the sizes from the header and stops at the first
 * pattern or sample that the file does not hold in full. noise supplies repeatable sample bytes,
 * and OUR_STAMP is the trailer that tests append or compare with.
 */
#pragma once
// Builds MOD file bytes for tests, field by field, independent of the writer.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kvtest {

struct SampleRecord {
  std::string name;
  // A length of 4 goes with 8 bytes in ModLayout::data; build_mod does not compare the two.
  uint16_t length = 0;  // words
  uint8_t finetune = 0;
  uint8_t volume = 64;
  uint16_t loop_start = 0;
  uint16_t loop_length = 1;
};

using PatternBytes = std::array<uint8_t, 1024>;

struct ModLayout {
  int samples = 31;  // 15 or 31
  std::string signature = "M.K.";
  std::string name = "test song";
  uint8_t song_length = 1;
  std::vector<uint8_t> sequence = {0};
  std::vector<PatternBytes> patterns = {PatternBytes{}};
  std::vector<SampleRecord> records;       // up to `samples`
  std::vector<std::vector<uint8_t>> data;  // sample data in slot order
  std::vector<uint8_t> trailer;            // appended at the very end
};

inline void put_cell(PatternBytes& p, int row, int track, uint8_t sample, uint16_t period, uint8_t command,
                     uint8_t parameter) {
  // Row 5, track 2 starts at 16 * 5 + 4 * 2 = 88. The caller keeps row within 0-63 and track
  // within 0-3.
  uint8_t* c = p.data() + 16 * row + 4 * track;
  // The sample number is split, high nibble here and low nibble in c[2]. Sample 1, period 428
  // (0x1AC), command 0xC, parameter 0x20 gives 01 AC 1C 20. A period above 0xFFF would run into
  // the sample nibble.
  c[0] = static_cast<uint8_t>((sample & 0xF0) | (period >> 8));
  c[1] = static_cast<uint8_t>(period);
  c[2] = static_cast<uint8_t>((sample << 4) | (command & 0x0F));
  c[3] = parameter;
}

inline std::vector<uint8_t> build_mod(const ModLayout& s) {
  // 20 + 31 * 30 + 2 + 128 + 4 = 1084, and 20 + 15 * 30 + 2 + 128 = 600 without a signature. The
  // zero fill pads short names and missing records.
  std::vector<uint8_t> out(s.samples == 31 ? 1084 : 600, 0);
  std::memcpy(out.data(), s.name.data(), std::min<size_t>(20, s.name.size()));
  for (size_t i = 0; i < s.records.size() && i < static_cast<size_t>(s.samples); ++i) {
    const SampleRecord& r = s.records[i];
    uint8_t* p = out.data() + 20 + 30 * i;
    std::memcpy(p, r.name.data(), std::min<size_t>(22, r.name.size()));
    p[22] = static_cast<uint8_t>(r.length >> 8);
    p[23] = static_cast<uint8_t>(r.length);
    p[24] = r.finetune;
    p[25] = r.volume;
    p[26] = static_cast<uint8_t>(r.loop_start >> 8);
    p[27] = static_cast<uint8_t>(r.loop_start);
    p[28] = static_cast<uint8_t>(r.loop_length >> 8);
    p[29] = static_cast<uint8_t>(r.loop_length);
  }
  size_t tail = 20 + 30 * static_cast<size_t>(s.samples);
  out[tail] = s.song_length;
  // Differs from the 0 the program writes at this place, so a test can tell a rewritten byte from
  // a copied one.
  out[tail + 1] = 127;
  for (size_t i = 0; i < s.sequence.size() && i < 128; ++i) out[tail + 2 + i] = s.sequence[i];
  // Four bytes are copied whatever the string's size, so a signature needs at least four
  // characters.
  if (s.samples == 31) std::memcpy(out.data() + 1080, s.signature.data(), 4);
  for (const PatternBytes& p : s.patterns) out.insert(out.end(), p.begin(), p.end());
  for (const auto& d : s.data) out.insert(out.end(), d.begin(), d.end());
  out.insert(out.end(), s.trailer.begin(), s.trailer.end());
  return out;
}

inline std::vector<uint8_t> noise(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on each run. The top
    // byte is taken because the low bits of such a generator repeat after short periods.
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return v;
}

// A MOD file read the way other players read it, straight from the format
// and apart from the program's reader: the file holds 1 + the highest of
// all 128 sequence bytes patterns, the sample data follow them.
struct PlainMod {
  bool complete = false;  // the file holds every byte the header promises
  int samples = 31;
  uint8_t song_length = 0;
  std::array<uint8_t, 128> order{};
  std::vector<PatternBytes> patterns;
  std::vector<SampleRecord> records;
  std::vector<std::vector<uint8_t>> data;  // each record's 2 x length bytes
  size_t trailing = 0;                     // bytes after the sample data
};

inline PlainMod read_plain_mod(const std::vector<uint8_t>& f) {
  PlainMod m;
  if (f.size() < 1084) return m;
  // Two of the four characters decide, so "M.K." and "M!K!" both pass, as does "FLT4".
  const bool wide = (f[1080] == 'M' && f[1082] == 'K') || (f[1080] == 'F' && f[1082] == 'T');
  m.samples = wide ? 31 : 15;
  size_t at = 20;
  for (int i = 0; i < m.samples; ++i, at += 30) {
    SampleRecord r;
    // A name of 22 characters has no closing zero, so the search is bounded by the field.
    r.name.assign(reinterpret_cast<const char*>(&f[at]), strnlen(reinterpret_cast<const char*>(&f[at]), 22));
    r.length = static_cast<uint16_t>(f[at + 22] << 8 | f[at + 23]);
    r.finetune = f[at + 24];
    r.volume = f[at + 25];
    r.loop_start = static_cast<uint16_t>(f[at + 26] << 8 | f[at + 27]);
    r.loop_length = static_cast<uint16_t>(f[at + 28] << 8 | f[at + 29]);
    m.records.push_back(r);
  }
  m.song_length = f[at];
  std::memcpy(m.order.data(), &f[at + 2], 128);
  at = wide ? 1084 : 600;
  int count = 0;
  for (uint8_t o : m.order)
    if (o < 128) count = std::max(count, o + 1);
  for (int p = 0; p < count; ++p, at += 1024) {
    // Returning here leaves complete false but keeps the patterns read so far.
    if (at + 1024 > f.size()) return m;
    PatternBytes b;
    std::memcpy(b.data(), &f[at], 1024);
    m.patterns.push_back(b);
  }
  for (const SampleRecord& r : m.records) {
    const size_t n = 2u * r.length;
    if (at + n > f.size()) return m;
    m.data.emplace_back(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + n));
    at += n;
  }
  m.trailing = f.size() - at;
  m.complete = true;
  return m;
}

// These nine bytes are the + 9 in the tests' file size checks.
inline const std::vector<uint8_t> OUR_STAMP = {0x00, 0x11, 0x55, 0x33, 0x22, 0x11, 4, 1, 0};

}  // namespace kvtest
