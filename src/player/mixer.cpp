// The mixer: four tracks into a left and a right 16-bit sum per output
// sample, and the output routines that turn the sums into device values.
#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KV_MIXER_WINDOWS 1
#endif

#include "platform/host_cpu.h"
#include "platform/ports.h"
#include "platform/program_state.h"
#include "platform/sound/sound.h"
#include "player/driver_internal.h"
#include "player/driver_tables.h"

namespace kv {

namespace {

// The mixer keeps each track's position and fraction as one 24-bit number
// (16 bits of words, 8 of fraction): a step is one add, the byte offset one
// shift (offset = number >> 7).
//
// Each track is mixed on its own into its side's sums, in stretches that
// reach neither its end mark nor the end of its data block: such a stretch
// runs without any check per sample. The checks (end mark, loop, the data's
// limits) are made once a stretch, so a track looping a few words costs a
// few checks per loop pass and slows no other track down. A sample that does
// not fit a stretch (at a limit, past the data) is taken by the rule itself.
// Tracks that are off or finished are not visited at all.
//
// Where the CPU has a byte shuffle (SSSE3), a stretch at up to one word a
// sample is mixed eight samples at a time from one 16-byte load ("windows"),
// and with AVX2 two windows at a time; the plain loop does the same work
// sample by sample and gives the same sums. A short loop that a block plays
// many times over is one run of windows over the loop repeated.

// The vector paths can be switched off to compare them with the plain ones.
struct MixerOptions {
  MixerVectors most = MixerVectors::AVX512;
};
MixerOptions mixer_options;
const ProgramStateRecord mixer_options_record{"mixer options", StateLayer::CORE, [] { reset_record(mixer_options); }};

// The best vector build both the CPU and the options allow.
MixerVectors vectors_now() {
  if (mixer_options.most >= MixerVectors::AVX512 && host_has_avx2() && host_has_avx512vbmi())
    return MixerVectors::AVX512;
  if (mixer_options.most >= MixerVectors::AVX2 && host_has_avx2()) return MixerVectors::AVX2;
  if (mixer_options.most >= MixerVectors::SSSE3 && host_has_ssse3()) return MixerVectors::SSSE3;
  return MixerVectors::NONE;
}

constexpr uint32_t BLOCK2_MARK = 65536u << 7;  // first position whose byte is in block 2

// The byte at a position by the rule: silence outside the data.
inline int byte_at(const TrackMixer& m, uint32_t acc) {
  const uint32_t b = acc >> 7;
  return b < m.limit1 ? m.data1[b] : (b - 65536 < m.limit2 ? m.data2[b - 65536] : 0);
}

// k samples of one track added to out: no check, no branch.
inline void add_stretch(uint16_t* out, uint32_t k, const int8_t* base, uint32_t run, uint32_t step, int volume) {
  uint16_t* const end4 = out + (k & ~3u);
  uint16_t* const end = out + k;
  const uint32_t step2 = 2 * step, step3 = 3 * step, step4 = 4 * step;
  while (out != end4) {
    out[0] = static_cast<uint16_t>(out[0] + base[(run + step) >> 7] * volume);
    out[1] = static_cast<uint16_t>(out[1] + base[(run + step2) >> 7] * volume);
    out[2] = static_cast<uint16_t>(out[2] + base[(run + step3) >> 7] * volume);
    out[3] = static_cast<uint16_t>(out[3] + base[(run + step4) >> 7] * volume);
    run += step4;
    out += 4;
  }
  while (out != end) {
    run += step;
    *out = static_cast<uint16_t>(*out + base[run >> 7] * volume);
    ++out;
  }
}

// Eight samples at a step of at most one word read bytes that lie within 16
// of the first one: one load of those 16 bytes and one byte shuffle give all
// eight, where the plain loop loads them one by one.
constexpr uint32_t WINDOW_SAMPLES = 8;
constexpr uint32_t WINDOW_BYTES = 16;
constexpr uint32_t WINDOW_MAX_STEP = 0x100;  // (127 + 7 × step) >> 7 stays below 16
// Windows whose 16 bytes would reach past a block's limit read a copy of its
// last bytes instead, with room after them; a stretch that lies wholly in
// those bytes is taken from the copy in one run.
constexpr uint32_t TAIL_BYTES = 256;

// Where a short loop's passes come from, for loop_passes: the copy of the
// bytes they read, and the positions of the loop start and end.
struct LoopPasses {
  const int8_t* bytes;  // bytes[0] is the byte at the loop start
  uint32_t start_mark;  // loop start << 8
  uint32_t end_mark;    // loop end << 8
};

#ifdef KV_MIXER_WINDOWS
// What every window of a track's stretch shares.
struct WindowSetup {
  __m128i lane;          // 0 .. 7
  __m128i offsets;       // of samples 0 .. 7 from the first one's fraction, in 16 bits
  __m128i offsets_high;  // of samples 8 .. 15 (used at steps of half a word or less)
  __m128i gain;
  uint32_t step;
  bool sixteen;
};

__attribute__((target("ssse3"), always_inline)) inline WindowSetup window_setup(uint32_t step, int volume) {
  WindowSetup w;
  const __m128i step16 = _mm_set1_epi16(static_cast<int16_t>(step));
  w.lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  w.offsets = _mm_mullo_epi16(step16, w.lane);  // at most 7 × 256
  w.offsets_high = _mm_add_epi16(w.offsets, _mm_slli_epi16(step16, 3));
  w.gain = _mm_set1_epi16(static_cast<int16_t>(volume));
  w.step = step;
  w.sixteen = step <= WINDOW_MAX_STEP / 2;  // (127 + 15 × step) >> 7 stays below 16
  return w;
}

// The eight samples from the one after run, times the volume.
__attribute__((target("ssse3"), always_inline)) inline __m128i window_values(const WindowSetup& w,
                                                                             const int8_t* base, uint32_t run) {
  const uint32_t first = run + w.step;
  const __m128i fraction = _mm_set1_epi16(static_cast<int16_t>(first & 0x7F));
  const __m128i index = _mm_srli_epi16(_mm_add_epi16(fraction, w.offsets), 7);
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + (first >> 7)));
  const __m128i picked = _mm_shuffle_epi8(bytes, _mm_packus_epi16(index, index));
  const __m128i values = _mm_srai_epi16(_mm_unpacklo_epi8(picked, picked), 8);  // sign-extended
  return _mm_mullo_epi16(values, w.gain);
}

// A window's values into the sums: added to them, or (STORE: the first
// track of a side) stored over the middle, which saves clearing the sums
// first and reading them back.
template <bool STORE>
__attribute__((target("ssse3"), always_inline)) inline void put(__m128i* o, __m128i v) {
  _mm_storeu_si128(o, _mm_add_epi16(STORE ? _mm_set1_epi16(static_cast<int16_t>(0x8000)) : _mm_loadu_si128(o), v));
}

template <bool STORE>
__attribute__((target("avx2"), always_inline)) inline void put(__m256i* o, __m256i v) {
  _mm256_storeu_si256(o,
                      _mm256_add_epi16(STORE ? _mm256_set1_epi16(static_cast<int16_t>(0x8000)) : _mm256_loadu_si256(o), v));
}

