#include "upsampler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "platform/host_math.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif
// (glibc's header is C to clang's C++: there the plain loops are used.)
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define KV_VECTOR_BUILD 1
#else
#define KV_VECTOR_BUILD 0
#endif

namespace kvcli {

namespace {

constexpr int SHORT_TAPS = Upsampler::SHORT_TAPS;
// 2x value n (of the pair made for input frame n) takes inputs
// n - before(T) .. n + T - 1 - before(T).
constexpr int before(int taps) { return taps / 2 - 1; }
// The first input frame made: the filter's ringing before the song's first
// frame is part of the sound (as libsoxr makes it).
constexpr int64_t FIRST_DOUBLED = -2;
// The interpolation's phases, the nearest taken: a timing error of 1/2048
// of a 2x frame at most, far below what the 2x stage leaves.
constexpr int ROW_BITS = 10;
constexpr int ROWS = 1 << ROW_BITS;
constexpr int STEP_BITS = 56;  // 2x frames per output frame: below 2 for any rate above the input's
// 2^STEP_BITS: a product with it is exact, as ldexp is.
constexpr double STEP_UNIT = static_cast<double>(uint64_t{1} << STEP_BITS);
constexpr size_t BLOCK = 8192;  // input frames converted at once

// I0 by its series: term k is (x^2 / 4)^k / (k!)^2.
double bessel_i0(double x) {
  static constexpr auto inverse_squares = [] {
    std::array<double, 64> a{};
    for (size_t k = 1; k < a.size(); ++k) a[k] = 1.0 / static_cast<double>(k * k);
    return a;
  }();
  const double q = x * x / 4;
  double sum = 1, term = 1;
  for (size_t k = 1; k < inverse_squares.size() && term > 1e-17 * sum; ++k) {
    term *= q * inverse_squares[k];
    sum += term;
  }
  return sum;
}

// The Kaiser window at r of [-1, 1].
struct Kaiser {
  double beta, scale;
  explicit Kaiser(double beta) : beta(beta), scale(1 / bessel_i0(beta)) {}
  double operator()(double r) const { return std::abs(r) >= 1 ? 0 : bessel_i0(beta * std::sqrt(1 - r * r)) * scale; }
};

double sinc(double x) { return x == 0 ? 1 : kv::host_sin(M_PI * x) / (M_PI * x); }

// Weights rounded to integers that sum to exactly one (scale): the DC level
// passes unchanged; the rounding's rest goes to the largest weight.
void round_row(const double* w, int n, int scale, int16_t* out) {
  int sum = 0, largest = 0;
  for (int i = 0; i < n; ++i) {
    out[i] = static_cast<int16_t>(kv::round_half_away(w[i] * scale));
    sum += out[i];
    if (std::abs(w[i]) > std::abs(w[largest])) largest = i;
  }
  out[largest] = static_cast<int16_t>(out[largest] + (scale - sum));
}

inline int16_t clip16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// The 2x stage for input frames n of [0, count): x[n + i] is the first input
// of frame n's window. The sums are exact (8-bit values, 16-bit weights), so
// any order of adding gives the same result. The values are kept at a
// quarter of the 16-bit level: the filter's weights add up to less than 4 in
// size, so no sound overflows (their rounding, -89 dB, is far below the
// device's 8-bit steps).
template <int T>
inline void double_plain(const int16_t* phases, const int16_t* x, int64_t from, int64_t count, int16_t* mid) {
  for (int64_t n = from; n < count; ++n) {
    int32_t s0 = 0, s1 = 0;
    for (int i = 0; i < T; ++i) {
      s0 += phases[i] * x[n + i];
      s1 += phases[T + i] * x[n + i];
    }
    mid[2 * n] = static_cast<int16_t>((s0 + 256) >> 9);
    mid[2 * n + 1] = static_cast<int16_t>((s1 + 256) >> 9);
  }
}

// The interpolation for output frames j of [from, to): 2x frames
// floor(j * step) - 3 .. + 4 of the channels times the row nearest the
// fraction. The place moves by adding the step (the same sums as j * step,
// without a wide multiply for each frame), and runs half a row ahead: the
// row is then the fraction's top bits, and a fraction that rounds up to the
// next frame has carried into it already.
struct Walk {
  const int16_t* rows;
  uint64_t step_whole, step_frac;  // the step: whole 2x frames, and the rest in 0.64 fixed point
  int64_t whole;                   // index into mid of the first tap
  uint64_t frac;
  Walk(const int16_t* rows, int64_t first, uint64_t step, int64_t j)
      : rows(rows), step_whole(step >> STEP_BITS), step_frac(step << (64 - STEP_BITS)) {
    const unsigned __int128 pos = static_cast<unsigned __int128>(static_cast<uint64_t>(j)) * step +
                                  (uint64_t{1} << (STEP_BITS - ROW_BITS - 1));
    whole = static_cast<int64_t>(pos >> STEP_BITS) - SHORT_TAPS / 2 + 1 - first;
    frac = static_cast<uint64_t>(pos) << (64 - STEP_BITS);
  }
  const int16_t* row() const { return rows + (frac >> (64 - ROW_BITS)) * SHORT_TAPS; }
  void next() {
    const uint64_t f = frac + step_frac;
    whole += static_cast<int64_t>(step_whole + (f < frac));
    frac = f;
  }
};

inline int16_t interpolated(const int16_t* row, const int16_t* mid) {
  int32_t s = 0;
  for (int t = 0; t < SHORT_TAPS; ++t) s += row[t] * mid[t];
  return clip16((s + 2048) >> 12);
}

inline void interpolate_plain(const int16_t* rows, const int16_t* left, const int16_t* right, int64_t first,
                              uint64_t step, int64_t from, int64_t to, int16_t* out) {
  for (Walk w(rows, first, step, from); from < to; ++from, w.next()) {
    *out++ = interpolated(w.row(), left + w.whole);
    if (right) *out++ = interpolated(w.row(), right + w.whole);
  }
}

#define DOUBLE_ARGS const int16_t *phases, const int16_t *x, int32_t *pairs, int64_t count, int16_t *mid
#define INTERPOLATE_ARGS                                                                                        \
  const int16_t *rows, const int16_t *left, const int16_t *right, int64_t first, uint64_t step, int64_t from, \
      int64_t to, int16_t *out

// Stereo device values as each channel's values less 128.
void split_plain(const uint8_t* v, size_t from, size_t frames, int16_t* left, int16_t* right) {
  for (size_t i = from; i < frames; ++i) {
    left[i] = static_cast<int16_t>(v[2 * i] - 128);
    right[i] = static_cast<int16_t>(v[2 * i + 1] - 128);
  }
}

template <int T>
void double_rate_plain(DOUBLE_ARGS) {
  double_plain<T>(phases, x, 0, count, mid);
}
void interpolate_rate_plain(INTERPOLATE_ARGS) { interpolate_plain(rows, left, right, first, step, from, to, out); }

#if KV_VECTOR_BUILD
#pragma GCC diagnostic ignored "-Wpsabi"  // vectors pass only between inline functions

// Two 16-bit values as one 32-bit lane, the form the multiply-and-add-pairs
// instructions take: the weights (w[2k], w[2k + 1]) against the inputs
// (x[n + 2k], x[n + 2k + 1]), each lane one frame n.
inline int32_t weight_pair(const int16_t* w) {
  return static_cast<int32_t>(static_cast<uint16_t>(w[0]) | (static_cast<uint32_t>(static_cast<uint16_t>(w[1])) << 16));
}

// pairs[n] = (x[n], x[n + 1]) for n of [0, count).
__attribute__((target("avx2"))) void make_pairs(const int16_t* x, int64_t count, int32_t* pairs) {
  int64_t n = 0;
  for (; n + 16 <= count; n += 16) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + n));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + n + 1));
    const __m256i lo = _mm256_unpacklo_epi16(a, b), hi = _mm256_unpackhi_epi16(a, b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs + n), _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pairs + n + 8), _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  for (; n < count; ++n) pairs[n] = weight_pair(x + n);
}

