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

// One track over n samples, adding into sum. The position and its fraction
// run together as one 24-bit number (16 bits of words, 8 of fraction), so a
// step is one add and the byte offset one shift.
template <bool TWO_BLOCKS>
void mix_track(TrackMixer& m, uint16_t* sum, uint32_t n) {
  uint32_t acc = (uint32_t{m.position} << 8) | m.fraction;
  uint32_t end_mark = uint32_t{m.end} << 8;
  const uint32_t step = m.step;
  const int volume = m.mix_volume;
  const int8_t* const d1 = m.data1;
  const int8_t* const d2 = m.data2;
  const uint32_t lim1 = m.limit1;
  const uint32_t lim2 = m.limit2;
  for (uint32_t i = 0; i < n; ++i) {
    if (acc >= end_mark) {
      if (m.loop_end == 0) break;  // finished: stays silent until its next note
      m.end = m.loop_end;
      end_mark = uint32_t{m.loop_end} << 8;
      acc = (uint32_t{m.loop_start} << 8) | (acc & 0xFF);
    }
    acc = (acc + step) & 0xFFFFFF;
    const uint32_t b = acc >> 7;
    int s;
    if constexpr (TWO_BLOCKS) {
      s = b < lim1 ? d1[b] : (b - 65536 < lim2 ? d2[b - 65536] : 0);
    } else {
      s = b < lim1 ? d1[b] : 0;
    }
    sum[i] = static_cast<uint16_t>(sum[i] + s * volume);
  }
  m.position = static_cast<uint16_t>(acc >> 8);
  m.fraction = static_cast<uint8_t>(acc);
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
  std::fill_n(d.mix_left, n, uint16_t{0x8000});
  std::fill_n(d.mix_right, n, uint16_t{0x8000});
  for (int t = 0; t < 4; ++t) {
    TrackMixer& m = d.mixer[t];
    if (m.segment1 == 0) continue;
    uint16_t* sum = (t == 0 || t == 3) ? d.mix_left : d.mix_right;
    if (m.limit2 != 0) {
      mix_track<true>(m, sum, n);
    } else {
      mix_track<false>(m, sum, n);
    }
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