// k samples, in windows of eight (or sixteen); the last one, if short, adds
// nothing past the k-th sample (stores the middle there) but reads and
// writes the whole window: out must have room for k rounded up to eight,
// and each window's 16 bytes must be readable.
template <bool STORE = false>
__attribute__((target("ssse3"), always_inline)) inline void windows(const WindowSetup& w, uint16_t* out, uint32_t k,
                                                                    const int8_t* base, uint32_t run) {
  const uint32_t step = w.step;
  if (w.sixteen) {
    uint16_t* const end = out + k / 16 * 16;
    for (; out != end; out += 16, run += 16 * step) {
      const uint32_t first = run + step;
      const __m128i fraction = _mm_set1_epi16(static_cast<int16_t>(first & 0x7F));
      const __m128i index = _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(fraction, w.offsets), 7),
                                             _mm_srli_epi16(_mm_add_epi16(fraction, w.offsets_high), 7));
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + (first >> 7)));
      const __m128i picked = _mm_shuffle_epi8(bytes, index);
      const __m128i low = _mm_mullo_epi16(_mm_srai_epi16(_mm_unpacklo_epi8(picked, picked), 8), w.gain);
      const __m128i high = _mm_mullo_epi16(_mm_srai_epi16(_mm_unpackhi_epi8(picked, picked), 8), w.gain);
      __m128i* o = reinterpret_cast<__m128i*>(out);
      put<STORE>(o, low);
      put<STORE>(o + 1, high);
    }
    k %= 16;
  }
  uint16_t* const end = out + k / WINDOW_SAMPLES * WINDOW_SAMPLES;
  for (; out != end; out += WINDOW_SAMPLES, run += WINDOW_SAMPLES * step) {
    put<STORE>(reinterpret_cast<__m128i*>(out), window_values(w, base, run));
  }
  if (const uint32_t rest = k % WINDOW_SAMPLES) {
    const __m128i keep = _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(rest)), w.lane);
    put<STORE>(reinterpret_cast<__m128i*>(out), _mm_and_si128(window_values(w, base, run), keep));
  }
}

__attribute__((target("ssse3"))) void add_windows(uint16_t* out, uint32_t k, const int8_t* base, uint32_t run,
                                                  uint32_t step, int volume) {
  windows(window_setup(step, volume), out, k, base, run);
}

// The same samples stored over the middle.
__attribute__((target("ssse3"))) void store_windows(uint16_t* out, uint32_t k, const int8_t* base, uint32_t run,
                                                    uint32_t step, int volume) {
  windows<true>(window_setup(step, volume), out, k, base, run);
}

// Whole passes of a short loop from acc (at or after the loop start, before
// its end mark) while the block has room: the samples up to the end mark,
// then the wrap to the loop start, keeping the fraction. Returns the samples
// done; acc is where the last pass stopped (on the end mark once the pass
// is done, as after any sample).
__attribute__((target("ssse3"))) uint32_t loop_passes(uint16_t* out, uint32_t n, uint32_t room, uint32_t& acc,
                                                      const LoopPasses& loop, uint32_t step, int volume,
                                                      uint64_t inverse) {
  const WindowSetup w = window_setup(step, volume);
  uint32_t i = 0;
  uint32_t a = acc;
  for (;;) {
    const uint32_t k = std::min(static_cast<uint32_t>(((loop.end_mark - a - 1) * inverse) >> 40) + 1, n - i);
    if (i + ((k + 7) & ~7u) > room) break;  // the block's last samples: by the caller
    windows(w, out + i, k, loop.bytes, a - loop.start_mark);
    a += k * step;
    i += k;
    if (i == n) break;
    a = loop.start_mark | (a & 0xFF);  // on the end mark: wraps
  }
  acc = a;
  return i;
}

// With AVX2 each 128-bit lane does one window's work from its own 16 bytes:
// 32 samples a round at steps of up to half a word, 16 up to a word, the
// same values as the windows above; the rest of a stretch by those.
template <bool STORE = false>
__attribute__((target("avx2"), always_inline)) inline void wide_windows(const WindowSetup& w, uint16_t* out, uint32_t k,
                                                                        const int8_t* base, uint32_t run) {
  const uint32_t step = w.step;
  const __m256i gain = _mm256_broadcastsi128_si256(w.gain);
  const __m256i fraction_mask = _mm256_set1_epi16(0x7F);
  // The first sample's fraction in each lane, kept up from round to round
  // (the fraction of a sum is the sum of the fractions, modulo 128).
  const uint32_t lane_samples = w.sixteen ? 16 : 8;
  __m256i fraction = _mm256_setr_m128i(_mm_set1_epi16(static_cast<int16_t>((run + step) & 0x7F)),
                                       _mm_set1_epi16(static_cast<int16_t>((run + step + lane_samples * step) & 0x7F)));
  if (w.sixteen) {
    if (k < 32) return windows<STORE>(w, out, k, base, run);
    const __m256i offsets = _mm256_broadcastsi128_si256(w.offsets);
    const __m256i offsets_high = _mm256_broadcastsi128_si256(w.offsets_high);
    const __m256i advance = _mm256_set1_epi16(static_cast<int16_t>((32 * step) & 0x7F));
    uint16_t* const end = out + k / 32 * 32;
    for (; out != end; out += 32, run += 32 * step) {
      const uint32_t first = run + step;
      const __m256i index = _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(fraction, offsets), 7),
                                                _mm256_srli_epi16(_mm256_add_epi16(fraction, offsets_high), 7));
      const __m256i bytes = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + (first >> 7)))),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + ((first + 16 * step) >> 7))), 1);
      const __m256i picked = _mm256_shuffle_epi8(bytes, index);
      const __m256i low = _mm256_mullo_epi16(_mm256_cvtepi8_epi16(_mm256_castsi256_si128(picked)), gain);
      const __m256i high = _mm256_mullo_epi16(_mm256_cvtepi8_epi16(_mm256_extracti128_si256(picked, 1)), gain);
      __m256i* o = reinterpret_cast<__m256i*>(out);
      put<STORE>(o, low);
      put<STORE>(o + 1, high);
      fraction = _mm256_and_si256(_mm256_add_epi16(fraction, advance), fraction_mask);
    }
    return windows<STORE>(w, out, k % 32, base, run);
  }
  if (k < 16) return windows<STORE>(w, out, k, base, run);
  const __m256i offsets = _mm256_broadcastsi128_si256(w.offsets);
  const __m256i advance = _mm256_set1_epi16(static_cast<int16_t>((16 * step) & 0x7F));
  uint16_t* const end = out + k / 16 * 16;
  for (; out != end; out += 16, run += 16 * step) {
    const uint32_t first = run + step;
    const __m256i index = _mm256_srli_epi16(_mm256_add_epi16(fraction, offsets), 7);
    const __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(base + (first >> 7)))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + ((first + 8 * step) >> 7))), 1);
    const __m256i picked = _mm256_shuffle_epi8(bytes, _mm256_packus_epi16(index, index));
    const __m256i values = _mm256_srai_epi16(_mm256_unpacklo_epi8(picked, picked), 8);  // sign-extended
    put<STORE>(reinterpret_cast<__m256i*>(out), _mm256_mullo_epi16(values, gain));
    fraction = _mm256_and_si256(_mm256_add_epi16(fraction, advance), fraction_mask);
  }
  windows<STORE>(w, out, k % 16, base, run);
}

__attribute__((target("avx2"))) void add_windows_avx2(uint16_t* out, uint32_t k, const int8_t* base, uint32_t run,
                                                      uint32_t step, int volume) {
  wide_windows(window_setup(step, volume), out, k, base, run);
}

__attribute__((target("avx2"))) void store_windows_avx2(uint16_t* out, uint32_t k, const int8_t* base, uint32_t run,
                                                        uint32_t step, int volume) {
  wide_windows<true>(window_setup(step, volume), out, k, base, run);
}

// With AVX-512's byte permutes one window of 64 bytes gives 64 samples at
// steps of up to half a word, 32 up to a word; its load takes just the
// bytes the samples read (the plain loop reads each of them), and the rest
// of a stretch goes to the rounds above.
template <bool STORE>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void put(__m512i* o, __m512i v) {
  _mm512_storeu_si512(o, _mm512_add_epi16(STORE ? _mm512_set1_epi16(static_cast<int16_t>(0x8000)) : _mm512_loadu_si512(o), v));
}