__attribute__((target("avx2"))) void split_avx2(const uint8_t* v, size_t frames, int16_t* left, int16_t* right) {
  // Each half's left values, then its right values; then the halves' lefts
  // together and rights together.
  const __m256i apart = _mm256_setr_epi8(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15,  //
                                         0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  const __m256i middle = _mm256_set1_epi16(128);
  size_t i = 0;
  for (; i + 16 <= frames; i += 16) {
    __m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 2 * i)), apart);
    b = _mm256_permute4x64_epi64(b, 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(left + i),
                        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)), middle));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(right + i),
                        _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)), middle));
  }
  split_plain(v, i, frames, left, right);
}

__attribute__((target("avx2"))) inline __m256i halve8(__m256i s0, __m256i s1) {
  // (s + 256) >> 9 of both phases, interleaved as 16-bit values.
  const __m256i r = _mm256_set1_epi32(256);
  const __m256i a = _mm256_srai_epi32(_mm256_add_epi32(s0, r), 9);
  const __m256i b = _mm256_srai_epi32(_mm256_add_epi32(s1, r), 9);
  return _mm256_or_si256(_mm256_and_si256(a, _mm256_set1_epi32(0xFFFF)), _mm256_slli_epi32(b, 16));
}

template <int T>
__attribute__((target("avx2"))) void double_rate_avx2(DOUBLE_ARGS) {
  make_pairs(x, count + T - 2, pairs);
  int32_t w0[T / 2], w1[T / 2];
  for (int k = 0; k < T / 2; ++k) {
    w0[k] = weight_pair(&phases[2 * k]);
    w1[k] = weight_pair(&phases[T + 2 * k]);
  }
  int64_t n = 0;
  for (; n + 16 <= count; n += 16) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, b0 = a0, b1 = a0;
    for (int k = 0; k < T / 2; ++k) {
      const __m256i p0 = _mm256_set1_epi32(w0[k]), p1 = _mm256_set1_epi32(w1[k]);
      const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + n + 2 * k));
      const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pairs + n + 8 + 2 * k));
      a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(d, p0));
      a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(d, p1));
      b0 = _mm256_add_epi32(b0, _mm256_madd_epi16(e, p0));
      b1 = _mm256_add_epi32(b1, _mm256_madd_epi16(e, p1));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + 2 * n), halve8(a0, a1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(mid + 2 * n + 16), halve8(b0, b1));
  }
  double_plain<T>(phases, x, n, count, mid);
}

