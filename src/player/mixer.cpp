// The mixer: four tracks into a left and a right 16-bit sum per output
// sample, and the output routines that turn the sums into device values.
#include <algorithm>
#include <array>
#include <cstring>

#include "platform/ports.h"
#include "player/driver_internal.h"
#include "player/driver_tables.h"

namespace kv {

namespace {

// The mixer keeps each track's position and fraction as one 24-bit number
// (16 bits of words, 8 of fraction): a step is one add, the byte offset one
// shift (offset = number >> 7).
//
// All four tracks are mixed sample by sample, summed in registers. Most of
// the time every track is in a stretch that reaches neither its end mark nor
// the end of its data block; such stretches run without any check per
// sample. The checks (end mark, loop, the data's limits) are made when a
// stretch is planned, and the samples near an end, a loop or a block
// boundary are taken one at a time by the rule itself.
struct Lane {
  TrackMixer* m;
  uint32_t acc;       // position and fraction
  uint32_t end_mark;  // end << 8
  uint32_t step;
  uint64_t step_inverse;  // 2^40 / step + 1: x / step = (x * step_inverse) >> 40 for x < 2^24
  int volume;
  uint32_t fast;  // samples that may still run unchecked; 0 = plan again
  // The unchecked stretch: base[(run >> 7)] is the byte; acc = run + bias.
  const int8_t* base;
  uint32_t run;
  uint32_t run_step;
  uint32_t bias;
  bool live;  // still sounding (not off, not finished)
};

constexpr uint32_t BLOCK2_MARK = 65536u << 7;  // first acc whose byte is in block 2
constexpr uint32_t UNLIMITED = 0xFFFFFFFF;
constexpr int8_t ZERO_BYTE[1] = {0};

// A lane that adds nothing and does not move: the unchecked loop reads a
// zero byte for it.
void park(Lane& l) {
  l.base = ZERO_BYTE;
  l.run = 0;
  l.run_step = 0;
  l.bias = l.acc;
  l.fast = UNLIMITED;
}

// Plans the lane's next stretch, right before its next sample is made: the
// end mark and the loop are dealt with as that sample would deal with them;
// then either a run of samples that needs no check (before the end mark and
// inside one block's data), or this one sample worked out by the rule and
// taken as a stretch of one.
void plan(Lane& l) {
  if (!l.live) {
    park(l);
    return;
  }
  TrackMixer& m = *l.m;
  if (l.acc >= l.end_mark) {
    if (m.loop_end == 0) {  // finished: silent until the track's next note
      l.live = false;
      park(l);
      return;
    }
    m.end = m.loop_end;
    l.end_mark = uint32_t{m.loop_end} << 8;
    l.acc = (uint32_t{m.loop_start} << 8) | (l.acc & 0xFF);
  }
  const uint32_t next = l.acc + l.step;
  if (l.acc < l.end_mark && l.step != 0) {
    const uint32_t mark1 = m.limit1 << 7;
    const uint32_t mark2 = m.limit2 ? (65536u + m.limit2) << 7 : 0;
    uint32_t limit_mark = 0;
    if (next < mark1) {
      l.base = m.data1;
      l.bias = 0;
      limit_mark = mark1;
    } else if (next >= BLOCK2_MARK && next < mark2) {
      l.base = m.data2;
      l.bias = BLOCK2_MARK;
      limit_mark = mark2;
    }
    if (limit_mark != 0) {
      const uint32_t to_end = l.end_mark - l.acc;
      const uint32_t to_limit = limit_mark - l.acc;
      // Exact quotients by multiplication (both dividends are below 2^24).
      const auto quotient = [&](uint32_t x) { return static_cast<uint32_t>((x * l.step_inverse) >> 40); };
      l.fast = std::min(quotient(to_end - 1) + 1, quotient(to_limit - 1));
      l.run = l.acc - l.bias;
      l.run_step = l.step;
      return;
    }
  }
  // One sample by the rule: the byte at the new position, silence outside
  // the data.
  const uint32_t acc = next & 0xFFFFFF;
  const uint32_t b = acc >> 7;
  l.base = b < m.limit1 ? &m.data1[b] : (b - 65536 < m.limit2 ? &m.data2[b - 65536] : ZERO_BYTE);
  l.run = 0;
  l.run_step = 0;
  l.bias = acc;
  l.fast = 1;
}

// One sample of the lane by the rule: end mark and loop first, then the
// step, then the byte at the new position (silence outside the data).
int checked_sample(Lane& l) {
  TrackMixer& m = *l.m;
  if (l.acc >= l.end_mark) {
    if (m.loop_end == 0) {  // finished: silent until the track's next note
      l.live = false;
      park(l);
      return 0;
    }
    m.end = m.loop_end;
    l.end_mark = uint32_t{m.loop_end} << 8;
    l.acc = (uint32_t{m.loop_start} << 8) | (l.acc & 0xFF);
  }
  l.acc = (l.acc + l.step) & 0xFFFFFF;
  const uint32_t b = l.acc >> 7;
  const int s = b < m.limit1 ? m.data1[b] : (b - 65536 < m.limit2 ? m.data2[b - 65536] : 0);
  return s * l.volume;
}

// n samples of all four lanes, none of them checked.
void unchecked_samples(Lane* lanes, uint16_t* left, uint16_t* right, uint32_t n) {
  const int8_t* const b0 = lanes[0].base;
  const int8_t* const b1 = lanes[1].base;
  const int8_t* const b2 = lanes[2].base;
  const int8_t* const b3 = lanes[3].base;
  uint32_t r0 = lanes[0].run, r1 = lanes[1].run, r2 = lanes[2].run, r3 = lanes[3].run;
  const uint32_t s0 = lanes[0].run_step, s1 = lanes[1].run_step, s2 = lanes[2].run_step, s3 = lanes[3].run_step;
  const int v0 = lanes[0].volume, v1 = lanes[1].volume, v2 = lanes[2].volume, v3 = lanes[3].volume;
  for (uint32_t i = 0; i < n; ++i) {
    r0 += s0;
    r1 += s1;
    r2 += s2;
    r3 += s3;
    // Tracks 1 and 4 left, 2 and 3 right.
    left[i] = static_cast<uint16_t>(0x8000 + b0[r0 >> 7] * v0 + b3[r3 >> 7] * v3);
    right[i] = static_cast<uint16_t>(0x8000 + b1[r1 >> 7] * v1 + b2[r2 >> 7] * v2);
  }
  lanes[0].run = r0;
  lanes[1].run = r1;
  lanes[2].run = r2;
  lanes[3].run = r3;
  for (int t = 0; t < 4; ++t) {
    Lane& l = lanes[t];
    if (l.fast != UNLIMITED) {
      l.acc = l.run + l.bias;
      l.fast -= n;
    }
  }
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
void output_render(const PlayerDriver& d, uint8_t* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) {
    if constexpr (STEREO) {
      stereo_values<Q, S>(d.mix_left[i], d.mix_right[i], out[2 * i], out[2 * i + 1]);
    } else {
      out[i] = mono_value<Q>(d.mix_left[i], d.mix_right[i]);
    }
  }
}

template <uint8_t DEV, uint8_t Q, uint8_t S>
constexpr OutputRoutine routine() {
  return {&output_ports<DEV, Q, S>, &output_render<stereo_device(DEV), Q, S>,
          static_cast<uint8_t>(stereo_device(DEV) ? 2 : 1)};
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

void mix_block(PlayerDriver& d, uint32_t n) {
  if (n == 0) return;  // planning may wrap a loop: only when a sample follows
  Lane lanes[4];
  for (int t = 0; t < 4; ++t) {
    TrackMixer& m = d.mixer[t];
    Lane& l = lanes[t];
    l.m = &m;
    l.acc = (uint32_t{m.position} << 8) | m.fraction;
    l.end_mark = uint32_t{m.end} << 8;
    l.step = m.step;
    l.step_inverse = m.step ? (uint64_t{1} << 40) / m.step + 1 : 0;
    l.volume = m.mix_volume;
    // A track that is off, or finished without a loop, adds nothing and keeps
    // its position.
    l.live = m.segment1 != 0 && !(l.acc >= l.end_mark && m.loop_end == 0);
  }
  // A few samples (one per timer interrupt on the live path): by the rule,
  // planning would cost more than it saves.
  constexpr uint32_t FEW = 16;
  const uint32_t plain = n < FEW ? n : 0;
  for (uint32_t i = 0; i < plain; ++i) {
    int sum[4] = {0, 0, 0, 0};
    for (int t = 0; t < 4; ++t) {
      if (lanes[t].live) sum[t] = checked_sample(lanes[t]);
    }
    d.mix_left[i] = static_cast<uint16_t>(0x8000 + sum[0] + sum[3]);
    d.mix_right[i] = static_cast<uint16_t>(0x8000 + sum[1] + sum[2]);
  }
  if (plain == 0) {
    for (Lane& l : lanes) plan(l);
  }
  uint32_t i = plain;
  while (i < n) {
    uint32_t k = n - i;
    for (Lane& l : lanes) {
      if (l.fast == 0) plan(l);
      k = std::min(k, l.fast);
    }
    unchecked_samples(lanes, d.mix_left + i, d.mix_right + i, k);
    i += k;
  }
  for (const Lane& l : lanes) {
    l.m->position = static_cast<uint16_t>(l.acc >> 8);
    l.m->fraction = static_cast<uint8_t>(l.acc);
  }
}

void output_block(PlayerDriver& d, uint32_t n) {
  if (d.current_output < ROUTINES.size()) {
    ROUTINES[d.current_output].ports(d, n);
  } else {
    for (uint32_t i = 0; i < n; ++i) port_out(0x20, 0x20);
  }
}

void render_block(PlayerDriver& d, uint8_t* out, uint32_t n) {
  const uint8_t channels = device_is_stereo(d.selected_device) ? 2 : 1;
  if (d.current_output < ROUTINES.size() && ROUTINES[d.current_output].channels == channels) {
    ROUTINES[d.current_output].render(d, out, n);
  } else {
    std::memset(out, 128, size_t{n} * channels);  // no output: the device hears nothing
  }
}

}  // namespace kv