constexpr std::array<uint16_t, 32> ZMM_LANES = [] {
  std::array<uint16_t, 32> a{};
  for (uint16_t j = 0; j < 32; ++j) a[j] = j;
  return a;
}();
// The low bytes of two vectors of 32 words, in order: 64 byte indices.
constexpr std::array<uint8_t, 64> LOW_BYTES = [] {
  std::array<uint8_t, 64> a{};
  for (uint8_t j = 0; j < 32; ++j) {
    a[j] = static_cast<uint8_t>(2 * j);
    a[32 + j] = static_cast<uint8_t>(64 + 2 * j);
  }
  return a;
}();

template <bool STORE>
__attribute__((target("avx512f,avx512bw,avx512vbmi,avx2"), always_inline)) inline void zmm_windows(
    const WindowSetup& w, uint16_t* out, uint32_t k, const int8_t* base, uint32_t run) {
  const uint32_t step = w.step;
  const uint32_t per = w.sixteen ? 64 : 32;
  if (k >= per) {
    const __m512i step16 = _mm512_set1_epi16(static_cast<int16_t>(step));
    const __m512i offsets = _mm512_mullo_epi16(step16, _mm512_loadu_si512(ZMM_LANES.data()));  // j × step
    const __m512i offsets_high = _mm512_add_epi16(offsets, _mm512_slli_epi16(step16, 5));     // (32 + j) × step
    const __m512i low_bytes = _mm512_loadu_si512(LOW_BYTES.data());
    const __m512i gain = _mm512_set1_epi16(static_cast<int16_t>(_mm_extract_epi16(w.gain, 0)));
    // (The masked forms throughout: GCC 12 warns of the plain ones' undefined start.)
    constexpr __mmask64 ALL = ~0ull;
    uint16_t* const end = out + k / per * per;
    for (; out != end; out += per, run += per * step) {
      const uint32_t first = run + step;
      const uint32_t fraction = first & 0x7F;
      const __m512i f = _mm512_set1_epi16(static_cast<int16_t>(fraction));
      const uint32_t bytes = ((fraction + (per - 1) * step) >> 7) + 1;  // 64 at most
      const __m512i window = _mm512_maskz_loadu_epi8(~0ull >> (64 - bytes), base + (first >> 7));
      const __m512i index = _mm512_srli_epi16(_mm512_add_epi16(f, offsets), 7);
      __m512i* o = reinterpret_cast<__m512i*>(out);
      if (per == 64) {
        const __m512i index_high = _mm512_srli_epi16(_mm512_add_epi16(f, offsets_high), 7);
        const __m512i picked =
            _mm512_maskz_permutexvar_epi8(ALL, _mm512_permutex2var_epi8(index, low_bytes, index_high), window);
        put<STORE>(o, _mm512_mullo_epi16(_mm512_cvtepi8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, picked, 0)), gain));
        put<STORE>(o + 1,
                   _mm512_mullo_epi16(_mm512_cvtepi8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, picked, 1)), gain));
      } else {
        const __m512i picked =
            _mm512_maskz_permutexvar_epi8(ALL, _mm512_permutex2var_epi8(index, low_bytes, index), window);
        put<STORE>(o, _mm512_mullo_epi16(_mm512_cvtepi8_epi16(_mm512_maskz_extracti64x4_epi64(0xFF, picked, 0)), gain));
      }
    }
    k %= per;
  }
  wide_windows<STORE>(w, out, k, base, run);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,avx2"))) void add_windows_avx512(uint16_t* out, uint32_t k,
                                                                                    const int8_t* base, uint32_t run,
                                                                                    uint32_t step, int volume) {
  zmm_windows<false>(window_setup(step, volume), out, k, base, run);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi,avx2"))) void store_windows_avx512(uint16_t* out, uint32_t k,
                                                                                      const int8_t* base, uint32_t run,
                                                                                      uint32_t step, int volume) {
  zmm_windows<true>(window_setup(step, volume), out, k, base, run);
}

// loop_passes with the wide windows.
__attribute__((target("avx2"))) uint32_t loop_passes_avx2(uint16_t* out, uint32_t n, uint32_t room, uint32_t& acc,
                                                          const LoopPasses& loop, uint32_t step, int volume,
                                                          uint64_t inverse) {
  const WindowSetup w = window_setup(step, volume);
  uint32_t i = 0;
  uint32_t a = acc;
  for (;;) {
    const uint32_t k = std::min(static_cast<uint32_t>(((loop.end_mark - a - 1) * inverse) >> 40) + 1, n - i);
    if (i + ((k + 7) & ~7u) > room) break;
    wide_windows(w, out + i, k, loop.bytes, a - loop.start_mark);
    a += k * step;
    i += k;
    if (i == n) break;
    a = loop.start_mark | (a & 0xFF);
  }
  acc = a;
  return i;
}

bool cpu_has_windows() { return host_has_ssse3(); }
#else
void add_windows(uint16_t*, uint32_t, const int8_t*, uint32_t, uint32_t, int) {}
void add_windows_avx2(uint16_t*, uint32_t, const int8_t*, uint32_t, uint32_t, int) {}
void store_windows(uint16_t*, uint32_t, const int8_t*, uint32_t, uint32_t, int) {}
void store_windows_avx2(uint16_t*, uint32_t, const int8_t*, uint32_t, uint32_t, int) {}
void add_windows_avx512(uint16_t*, uint32_t, const int8_t*, uint32_t, uint32_t, int) {}
void store_windows_avx512(uint16_t*, uint32_t, const int8_t*, uint32_t, uint32_t, int) {}
uint32_t loop_passes(uint16_t*, uint32_t, uint32_t, uint32_t&, const LoopPasses&, uint32_t, int, uint64_t) { return 0; }
uint32_t loop_passes_avx2(uint16_t*, uint32_t, uint32_t, uint32_t&, const LoopPasses&, uint32_t, int, uint64_t) {
  return 0;
}
bool cpu_has_windows() { return false; }
#endif

// The windows of the best vector build allowed: added, or stored over the
// middle.
using WindowsFn = void (*)(uint16_t*, uint32_t, const int8_t*, uint32_t, uint32_t, int);
WindowsFn windows_of(MixerVectors vectors, bool store) {
  if (vectors == MixerVectors::AVX512) return store ? store_windows_avx512 : add_windows_avx512;
  if (vectors == MixerVectors::AVX2) return store ? store_windows_avx2 : add_windows_avx2;
  return store ? store_windows : add_windows;
}

// A short loop is played pass after pass from a copy of the bytes its
// passes read (silence where they lie past the data), with room after them:
// each pass is then one run of windows, with no check inside it.
constexpr uint32_t LOOP_COPY_BYTES = 256;

struct LoopCopy {
  alignas(16) int8_t bytes[LOOP_COPY_BYTES + WINDOW_BYTES];
  bool made = false;
};

// The bytes a short loop's passes read, from `first` in block 1 (silence
// past the data), with room after them.
void make_loop_copy(LoopCopy& loop, const TrackMixer& m, uint32_t first, uint32_t span) {
  const uint32_t have = m.limit1 > first ? std::min(span, m.limit1 - first) : 0;
  if (have) std::memcpy(loop.bytes, m.data1 + first, have);
  // Fixed-size clears are single stores; most loops end at most a word
  // short of the data's end.
  if (span - have > WINDOW_BYTES) std::memset(loop.bytes + have, 0, span - have);
  std::memset(loop.bytes + have, 0, WINDOW_BYTES);
  std::memset(loop.bytes + span, 0, WINDOW_BYTES);
  loop.made = true;
}