__attribute__((target("avx512f,avx512bw,avx512vnni"))) inline __m512i halve16(__m512i s0, __m512i s1) {
  const __m512i r = _mm512_set1_epi32(256);
  // (The masked shifts: GCC 12 warns of the plain ones' undefined start.)
  const __m512i a = _mm512_maskz_srai_epi32(0xFFFF, _mm512_add_epi32(s0, r), 9);
  const __m512i b = _mm512_maskz_srai_epi32(0xFFFF, _mm512_add_epi32(s1, r), 9);
  return _mm512_or_si512(_mm512_and_si512(a, _mm512_set1_epi32(0xFFFF)), _mm512_maskz_slli_epi32(0xFFFF, b, 16));
}

template <int T>
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void double_rate_avx512(DOUBLE_ARGS) {
  make_pairs(x, count + T - 2, pairs);
  int32_t w0[T / 2], w1[T / 2];
  for (int k = 0; k < T / 2; ++k) {
    w0[k] = weight_pair(&phases[2 * k]);
    w1[k] = weight_pair(&phases[T + 2 * k]);
  }
  // pairs is aligned to 64 bytes: each vector of 16 lanes is read once,
  // aligned, and the windows between two are shifted out of them (a load
  // across two cache lines costs twice).
  static_assert(T % 16 == 0);
  int64_t n = 0;
  for (; n + 32 <= count; n += 32) {
    __m512i a0 = _mm512_setzero_si512(), a1 = a0, b0 = a0, b1 = a0;
    __m512i v0 = _mm512_load_si512(pairs + n), v1 = _mm512_load_si512(pairs + n + 16);
    for (int q = 0; q < T / 16; ++q) {
      const __m512i v2 = _mm512_load_si512(pairs + n + 32 + 16 * q);
#define KV_TAP_PAIR(r)                                                                             \
  {                                                                                                \
    const __m512i p0 = _mm512_set1_epi32(w0[8 * q + r]), p1 = _mm512_set1_epi32(w1[8 * q + r]); \
    const __m512i d = _mm512_maskz_alignr_epi32(0xFFFF, v1, v0, 2 * r);                            \
    const __m512i e = _mm512_maskz_alignr_epi32(0xFFFF, v2, v1, 2 * r);                            \
    a0 = _mm512_dpwssd_epi32(a0, d, p0);                                                           \
    a1 = _mm512_dpwssd_epi32(a1, d, p1);                                                           \
    b0 = _mm512_dpwssd_epi32(b0, e, p0);                                                           \
    b1 = _mm512_dpwssd_epi32(b1, e, p1);                                                           \
  }
      KV_TAP_PAIR(0) KV_TAP_PAIR(1) KV_TAP_PAIR(2) KV_TAP_PAIR(3)
      KV_TAP_PAIR(4) KV_TAP_PAIR(5) KV_TAP_PAIR(6) KV_TAP_PAIR(7)
#undef KV_TAP_PAIR
      v0 = v1;
      v1 = v2;
    }
    _mm512_storeu_si512(mid + 2 * n, halve16(a0, a1));
    _mm512_storeu_si512(mid + 2 * n + 32, halve16(b0, b1));
  }
  double_plain<T>(phases, x, n, count, mid);
}

