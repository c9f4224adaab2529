#include "upsampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif
// (glibc's header is C to clang's C++: there the plain loop is used.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define KV_AVX2_BUILD 1
#else
#define KV_AVX2_BUILD 0
#endif

namespace kvcli {

namespace {

constexpr int PHASE_BITS = 11;
constexpr int PHASES = 1 << PHASE_BITS;  // nearest phase: a timing error of 1/4096 frame at most

double bessel_i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 60 && term > 1e-17 * sum; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

#pragma GCC diagnostic ignored "-Wpsabi"  // vectors pass only between inline functions
typedef float v8f __attribute__((vector_size(32)));
typedef float v4f __attribute__((vector_size(16)));

// Eight floats from anywhere.
inline v8f load8(const float* p) {
  v8f v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Pairwise sums of two vectors: [a0+a1, a2+a3, b0+b1, b2+b3, a4+a5, ...].
#define PAIRS(a, b)                                                  \
  (__builtin_shufflevector((a), (b), 0, 2, 8, 10, 4, 6, 12, 14) + \
   __builtin_shufflevector((a), (b), 1, 3, 9, 11, 5, 7, 13, 15))

// Rounded to the nearest and held to 16 bits, without branches (the sign
// of a sound is a coin toss for the branch predictor).
inline void store16(const float* v, int16_t* out, int n) {
#if defined(__SSE2__)
  for (int i = 0; i < n; i += 8) {
    const int k = std::min(8, n - i);
    float f[8] = {};
    std::memcpy(f, v + i, k * sizeof(float));
    const __m128i lo = _mm_cvtps_epi32(_mm_loadu_ps(f));
    const __m128i hi = _mm_cvtps_epi32(_mm_loadu_ps(f + 4));
    alignas(16) int16_t w[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(w), _mm_packs_epi32(lo, hi));
    std::memcpy(out + i, w, k * sizeof(int16_t));
  }
#else
  for (int i = 0; i < n; ++i) out[i] = static_cast<int16_t>(std::lrint(std::clamp(v[i], -32768.0f, 32767.0f)));
#endif
}

// Eight sums at once, in the order of one sum alone:
// ((s0 + s1) + (s2 + s3)) + ((s4 + s5) + (s6 + s7)).
inline void store8(const v8f (&acc)[8], int16_t* out) {
  const v8f p = PAIRS(PAIRS(acc[0], acc[1]), PAIRS(acc[2], acc[3]));
  const v8f q = PAIRS(PAIRS(acc[4], acc[5]), PAIRS(acc[6], acc[7]));
  const v8f sums = __builtin_shufflevector(p, q, 0, 1, 2, 3, 8, 9, 10, 11) +
                   __builtin_shufflevector(p, q, 4, 5, 6, 7, 12, 13, 14, 15);
#if defined(__SSE2__)
  const __m128i lo = _mm_cvtps_epi32(reinterpret_cast<__m128>(__builtin_shufflevector(sums, sums, 0, 1, 2, 3)));
  const __m128i hi = _mm_cvtps_epi32(reinterpret_cast<__m128>(__builtin_shufflevector(sums, sums, 4, 5, 6, 7)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(lo, hi));
#else
  float f[8];
  std::memcpy(f, &sums, sizeof f);
  store16(f, out, 8);
#endif
}

inline float sum_of(const v8f& a) { return ((a[0] + a[1]) + (a[2] + a[3])) + ((a[4] + a[5]) + (a[6] + a[7])); }

struct Tap {
  const float* weights;
  int64_t base;
};

// Output j's place among the inputs, in 32.32 fixed point: its nearest
// phase and first tap.
template <int TAPS>
inline Tap tap_of(const float* table, int64_t first, uint64_t step, int64_t j) {
  const uint64_t pos = static_cast<uint64_t>(j) * step;
  const uint64_t phase = ((pos & 0xFFFFFFFFu) + (1u << (31 - PHASE_BITS))) >> (32 - PHASE_BITS);
  return {table + phase * TAPS, static_cast<int64_t>(pos >> 32) - TAPS / 2 + 1 - first};
}

template <int TAPS>
inline v8f dot(const float* w, const float* x) {
  v8f s = load8(w) * load8(x);
  for (int t = 8; t < TAPS; t += 8) s += load8(w + t) * load8(x + t);
  return s;
}

// The filter loop. Eight sums are finished together: one horizontal sum
// each costs more than the filter.
template <int TAPS>
__attribute__((always_inline)) inline void filter_frames(const float* table, const float* left, const float* right,
                                                         int64_t first, uint64_t step, int64_t from, int64_t to,
                                                         int16_t* out) {
  int64_t j = from;
  if (right) {
    for (; j + 4 <= to; j += 4, out += 8) {
      v8f acc[8];
      for (int k = 0; k < 4; ++k) {
        const Tap t = tap_of<TAPS>(table, first, step, j + k);
        acc[2 * k] = dot<TAPS>(t.weights, left + t.base);
        acc[2 * k + 1] = dot<TAPS>(t.weights, right + t.base);
      }
      store8(acc, out);
    }
    for (; j < to; ++j, out += 2) {
      const Tap t = tap_of<TAPS>(table, first, step, j);
      const float f[2] = {sum_of(dot<TAPS>(t.weights, left + t.base)), sum_of(dot<TAPS>(t.weights, right + t.base))};
      store16(f, out, 2);
    }
  } else {
    for (; j + 8 <= to; j += 8, out += 8) {
      v8f acc[8];
      for (int k = 0; k < 8; ++k) {
        const Tap t = tap_of<TAPS>(table, first, step, j + k);
        acc[k] = dot<TAPS>(t.weights, left + t.base);
      }
      store8(acc, out);
    }
    for (; j < to; ++j, ++out) {
      const Tap t = tap_of<TAPS>(table, first, step, j);
      const float f = sum_of(dot<TAPS>(t.weights, left + t.base));
      store16(&f, out, 1);
    }
  }
}

// Built once for the machines with AVX2 and once for any other (the same
// operations in the same order: the same bytes on both), chosen by hand
// from what the C library already knows of the CPU (target_clones would be
// resolved at every start of the program, rendering or not).
#define FILTER_ARGS                                                                                   \
  const float *table, const float *left, const float *right, int64_t first, uint64_t step, int64_t from, \
      int64_t to, int16_t *out
void filter_plain(FILTER_ARGS) { filter_frames<Upsampler::TAPS>(table, left, right, first, step, from, to, out); }
#if KV_AVX2_BUILD
__attribute__((target("avx2"))) void filter_avx2(FILTER_ARGS) {
  filter_frames<Upsampler::TAPS>(table, left, right, first, step, from, to, out);
}
bool has_avx2() { return CPU_FEATURE_ACTIVE(AVX2); }
bool has_avx512() {
  return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512_VNNI);
}
#else
void filter_avx2(FILTER_ARGS) { filter_plain(table, left, right, first, step, from, to, out); }
bool has_avx2() { return false; }
bool has_avx512() { return false; }
#endif

}  // namespace

std::vector<LoopBuild> loop_builds() {
  std::vector<LoopBuild> b{LoopBuild::PLAIN};
  if (has_avx2()) b.push_back(LoopBuild::AVX2);
  if (has_avx2() && has_avx512()) b.push_back(LoopBuild::AVX512);
  return b;
}

Upsampler::Upsampler(double in_rate, double out_rate, int channels)
    : Upsampler(in_rate, out_rate, channels, loop_builds().back()) {}

Upsampler::Upsampler(double in_rate, double out_rate, int channels, LoopBuild build)
    : channels_(channels == 2 ? 2 : 1), step_(in_rate / out_rate),
      step_fixed_(static_cast<uint64_t>(std::llround(step_ * 4294967296.0))), avx2_(build != LoopBuild::PLAIN) {
  constexpr int taps = TAPS;
  constexpr int half = TAPS / 2;
  // The pass band ends near the device's own limit (half its rate); a
  // Kaiser window of beta 6 keeps the side lobes about 60 dB down. Measured
  // against libsoxr's high quality (tests/bench/resample_quality.sh) this is
  // closer than a cubic and costs less.
  constexpr double cutoff = 0.47, beta = 6.0;
  // Phase p holds the weights of an output p/PHASES of a frame after an
  // input frame (PHASES: the next frame's phase 0); each row sums to one.
  table_.resize(static_cast<size_t>(PHASES + 1) * taps);
  const double norm = bessel_i0(beta);
  std::vector<double> row(taps);
  for (int p = 0; p <= PHASES; ++p) {
    double sum = 0;
    for (int t = 0; t < taps; ++t) {
      const double u = static_cast<double>(p) / PHASES + half - 1 - t;  // from the output to tap t
      const double x = 2 * cutoff * u;
      const double sinc = x == 0 ? 1 : std::sin(M_PI * x) / (M_PI * x);
      const double r = u / half;
      const double window = std::abs(r) >= 1 ? 0 : bessel_i0(beta * std::sqrt(1 - r * r)) / norm;
      row[t] = 2 * cutoff * sinc * window;
      sum += row[t];
    }
    for (int t = 0; t < taps; ++t) table_[p * taps + t] = static_cast<float>(row[t] / sum);
  }
  for (int v = 0; v < 256; ++v) level_[v] = static_cast<float>((v - 128) * 256);
  // Silence before the first frame.
  for (int c = 0; c < channels_; ++c) history_[c].assign(half, 0.0f);
  first_ = -half;
}

void Upsampler::feed(const uint8_t* values, size_t frames, std::vector<int16_t>& out) {
  for (int c = 0; c < channels_; ++c) {
    std::vector<float>& h = history_[c];
    const size_t at = h.size();
    h.resize(at + frames);
    for (size_t i = 0; i < frames; ++i) h[at + i] = level_[values[i * channels_ + c]];
  }
  run(out, first_ + static_cast<int64_t>(history_[0].size()));
}

void Upsampler::finish(std::vector<int16_t>& out) {
  for (int c = 0; c < channels_; ++c) history_[c].resize(history_[c].size() + TAPS, 0.0f);
  run(out, first_ + static_cast<int64_t>(history_[0].size()));
}

void Upsampler::run(std::vector<int16_t>& out, int64_t inputs_ready) {
  constexpr int half = TAPS / 2;
  // Output j needs inputs up to floor(j * step) + half.
  const int64_t last_input = inputs_ready - 1 - half;
  if (last_input < 0) return;
  auto whole_of = [&](int64_t j) { return static_cast<int64_t>((static_cast<uint64_t>(j) * step_fixed_) >> 32); };
  int64_t to = static_cast<int64_t>(static_cast<double>(last_input + 1) / step_);
  while (whole_of(to) <= last_input) ++to;
  while (to > made_ && whole_of(to - 1) > last_input) --to;
  if (to <= made_) return;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(to - made_) * channels_);
  const float* right = channels_ == 2 ? history_[1].data() : nullptr;
  (avx2_ ? filter_avx2 : filter_plain)(table_.data(), history_[0].data(), right, first_, step_fixed_, made_, to,
                                        out.data() + at);
  made_ = to;
  // Keep what the next output's taps reach back to.
  const int64_t keep_from = whole_of(made_) - half + 1;
  const int64_t drop = std::max<int64_t>(0, keep_from - first_);
  for (int c = 0; c < channels_; ++c) history_[c].erase(history_[c].begin(), history_[c].begin() + drop);
  first_ += drop;
}

}  // namespace kvcli