// A short loop of many passes a block, played as one run of windows over the
// loop repeated: each pass then reads what it reads from the loop's copy,
// but for its last sample, which reads one of the two bytes after the loop
// end (the first sample whose position reaches the end mark) and there finds
// the loop's first bytes; that sample is mended afterwards, where the bytes
// differ. The wrap keeps the fraction, and a pass ends less than a step
// (at most a word) past the end mark, so the positions run on unbroken
// (less the loop's length at each wrap). Returns false, having done nothing,
// where the block lacks the room the windows may use.
// n × a word from where the block starts in the loop, a window
constexpr uint32_t STREAM_BYTES = MIX_BLOCK * 2 + LOOP_COPY_BYTES + 2 * WINDOW_BYTES;

bool loop_stream(uint16_t* out, uint32_t n, uint32_t room, uint32_t& acc, const LoopPasses& loop, uint32_t step,
                 int volume, uint64_t inverse, MixerVectors vectors, bool store = false) {
  if (((n + 7) & ~7u) > room || n > MIX_BLOCK) return false;
  const uint32_t length = loop.end_mark - loop.start_mark;  // a multiple of 256
  const uint32_t period = length >> 7;                       // in bytes, at least 2
  const uint32_t phase = acc - loop.start_mark;              // below the loop's length
  const uint32_t stream_end = phase + n * step;              // after the n samples, the loop unbroken
  const uint32_t fill = (stream_end >> 7) + WINDOW_BYTES;
  // The stream is made in pieces of a fixed size (single moves, no call):
  // first the loop repeated up to a width of at least a piece, with a piece
  // more after it, then the stream piece by piece from there.
  constexpr uint32_t PIECE = 32;
  alignas(32) int8_t repeated[LOOP_COPY_BYTES + 2 * PIECE];
  for (uint32_t j = 0; j < period; j += PIECE) std::memcpy(repeated + j, loop.bytes + j, PIECE);
  uint32_t width = period;  // a multiple of the period
  for (; width < PIECE; width *= 2) {
    int8_t piece[PIECE];  // what is there already, then moved up: a copy, never an overlap
    std::memcpy(piece, repeated, PIECE);
    std::memcpy(repeated + width, piece, PIECE);
  }
  std::memcpy(repeated + width, repeated, PIECE);
  alignas(32) int8_t bytes[STREAM_BYTES + PIECE];
  for (uint32_t j = 0, at = 0; j < fill; j += PIECE) {
    std::memcpy(bytes + j, repeated + at, PIECE);
    at += PIECE;
    if (at >= width) at -= width;
  }
  windows_of(vectors, store)(out, n, bytes, phase, step, volume);
  // Each pass's last sample, where the bytes after the loop end are not its
  // first two.
  const int mend[2] = {(loop.bytes[period] - loop.bytes[0]) * volume, (loop.bytes[period + 1] - loop.bytes[1]) * volume};
  if (mend[0] != 0 || mend[1] != 0) {
    // In the stream the j-th pass ends at the first sample that reaches
    // (j + 1) × the length; each pass's end is found on its own, so the
    // passes make no chain of work from one to the next.
    for (uint32_t end = length;; end += length) {
      const uint32_t i = static_cast<uint32_t>(((end - phase - 1) * inverse) >> 40) + 1;  // counted from 1
      if (i > n) break;
      const uint32_t past = phase + i * step - end;  // below a step: which byte after the loop end it read
      out[i - 1] = static_cast<uint16_t>(out[i - 1] + mend[past >> 7]);
    }
  }
  // The last sample's pass: the position is left unwrapped after it, as
  // after any sample.
  const uint32_t pass = (stream_end - step) / length;
  acc = loop.start_mark + stream_end - pass * length;
  return true;
}

// A copy of a block's last bytes, for the windows near its limit.
struct Tail {
  alignas(16) int8_t bytes[TAIL_BYTES + WINDOW_BYTES];
  const int8_t* of = nullptr;  // the block copied; its data does not change while a block is mixed
  uint32_t from = 0;           // the offset of bytes[0] in it
};

inline void add_constant(uint16_t* out, uint32_t k, int value) {
  const auto v = static_cast<uint16_t>(value);
  for (uint32_t j = 0; j < k; ++j) out[j] = static_cast<uint16_t>(out[j] + v);
}

// Exact quotients by multiplication: x / step = (x * inverse) >> 40 for
// x < 2^24, with inverse = 2^40 / step + 1 (0 for step 0). The division
// costs more than the rest of a block's planning, and a track's step
// changes at most once a tick: the last ones are kept, a few a thread.
uint64_t step_inverse(uint32_t step) {
  struct Kept {
    uint32_t step = 0;
    uint64_t inverse = 0;  // step 0's
  };
  thread_local Kept kept[64];
  Kept& k = kept[step & 63];
  if (k.step != step) k = {step, step ? (uint64_t{1} << 40) / step + 1 : 0};
  return k.inverse;
}

// A few samples (one per timer interrupt on the live path) of one track by
// the rule itself: planning stretches would cost more than it saves.
void mix_track_few(TrackMixer& m, uint16_t* out, uint32_t n) {
  uint32_t acc = (uint32_t{m.position} << 8) | m.fraction;
  for (uint32_t i = 0; i < n; ++i) {
    if (acc >= uint32_t{m.end} << 8) {
      if (m.loop_end == 0) break;  // finished: silent until the track's next note
      m.end = m.loop_end;
      acc = (uint32_t{m.loop_start} << 8) | (acc & 0xFF);
    }
    acc = (acc + m.step) & 0xFFFFFF;
    out[i] = static_cast<uint16_t>(out[i] + byte_at(m, acc) * m.mix_volume);
  }
  m.position = static_cast<uint16_t>(acc >> 8);
  m.fraction = static_cast<uint8_t>(acc);
}

// k samples of a stretch in windows: straight from base while a window's 16
// bytes lie before the limit (`bytes` readable from base), the rest from a
// copy of the block's last bytes. out has room for k rounded up to eight.
void add_stretch_windows(uint16_t* out, uint32_t k, const int8_t* base, uint32_t run, uint32_t bytes, uint32_t step,
                         int volume, uint64_t inverse, Tail& tail, MixerVectors vectors) {
  const WindowsFn add = windows_of(vectors, false);
  const auto quotient = [inverse](uint32_t x) { return static_cast<uint32_t>((x * inverse) >> 40); };
  const uint32_t first = run + step;
  // Samples whose window lies before the limit (windows start at samples
  // 1, 9, 17 ...: each from one of those samples on).
  uint32_t direct = 0;
  if (bytes >= WINDOW_BYTES && first < (bytes - (WINDOW_BYTES - 1)) << 7) {
    const uint32_t fit = quotient(((bytes - (WINDOW_BYTES - 1)) << 7) - first - 1) + 1;
    direct = std::min(k, (fit + WINDOW_SAMPLES - 1) / WINDOW_SAMPLES * WINDOW_SAMPLES);
  }
  const uint32_t from = bytes > TAIL_BYTES ? bytes - TAIL_BYTES : 0;
  if (direct < k && (first >> 7) >= from) direct = 0;  // all of it from the copy: one pass
  if (direct) add(out, direct, base, run, step, volume);
  if (direct == k) return;
  // The rest starts 15 bytes or less before the limit (or the whole stretch
  // lies in the copy) and ends before it.
  run += direct * step;
  if (tail.of != base) {
    std::memcpy(tail.bytes, base + from, bytes - from);
    const uint32_t copied = bytes - from;  // TAIL_BYTES but near a block's start
    std::memset(tail.bytes + copied, 0, WINDOW_BYTES);
    if (copied < TAIL_BYTES) std::memset(tail.bytes + copied + WINDOW_BYTES, 0, TAIL_BYTES - copied);
    tail.of = base;
    tail.from = from;
  }
  add(out + direct, k - direct, tail.bytes, run - (tail.from << 7), step, volume);
}