// Four output frames at once: each frame's eight 2x values of the left
// channel in the low half, the right's in the high half, one multiply and
// add, and three pairwise sums for the four frames' eight sums.
__attribute__((target("avx2"))) void interpolate_rate_avx2(INTERPOLATE_ARGS) {
  int64_t j = from;
  Walk walk(rows, first, step, from);
  const __m256i round = _mm256_set1_epi32(2048);
  if (right) {
    for (; j + 4 <= to; j += 4, out += 8) {
      __m256i m[4];
      for (int k = 0; k < 4; ++k, walk.next()) {
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + walk.whole))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(right + walk.whole)), 1);
        const __m256i w = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.row())));
        m[k] = _mm256_madd_epi16(v, w);
      }
      // Low half: the left sums of frames j .. j + 3; high half: the right's.
      const __m256i s = _mm256_hadd_epi32(_mm256_hadd_epi32(m[0], m[1]), _mm256_hadd_epi32(m[2], m[3]));
      const __m256i r = _mm256_srai_epi32(_mm256_add_epi32(s, round), 12);
      const __m256i packed = _mm256_packs_epi32(r, r);
      const __m128i frames = _mm_unpacklo_epi16(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), frames);
    }
  } else {
    for (; j + 4 <= to; j += 4, out += 4) {
      __m128i m[4];
      for (int k = 0; k < 4; ++k, walk.next()) {
        m[k] = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(left + walk.whole)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(walk.row())));
      }
      const __m128i s = _mm_hadd_epi32(_mm_hadd_epi32(m[0], m[1]), _mm_hadd_epi32(m[2], m[3]));
      const __m128i r = _mm_srai_epi32(_mm_add_epi32(s, _mm_set1_epi32(2048)), 12);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(r, r));
    }
  }
  interpolate_plain(rows, left, right, first, step, j, to, out);
}

bool has_avx2() { return CPU_FEATURE_ACTIVE(AVX2); }
bool has_avx512() {
  return CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512_VNNI);
}
#else
void split_avx2(const uint8_t* v, size_t frames, int16_t* left, int16_t* right) {
  split_plain(v, 0, frames, left, right);
}
template <int T>
void double_rate_avx2(DOUBLE_ARGS) {
  double_rate_plain<T>(phases, x, pairs, count, mid);
}
template <int T>
void double_rate_avx512(DOUBLE_ARGS) {
  double_rate_plain<T>(phases, x, pairs, count, mid);
}
void interpolate_rate_avx2(INTERPOLATE_ARGS) { interpolate_plain(rows, left, right, first, step, from, to, out); }
bool has_avx2() { return false; }
bool has_avx512() { return false; }
#endif

template <int T>
Upsampler::DoubleFn double_loop(LoopBuild build) {
  return build == LoopBuild::AVX512 ? double_rate_avx512<T> : build == LoopBuild::AVX2 ? double_rate_avx2<T>
                                                                                       : double_rate_plain<T>;
}

}  // namespace

std::vector<LoopBuild> loop_builds() {
  std::vector<LoopBuild> b{LoopBuild::PLAIN};
  if (has_avx2()) b.push_back(LoopBuild::AVX2);
  if (has_avx2() && has_avx512()) b.push_back(LoopBuild::AVX512);
  return b;
}

Upsampler::Upsampler(double in_rate, double out_rate, int channels, Quality quality)
    : Upsampler(in_rate, out_rate, channels, quality, loop_builds().back()) {}

Upsampler::Upsampler(double in_rate, double out_rate, int channels, Quality quality, LoopBuild build)
    : channels_(channels == 2 ? 2 : 1), taps_(quality == Quality::QUICK ? QUICK_TAPS : MEDIUM_TAPS), build_(build),
      double_fn_(quality == Quality::QUICK ? double_loop<QUICK_TAPS>(build) : double_loop<MEDIUM_TAPS>(build)),
      step_(static_cast<uint64_t>(kv::round_half_away(2 * in_rate / out_rate * STEP_UNIT))) {
  // The 2x filter: a windowed sinc whose half-level point (0.478 of the
  // input's rate) and slope follow libsoxr's high quality, which passes to
  // 0.462 and stops at 0.498. Of each length, the Kaiser window closest to
  // it on the corpus (tests/bench/README.md): beta 3.5 over 96 frames,
  // beta 2 over 32.
  constexpr double cutoff = 0.478;
  const Kaiser window(quality == Quality::QUICK ? 2.0 : 3.5);
  const int half = taps_ / 2;
  phases_.resize(2 * static_cast<size_t>(taps_));
  for (int p = 0; p < 2; ++p) {
    std::vector<double> w(taps_);
    for (int i = 0; i < taps_; ++i) {
      const double u = before(taps_) - i + 0.5 * p;  // from 2x value p of frame n to input n - before + i
      w[i] = 2 * cutoff * sinc(2 * cutoff * u) * window(u / half);
    }
    round_row(w.data(), taps_, 32768, &phases_[static_cast<size_t>(p) * taps_]);
  }
  // The interpolation: after the 2x stage the sound lies below a quarter of
  // the rate and its first image above three quarters; a Kaiser-windowed
  // sinc of eight taps passes the one and stops the other by about 60 dB.
  // Row ROWS - r is row r backwards: each pair is worked out once.
  rows_.resize(static_cast<size_t>(ROWS) * SHORT_TAPS);
  const Kaiser short_window(6.0);
  for (int r = 0; r <= ROWS / 2; ++r) {
    // The taps lie whole frames apart: sin(pi u) is the same but for its
    // sign at every tap.
    const double phase = static_cast<double>(r) / ROWS, sine = kv::host_sin(M_PI * phase);
    double w[SHORT_TAPS];
    for (int t = 0; t < SHORT_TAPS; ++t) {
      const double u = phase + SHORT_TAPS / 2 - 1 - t;
      const double sinc_u = r == 0 ? (t == SHORT_TAPS / 2 - 1 ? 1 : 0) : (t % 2 ? sine : -sine) / (M_PI * u);
      w[t] = sinc_u * short_window(u / (SHORT_TAPS / 2));
    }
    double sum = 0;
    for (double v : w) sum += v;
    for (double& v : w) v /= sum;
    int16_t* row = &rows_[static_cast<size_t>(r) * SHORT_TAPS];
    round_row(w, SHORT_TAPS, 16384, row);
    if (r > 0 && r < ROWS / 2) {
      // Tap t of row ROWS - r lies where tap 7 - t of row r lies, mirrored.
      int16_t* mirror = &rows_[static_cast<size_t>(ROWS - r) * SHORT_TAPS];
      for (int t = 0; t < SHORT_TAPS; ++t) mirror[t] = row[SHORT_TAPS - 1 - t];
    }
  }
  // Silence before the first frame, for the first windows.
  x_first_ = FIRST_DOUBLED - before(taps_);
  doubled_ = FIRST_DOUBLED;
  mid_first_ = 2 * FIRST_DOUBLED;
  for (int c = 0; c < channels_; ++c) x_[c].assign(static_cast<size_t>(-x_first_), 0);
}