// A side's sums before any track adds to them, for the n samples of a block
// (the vector builds up to the next multiple of 16, for the windows' last
// reads; MIX_BLOCK is one): a store a register.
constexpr std::array<uint16_t, MIX_BLOCK> MIDDLE = [] {
  std::array<uint16_t, MIX_BLOCK> a{};
  a.fill(0x8000);
  return a;
}();

void fill_middle(uint16_t* out, uint32_t n) {
  std::memcpy(out, MIDDLE.data(), n * sizeof(uint16_t));  // the C library's vector copy
}

#ifdef KV_MIXER_WINDOWS
void fill_middle_sse2(uint16_t* out, uint32_t n) {
  const __m128i middle = _mm_set1_epi16(static_cast<int16_t>(0x8000));
  for (uint32_t i = 0; i < n; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), middle);
}

__attribute__((target("avx2"))) void fill_middle_avx2(uint16_t* out, uint32_t n) {
  const __m256i middle = _mm256_set1_epi16(static_cast<int16_t>(0x8000));
  for (uint32_t i = 0; i < n; i += 16) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), middle);
}
#endif

static_assert(MIX_BLOCK % 16 == 0);

void fill_sums(uint16_t* out, uint32_t n, MixerVectors vectors) {
#ifdef KV_MIXER_WINDOWS
  if (vectors >= MixerVectors::AVX2) return fill_middle_avx2(out, n);
  if (vectors == MixerVectors::SSSE3) return fill_middle_sse2(out, n);
#endif
  fill_middle(out, n);
}

// Most blocks of most tracks: every sample before the end mark and every
// window's bytes in block 1, one run with nothing to plan. Kept out of
// mix_track, whose frame the planning needs: this is most of the calls.
inline bool mix_run(TrackMixer& m, uint16_t* out, uint32_t n, uint32_t room, MixerVectors vectors, bool first) {
  const uint32_t step = m.step;
  if (vectors == MixerVectors::NONE || step > WINDOW_MAX_STEP || ((n + 7) & ~7u) > room) return false;
  const uint32_t acc = (uint32_t{m.position} << 8) | m.fraction;
  const uint32_t last = acc + n * step;  // below 2^25
  if (last - step >= uint32_t{m.end} << 8 || (last >> 7) + WINDOW_BYTES > m.limit1) return false;
  windows_of(vectors, first)(out, n, m.data1, acc, step, m.mix_volume);
  m.position = static_cast<uint16_t>(last >> 8);
  m.fraction = static_cast<uint8_t>(last);
  return true;
}

// n samples of one track added to out; position, fraction and end (it
// becomes the loop end at the first wrap) written back. out has room for
// `room` samples; windows may use it up to n rounded up to eight. The
// first track of a side (`first`) finds the sums not made yet: where it
// plays the block in one run it stores them, else it fills them first.
// (The blocks mix_run takes are not planned here.)
__attribute__((noinline)) void mix_track_planned(TrackMixer& m, uint16_t* out, uint32_t n, uint32_t room,
                                                 MixerVectors vectors, bool first) {
  uint32_t acc = (uint32_t{m.position} << 8) | m.fraction;
  uint32_t end_mark = uint32_t{m.end} << 8;
  const uint32_t step = m.step;
  const int volume = m.mix_volume;
  const uint64_t inverse = step_inverse(step);
  const auto quotient = [inverse](uint32_t x) { return static_cast<uint32_t>((x * inverse) >> 40); };
  const uint32_t mark1 = m.limit1 << 7;
  const uint32_t mark2 = m.limit2 ? (65536u + m.limit2) << 7 : 0;
  const bool windows = vectors != MixerVectors::NONE && step <= WINDOW_MAX_STEP;
  const bool wide = vectors >= MixerVectors::AVX2;
  Tail tail;
  // A loop whose passes read at most the copy's bytes, all in block 1 (the
  // last sample of a pass reads up to two bytes past the loop end).
  const uint32_t loop_first = uint32_t{m.loop_start} * 2;
  const uint32_t loop_span = (uint32_t{m.loop_end} - m.loop_start) * 2 + 2;
  const bool short_loop = windows && m.loop_end > m.loop_start && loop_span <= LOOP_COPY_BYTES &&
                          (uint32_t{m.loop_end} << 8) + step < BLOCK2_MARK;
  LoopCopy loop;
  // A block that starts inside a short loop it plays twice or more: one run
  // from where it is (the first pass a part of one), nothing planned.
  const uint32_t loop_mark = uint32_t{m.loop_start} << 8;
  if (short_loop && m.end == m.loop_end && acc >= loop_mark && acc < end_mark && step != 0 &&
      n * step >= 2 * (end_mark - loop_mark)) {
    make_loop_copy(loop, m, loop_first, loop_span);
    if (loop_stream(out, n, room, acc, LoopPasses{loop.bytes, loop_mark, end_mark}, step, volume, inverse, vectors,
                    first)) {
      m.position = static_cast<uint16_t>(acc >> 8);
      m.fraction = static_cast<uint8_t>(acc);
      return;
    }
  }
  if (first) fill_sums(out, n, vectors);
  uint32_t i = 0;
  while (i < n) {
    if (acc >= end_mark) {
      if (m.loop_end == 0) break;  // finished: silent until the track's next note
      m.end = m.loop_end;
      end_mark = uint32_t{m.loop_end} << 8;
      acc = (uint32_t{m.loop_start} << 8) | (acc & 0xFF);
      if (short_loop && acc < end_mark) {
        if (!loop.made) make_loop_copy(loop, m, loop_first, loop_span);
        const LoopPasses passes{loop.bytes, loop_first << 7, end_mark};
        // Two passes or more in what is left of the block: one run.
        if (step != 0 && (n - i) * step >= 2 * (end_mark - passes.start_mark) &&
            loop_stream(out + i, n - i, room - i, acc, passes, step, volume, inverse, vectors))
          break;
        i += (wide ? loop_passes_avx2 : loop_passes)(out + i, n - i, room - i, acc, passes, step, volume, inverse);
        continue;
      }
    }
    if (acc < end_mark) {
      if (step == 0) {  // stands still on one byte up to the block's end
        if (const int s = byte_at(m, acc) * volume) add_constant(out + i, n - i, s);
        break;
      }
      const uint32_t next = acc + step;
      const int8_t* base = nullptr;
      uint32_t bias = 0, limit_mark = 0;
      if (next < mark1) {
        base = m.data1;
        limit_mark = mark1;
      } else if (next >= BLOCK2_MARK && next < mark2) {
        base = m.data2;
        bias = BLOCK2_MARK;
        limit_mark = mark2;
      }
      if (base) {
        // Samples that start before the end mark, and of those the ones whose
        // bytes lie before the limit: at least one.
        const uint32_t to_end = quotient(end_mark - acc - 1) + 1;
        const uint32_t k = std::min({to_end, quotient(limit_mark - acc - 1), n - i});
        // The stretch's first byte lies in base; the position before it may
        // lie in the block before, so run is taken modulo 2^32 and only the
        // first sample's position is compared.
        const uint32_t run = acc - bias;
        if (windows && i + ((k + 7) & ~7u) <= room)
          add_stretch_windows(out + i, k, base, run, (limit_mark - bias) >> 7, step, volume, inverse, tail, vectors);
        else
          add_stretch(out + i, k, base, run, step, volume);
        // Samples after the limit and before the end mark read silence until
        // the next block's data: they add nothing.
        const uint32_t silence_end = bias ? 1u << 24 : BLOCK2_MARK;
        const uint32_t quiet = std::min({to_end - k, n - i - k, quotient(silence_end - acc - 1) - k});
        acc += (k + quiet) * step;  // stays below 2^24: no wrap
        i += k + quiet;
        continue;
      }
    }
    // One sample by the rule.
    acc = (acc + step) & 0xFFFFFF;
    out[i] = static_cast<uint16_t>(out[i] + byte_at(m, acc) * volume);
    ++i;
  }
  m.position = static_cast<uint16_t>(acc >> 8);
  m.fraction = static_cast<uint8_t>(acc);
}

inline void mix_track(TrackMixer& m, uint16_t* out, uint32_t n, uint32_t room, MixerVectors vectors, bool first) {
  if (!mix_run(m, out, n, room, vectors, first)) mix_track_planned(m, out, n, room, vectors, first);
}

// --- the quality step ---

template <uint8_t Q>
inline uint8_t quality_value(uint16_t v) {
  if constexpr (Q == QUALITY_NORMAL) {
    return static_cast<uint8_t>((v >> 8) + 128);
  } else if constexpr (Q == QUALITY_1BIT) {
    return CURVE_512[static_cast<uint16_t>(v + 32768) >> 7];
  } else {
    return CURVE_1024[static_cast<uint16_t>(v + 32768) >> 6];
  }
}

template <uint8_t Q>
inline uint8_t mono_value(uint16_t left, uint16_t right) {
  return quality_value<Q>(static_cast<uint16_t>(left + right));
}

template <uint8_t Q, uint8_t S>
inline void stereo_values(uint16_t left, uint16_t right, uint8_t& vl, uint8_t& vr) {
  int l = static_cast<int16_t>(left - 0x8000);
  int r = static_cast<int16_t>(right - 0x8000);
  if constexpr (S == SURROUND_1) {
    r = -r;
  } else if constexpr (S == SURROUND_2) {
    const int m = (l + r) >> 1;  // towards minus infinity
    l = m;
    r = -m;
  }
  // Each side carries two tracks: doubled to the scale of the mono sum.
  vl = quality_value<Q>(static_cast<uint16_t>(l * 2));
  vr = quality_value<Q>(static_cast<uint16_t>(r * 2));
}

// --- the devices' writes of one sample ---

template <uint8_t DEV>
inline void device_mono(PlayerDriver& d, uint8_t v) {
  if constexpr (DEV == DEVICE_PC_SPEAKER) {
    port_out(0x42, SPEAKER_TABLE[static_cast<uint8_t>(v - 128)]);
  } else if constexpr (DEV == DEVICE_DA_MONO) {
    port_out(d.da_port1, v);
  } else if constexpr (DEV == DEVICE_SOUND_BLASTER) {
    d.sb_dma_buffer[0] = v;
    d.sb_dma_buffer[1] = v;
  } else {
    port_out(0x389, static_cast<uint8_t>(v >> 2));
  }
}

template <uint8_t DEV>
inline void device_stereo(PlayerDriver& d, uint8_t vl, uint8_t vr) {
  if constexpr (DEV == DEVICE_STEREO_DA_1PORT) {
    const uint16_t p = d.da_port1;
    const uint16_t control = static_cast<uint16_t>(p + 2);
    port_out(p, vl);
    port_out(control, 1);
    port_out(control, 0);
    port_out(p, vr);
    port_out(control, 2);
    port_out(control, 0);
  } else if constexpr (DEV == DEVICE_STEREO_DA_2PORTS) {
    port_out(d.da_port1, vl);
    port_out(d.da_port2, vr);
  } else {
    d.sbpro_dma_buffer[0] = vl;
    d.sbpro_dma_buffer[1] = vr;
  }
}

constexpr bool stereo_device(uint8_t dev) {
  return dev == DEVICE_STEREO_DA_1PORT || dev == DEVICE_STEREO_DA_2PORTS || dev == DEVICE_SB_PRO;
}

// --- the output routines: chosen once, no branch on device, quality or
// surround inside ---

using PortsFn = void (*)(PlayerDriver& d, uint32_t n);
using RenderFn = void (*)(const PlayerDriver& d, uint8_t* out, uint32_t n);

struct OutputRoutine {
  PortsFn ports;
  RenderFn render;
  uint8_t channels;
  uint8_t device;
};

template <uint8_t DEV, uint8_t Q, uint8_t S>
void output_ports(PlayerDriver& d, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if constexpr (stereo_device(DEV)) {
      uint8_t vl, vr;
      stereo_values<Q, S>(d.mix_left[i], d.mix_right[i], vl, vr);
      device_stereo<DEV>(d, vl, vr);
    } else {
      device_mono<DEV>(d, mono_value<Q>(d.mix_left[i], d.mix_right[i]));
    }
    port_out(0x20, 0x20);  // end of interrupt
  }
}

template <bool STEREO, uint8_t Q, uint8_t S>
void render_values(const uint16_t* __restrict left, const uint16_t* __restrict right, uint8_t* __restrict out,
                   uint32_t n) {
  constexpr uint32_t CH = STEREO ? 2 : 1;
  // Groups of a fixed size, which the compiler turns into vector code.
  uint32_t g = 0;
  for (; g + 16 <= n; g += 16) {
    const uint16_t* l = left + g;
    const uint16_t* r = right + g;
    uint8_t* o = out + CH * g;
    for (uint32_t j = 0; j < 16; ++j) {
      if constexpr (STEREO) {
        stereo_values<Q, S>(l[j], r[j], o[2 * j], o[2 * j + 1]);
      } else {
        o[j] = mono_value<Q>(l[j], r[j]);
      }
    }
  }
  for (uint32_t i = g; i < n; ++i) {
    if constexpr (STEREO) {
      stereo_values<Q, S>(left[i], right[i], out[2 * i], out[2 * i + 1]);
    } else {
      out[i] = mono_value<Q>(left[i], right[i]);
    }
  }
}

// The normal quality's values are bits 7..14 of a side's sum (its sum × 2,
// the high byte) with the top bit flipped (+ 128), and the mono value is the
// high byte of both sums added, flipped: shifts and masks, done a register
// at a time. The same values as quality_value, by the same rule.
inline uint16_t normal_frame(uint16_t left, uint16_t right) {
  return static_cast<uint16_t>((((left >> 7) & 0x00FF) | ((right << 1) & 0xFF00)) ^ 0x8080);
}
inline uint8_t normal_mono(uint16_t left, uint16_t right) {
  return static_cast<uint8_t>((static_cast<uint16_t>(left + right) >> 8) ^ 0x80);
}

#ifdef KV_MIXER_WINDOWS
// A frame is one word: the left value in the low byte, the right in the high.
void normal_stereo_sse2(const uint16_t* left, const uint16_t* right, uint8_t* out, uint32_t n) {
  const __m128i low = _mm_set1_epi16(0x00FF), high = _mm_set1_epi16(static_cast<int16_t>(0xFF00));
  const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8080));
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(left + i));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + i));
    const __m128i v = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(l, 7), low), _mm_and_si128(_mm_slli_epi16(r, 1), high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_xor_si128(v, flip));
  }
  for (; i < n; ++i) {
    const uint16_t f = normal_frame(left[i], right[i]);
    std::memcpy(out + 2 * i, &f, 2);
  }
}

__attribute__((target("avx2"))) void normal_stereo_avx2(const uint16_t* left, const uint16_t* right, uint8_t* out,
                                                        uint32_t n) {
  const __m256i low = _mm256_set1_epi16(0x00FF), high = _mm256_set1_epi16(static_cast<int16_t>(0xFF00));
  const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(0x8080));
  uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(left + i));
    const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(right + i));
    const __m256i v =
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi16(l, 7), low), _mm256_and_si256(_mm256_slli_epi16(r, 1), high));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm256_xor_si256(v, flip));
  }
  // The compiler leaves this out before a tail call, and SSE code after
  // dirty upper halves runs several times slower on some CPUs.
  _mm256_zeroupper();
  normal_stereo_sse2(left + i, right + i, out + 2 * i, n - i);
}