void Upsampler::feed(const uint8_t* values, size_t frames, std::vector<int16_t>& out) {
  const size_t at = x_[0].size();
  for (int c = 0; c < channels_; ++c) x_[c].resize(at + frames);
  int16_t* left = x_[0].data() + at;
  if (channels_ == 2) {
    int16_t* right = x_[1].data() + at;
    if (build_ == LoopBuild::PLAIN) split_plain(values, 0, frames, left, right);
    else split_avx2(values, frames, left, right);
  } else {
    for (size_t i = 0; i < frames; ++i) left[i] = static_cast<int16_t>(values[i] - 128);
  }
  // Large blocks: the loops' ends and the buffers' moves cost per call.
  if (x_[0].size() >= BLOCK) run(out);
}

void Upsampler::finish(std::vector<int16_t>& out) {
  // Silence after the last frame: the 2x stage's tail, then the
  // interpolation's.
  for (int c = 0; c < channels_; ++c) x_[c].resize(x_[c].size() + taps_, 0);
  double_rate();
  for (int c = 0; c < channels_; ++c) mid_[c].resize(mid_[c].size() + SHORT_TAPS, 0);
  interpolate(out);
}

void Upsampler::run(std::vector<int16_t>& out) {
  double_rate();
  interpolate(out);
}

void Upsampler::double_rate() {
  const int64_t to = x_first_ + static_cast<int64_t>(x_[0].size()) - (taps_ - 1 - before(taps_));  // windows there
  const int64_t count = to - doubled_;
  if (count <= 0) return;
  const int64_t start = doubled_ - before(taps_) - x_first_;  // the first window in x_
  for (int c = 0; c < channels_; ++c) {
    const int16_t* x = x_[c].data() + start;
    // pairs[n] = (x[n], x[n + 1]): what the vector loops read, from a
    // 64-byte boundary, with room for the last aligned read past the end.
    int32_t* pairs = nullptr;
    if (build_ != LoopBuild::PLAIN) {
      pairs_.assign(static_cast<size_t>(count + taps_ + 64), 0);
      pairs = pairs_.data() + (-reinterpret_cast<uintptr_t>(pairs_.data()) / sizeof(int32_t) & 15);
    }
    std::vector<int16_t>& mid = mid_[c];
    const size_t at = mid.size();
    mid.resize(at + 2 * static_cast<size_t>(count));
    double_fn_(phases_.data(), x, pairs, count, mid.data() + at);
    // Keep what the next window reaches back to.
    x_[c].erase(x_[c].begin(), x_[c].begin() + static_cast<ptrdiff_t>(start + count));
  }
  x_first_ += start + count;
  doubled_ = to;
}

void Upsampler::interpolate(std::vector<int16_t>& out) {
  const int64_t mid_end = mid_first_ + static_cast<int64_t>(mid_[0].size());
  // Output j needs 2x frames up to floor(j * step) + SHORT_TAPS / 2.
  const int64_t last = mid_end - 1 - SHORT_TAPS / 2;
  auto whole_of = [&](int64_t j) {  // as Walk has it: the nearest row may be the next frame's first
    return static_cast<int64_t>((static_cast<unsigned __int128>(static_cast<uint64_t>(j)) * step_ +
                                 (uint64_t{1} << (STEP_BITS - ROW_BITS - 1))) >>
                                STEP_BITS);
  };
  if (last < 0) return;
  int64_t to = static_cast<int64_t>(static_cast<double>(last + 1) * STEP_UNIT / static_cast<double>(step_));
  while (whole_of(to) <= last) ++to;
  while (to > made_ && whole_of(to - 1) > last) --to;
  if (to <= made_) return;
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(to - made_) * channels_);
  const int16_t* right = channels_ == 2 ? mid_[1].data() : nullptr;
  (build_ == LoopBuild::PLAIN ? interpolate_rate_plain : interpolate_rate_avx2)(rows_.data(), mid_[0].data(), right,
                                                                          mid_first_, step_, made_, to,
                                                                          out.data() + at);
  made_ = to;
  // Keep what the next output's taps reach back to.
  const int64_t keep_from = whole_of(made_) - SHORT_TAPS / 2 + 1;
  const int64_t drop = std::max<int64_t>(0, keep_from - mid_first_);
  for (int c = 0; c < channels_; ++c) mid_[c].erase(mid_[c].begin(), mid_[c].begin() + drop);
  mid_first_ += drop;
}

}  // namespace kvcli