// 32 frames a round; each side's byte picked by a mask in one bitwise
// select (A ? B : C, 0xCA).
__attribute__((target("avx512f,avx512bw,avx2"))) void normal_stereo_avx512(const uint16_t* left, const uint16_t* right,
                                                                           uint8_t* out, uint32_t n) {
  const __m512i low = _mm512_set1_epi16(0x00FF);
  const __m512i flip = _mm512_set1_epi16(static_cast<int16_t>(0x8080));
  uint32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m512i l = _mm512_loadu_si512(left + i);
    const __m512i r = _mm512_loadu_si512(right + i);
    const __m512i v = _mm512_ternarylogic_epi32(low, _mm512_srli_epi16(l, 7), _mm512_slli_epi16(r, 1), 0xCA);
    _mm512_storeu_si512(out + 2 * i, _mm512_xor_si512(v, flip));
  }
  _mm256_zeroupper();
  normal_stereo_avx2(left + i, right + i, out + 2 * i, n - i);
}

void normal_mono_sse2(const uint16_t* left, const uint16_t* right, uint8_t* out, uint32_t n) {
  const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
  uint32_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i* l = reinterpret_cast<const __m128i*>(left + i);
    const __m128i* r = reinterpret_cast<const __m128i*>(right + i);
    const __m128i a = _mm_srli_epi16(_mm_add_epi16(_mm_loadu_si128(l), _mm_loadu_si128(r)), 8);
    const __m128i b = _mm_srli_epi16(_mm_add_epi16(_mm_loadu_si128(l + 1), _mm_loadu_si128(r + 1)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(_mm_packus_epi16(a, b), flip));
  }
  for (; i < n; ++i) out[i] = normal_mono(left[i], right[i]);
}

__attribute__((target("avx2"))) void normal_mono_avx2(const uint16_t* left, const uint16_t* right, uint8_t* out,
                                                      uint32_t n) {
  const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
  uint32_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i* l = reinterpret_cast<const __m256i*>(left + i);
    const __m256i* r = reinterpret_cast<const __m256i*>(right + i);
    const __m256i a = _mm256_srli_epi16(_mm256_add_epi16(_mm256_loadu_si256(l), _mm256_loadu_si256(r)), 8);
    const __m256i b = _mm256_srli_epi16(_mm256_add_epi16(_mm256_loadu_si256(l + 1), _mm256_loadu_si256(r + 1)), 8);
    // The pack works lane by lane: the quarters put back in order.
    const __m256i v = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_xor_si256(v, flip));
  }
  _mm256_zeroupper();
  normal_mono_sse2(left + i, right + i, out + i, n - i);
}
#endif

template <bool STEREO, uint8_t Q, uint8_t S>
void output_render(const PlayerDriver& d, uint8_t* out, uint32_t n) {
  if constexpr (Q == QUALITY_NORMAL && (S == SURROUND_NONE || !STEREO)) {
#ifdef KV_MIXER_WINDOWS
    const MixerVectors v = vectors_now();
    if (v != MixerVectors::NONE) {
      const bool avx2 = v >= MixerVectors::AVX2;
      if constexpr (STEREO) {
        (v == MixerVectors::AVX512 ? normal_stereo_avx512 : avx2 ? normal_stereo_avx2 : normal_stereo_sse2)(
            d.mix_left, d.mix_right, out, n);
      } else {
        (avx2 ? normal_mono_avx2 : normal_mono_sse2)(d.mix_left, d.mix_right, out, n);
      }
      return;
    }
#endif
    for (uint32_t i = 0; i < n; ++i) {
      if constexpr (STEREO) {
        const uint16_t f = normal_frame(d.mix_left[i], d.mix_right[i]);
        std::memcpy(out + 2 * i, &f, 2);
      } else {
        out[i] = normal_mono(d.mix_left[i], d.mix_right[i]);
      }
    }
  } else {
    render_values<STEREO, Q, S>(d.mix_left, d.mix_right, out, n);
  }
}

template <uint8_t DEV, uint8_t Q, uint8_t S>
constexpr OutputRoutine routine() {
  return {&output_ports<DEV, Q, S>, &output_render<stereo_device(DEV), Q, S>,
          static_cast<uint8_t>(stereo_device(DEV) ? 2 : 1), DEV};
}

template <uint8_t DEV>
constexpr std::array<OutputRoutine, 3> mono_routines() {
  return {routine<DEV, QUALITY_NORMAL, SURROUND_NONE>(), routine<DEV, QUALITY_1BIT, SURROUND_NONE>(),
          routine<DEV, QUALITY_2BITS, SURROUND_NONE>()};
}

template <uint8_t DEV, uint8_t S>
constexpr std::array<OutputRoutine, 3> stereo_routines() {
  return {routine<DEV, QUALITY_NORMAL, S>(), routine<DEV, QUALITY_1BIT, S>(), routine<DEV, QUALITY_2BITS, S>()};
}

// 4 mono devices × 3 qualities, then 3 stereo devices × 3 surround methods ×
// 3 qualities: 39 routines.
constexpr std::array<OutputRoutine, 39> make_routines() {
  std::array<OutputRoutine, 39> r{};
  size_t i = 0;
  auto put = [&](const std::array<OutputRoutine, 3>& a) {
    for (const OutputRoutine& x : a) r[i++] = x;
  };
  put(mono_routines<DEVICE_PC_SPEAKER>());
  put(mono_routines<DEVICE_DA_MONO>());
  put(mono_routines<DEVICE_SOUND_BLASTER>());
  put(mono_routines<DEVICE_ADLIB>());
  put(stereo_routines<DEVICE_STEREO_DA_1PORT, SURROUND_NONE>());
  put(stereo_routines<DEVICE_STEREO_DA_1PORT, SURROUND_1>());
  put(stereo_routines<DEVICE_STEREO_DA_1PORT, SURROUND_2>());
  put(stereo_routines<DEVICE_STEREO_DA_2PORTS, SURROUND_NONE>());
  put(stereo_routines<DEVICE_STEREO_DA_2PORTS, SURROUND_1>());
  put(stereo_routines<DEVICE_STEREO_DA_2PORTS, SURROUND_2>());
  put(stereo_routines<DEVICE_SB_PRO, SURROUND_NONE>());
  put(stereo_routines<DEVICE_SB_PRO, SURROUND_1>());
  put(stereo_routines<DEVICE_SB_PRO, SURROUND_2>());
  return r;
}

constexpr std::array<OutputRoutine, 39> ROUTINES = make_routines();

}  // namespace

bool device_is_stereo(uint8_t device) { return stereo_device(device); }

uint8_t output_routine_index(uint8_t device, uint8_t quality, uint8_t surround) {
  if (quality > QUALITY_2BITS) quality = QUALITY_NORMAL;
  if (surround > SURROUND_2) surround = SURROUND_NONE;
  switch (device) {
    case DEVICE_PC_SPEAKER: return quality;
    case DEVICE_DA_MONO: return static_cast<uint8_t>(3 + quality);
    case DEVICE_SOUND_BLASTER: return static_cast<uint8_t>(6 + quality);
    case DEVICE_ADLIB: return static_cast<uint8_t>(9 + quality);
    case DEVICE_STEREO_DA_1PORT:
    case DEVICE_STEREO_DA_2PORTS:
    case DEVICE_SB_PRO: {
      const int slot = device == DEVICE_STEREO_DA_1PORT ? 0 : device == DEVICE_STEREO_DA_2PORTS ? 1 : 2;
      return static_cast<uint8_t>(12 + slot * 9 + surround * 3 + quality);
    }
    default: return OUTPUT_NONE;
  }
}

uint8_t output_routine_channels(uint8_t routine) {
  return routine < ROUTINES.size() ? ROUTINES[routine].channels : 1;
}

void mixer_take_sample(TrackMixer& m, const SampleEntry& e) {
  m.segment1 = e.segment1;
  m.segment2 = e.segment2;
  m.end = e.end;
  if (e.loop_end <= 4) {
    m.loop_start = 0;
    m.loop_end = 0;
  } else {
    m.loop_start = e.loop_start;
    m.loop_end = e.loop_end;
  }
  // Only the sample's own bytes are read: its length, and no more than the
  // blocks really hold.
  const uint32_t bytes = uint32_t{e.end} * 2;
  const uint8_t* p1 = far_resolve(e.segment1);
  const uint8_t* p2 = e.segment2 ? far_resolve(e.segment2) : nullptr;
  m.data1 = reinterpret_cast<const int8_t*>(p1);
  m.data2 = reinterpret_cast<const int8_t*>(p2);
  m.limit1 = p1 ? std::min({bytes, uint32_t{65536}, far_span(e.segment1)}) : 0;
  m.limit2 = (p2 && bytes > 65536) ? std::min(bytes - 65536, far_span(e.segment2)) : 0;
}

void mixer_silence(TrackMixer& m) {
  m.segment1 = 0;
  m.position = 0;
  m.end = 0;
  m.data1 = nullptr;
  m.data2 = nullptr;
  m.limit1 = 0;
  m.limit2 = 0;
}

namespace {

}  // namespace

namespace {
constexpr uint32_t FEW = 16;
}  // namespace

void mixer_allow_vectors(MixerVectors most) { mixer_options.most = most; }

namespace {

// The samples n of a block that start at count into a track's scope ring.
void scope_store(int16_t* ring, uint32_t count, const uint16_t* own, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) ring[(count + i) & (SCOPE_SAMPLES - 1)] = static_cast<int16_t>(own[i]);
}

}  // namespace

void mix_block(PlayerDriver& d, uint32_t n) {
  if (n == 0) return;  // a loop wraps only when a sample follows
  const MixerVectors vectors = cpu_has_windows() ? vectors_now() : MixerVectors::NONE;
  // Tracks 1 and 4 left, 2 and 3 right. A side's sums are made by the first
  // of its tracks that plays, or filled with the middle where none does.
  uint16_t* const side[4] = {d.mix_left, d.mix_right, d.mix_right, d.mix_left};
  bool made[2] = {};  // the left sums, the right sums
  const bool scopes = d.scope_on != 0;
  for (int t = 0; t < 4; ++t) {
    TrackMixer& m = d.mixer[t];
    bool& sums_made = made[t == 0 || t == 3 ? 0 : 1];
    // A track that is off, or finished without a loop, adds nothing and keeps
    // its position.
    if (m.segment1 == 0 || (m.position >= m.end && m.loop_end == 0)) {
      if (scopes) {
        static constexpr uint16_t NONE[MIX_BLOCK] = {};
        scope_store(d.scope[t], d.scope_count, NONE, n);
      }
      continue;
    }
    if ((scopes || n < FEW) && !sums_made) {
      fill_sums(side[t], n, vectors);
      sums_made = true;
    }
    if (scopes) {
      // The track on its own first: the scope sees exactly what it adds.
      uint16_t own[MIX_BLOCK];
      std::fill_n(own, std::min<uint32_t>((n + 7) & ~7u, MIX_BLOCK), uint16_t{0});
      if (n < FEW)
        mix_track_few(m, own, n);
      else
        mix_track(m, own, n, MIX_BLOCK, vectors, false);
      uint16_t* out = side[t];
      for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(out[i] + own[i]);
      scope_store(d.scope[t], d.scope_count, own, n);
      continue;
    }
    if (n < FEW) {
      mix_track_few(m, side[t], n);
    } else {
      mix_track(m, side[t], n, MIX_BLOCK, vectors, !sums_made);
      sums_made = true;
    }
  }
  if (!made[0]) fill_sums(d.mix_left, n, vectors);
  if (!made[1]) fill_sums(d.mix_right, n, vectors);
  if (scopes) d.scope_count += n;
}

void output_block(PlayerDriver& d, uint32_t n) {
  if (d.current_output < ROUTINES.size()) {
    ROUTINES[d.current_output].ports(d, n);
  } else {
    for (uint32_t i = 0; i < n; ++i) port_out(0x20, 0x20);
  }
}

bool mixer_silent(const PlayerDriver& d) {
  for (const TrackMixer& m : d.mixer)
    if (!(m.segment1 == 0 || (m.position >= m.end && m.loop_end == 0))) return false;
  return true;
}

void output_batch(PlayerDriver& d, uint32_t n, TimerRun& run, bool silent) {
  if (d.current_output >= ROUTINES.size()) {
    run.outputs(nullptr, 0, nullptr, 0, n);
    return;
  }
  const OutputRoutine& r = ROUTINES[d.current_output];
  // The same values the routine would write, made for the whole run; while
  // nothing sounds every sample has the first one's.
  uint8_t values[2 * MIX_BLOCK];
  n = std::min(n, MIX_BLOCK);
  const uint32_t made = silent ? 1 : n;
  r.render(d, values, made);
  constexpr uint8_t C = TimerWrite::CONSTANT;
  TimerWrite w[6];
  unsigned count = 0;
  auto port = [&](uint16_t p, uint8_t source, uint8_t constant = 0) { w[count++] = {p, nullptr, source, constant}; };
  auto store = [&](uint8_t* m, uint8_t source) { w[count++] = {0, m, source, 0}; };
  switch (r.device) {
    case DEVICE_PC_SPEAKER:
      for (uint32_t i = 0; i < made; ++i) values[i] = SPEAKER_TABLE[static_cast<uint8_t>(values[i] - 128)];
      port(0x42, 0);
      break;
    case DEVICE_DA_MONO: port(d.da_port1, 0); break;
    case DEVICE_SOUND_BLASTER:
      store(&d.sb_dma_buffer[0], 0);
      store(&d.sb_dma_buffer[1], 0);
      break;
    case DEVICE_ADLIB:
      for (uint32_t i = 0; i < made; ++i) values[i] = static_cast<uint8_t>(values[i] >> 2);
      port(0x389, 0);
      break;
    case DEVICE_STEREO_DA_1PORT: {
      const uint16_t p = d.da_port1;
      const uint16_t control = static_cast<uint16_t>(p + 2);
      port(p, 0);
      port(control, C, 1);
      port(control, C, 0);
      port(p, 1);
      port(control, C, 2);
      port(control, C, 0);
      break;
    }
    case DEVICE_STEREO_DA_2PORTS:
      port(d.da_port1, 0);
      port(d.da_port2, 1);
      break;
    default:
      store(&d.sbpro_dma_buffer[0], 0);
      store(&d.sbpro_dma_buffer[1], 1);
      break;
  }
  run.outputs(w, count, values, silent ? 0 : r.channels, n);
}

void render_block(PlayerDriver& d, uint8_t* out, uint32_t n) {
  const uint8_t channels = device_is_stereo(d.selected_device) ? 2 : 1;
  if (d.current_output < ROUTINES.size() && ROUTINES[d.current_output].channels == channels) {
    ROUTINES[d.current_output].render(d, out, n);
  } else {
    std::memset(out, 128, size_t{n} * channels);  // no output: the device hears nothing
  }
}

void render_silent_block(PlayerDriver& d, uint8_t* out, uint32_t n) {
  d.mix_left[0] = d.mix_right[0] = 0x8000;
  uint8_t value[2];
  render_block(d, value, 1);
  if (!device_is_stereo(d.selected_device) || value[0] == value[1]) {
    std::memset(out, value[0], size_t{n} * (device_is_stereo(d.selected_device) ? 2 : 1));
  } else {
    for (uint32_t i = 0; i < n; ++i) {
      out[2 * i] = value[0];
      out[2 * i + 1] = value[1];
    }
  }
}

}  // namespace kv
