/*
 * Keeps the output choices in two global records, tests which devices the machine can drive, and
 * hands the chosen values to the player driver and the mixer. The parallel-port tests use the
 * count stored by count_parallel_ports, so that has to run first; with the default of 0 the three
 * D/A devices read as absent. The driver gets a copy of the record, from which only the filter
 * value comes back.
 */
#include "sound/output_settings.h"

#include "platform/bios.h"
#include "platform/ports.h"
#include "platform/program_state.h"
#include "player/player_ops.h"
#include "sound/sound_blaster.h"

namespace kv {

OutputSettings output_settings{};
SoundState sound_state{};
const ProgramStateRecord output_settings_record{"output settings", StateLayer::FEATURES, reset_output_settings};

const OutputDevice OUTPUT_DEVICES[DEVICE_COUNT] = {
    {"PC Speaker", ""},
    {"D/A mono", "port1"},
    {"Sound Blaster", "sbport, IRQn, DMAn"},
    {"Stereo D/A on 1 port", "port1"},
    {"Stereo D/A on 2 ports", "port1, port2"},
    {"Sound Blaster Pro", "sbport, IRQn, DMAn"},
    {"AdLib", ""},
};

void reset_output_settings() {
  output_settings = OutputSettings{};
  sound_state = SoundState{};
}

uint8_t count_parallel_ports() {
  uint8_t n = 0;
  for (int i = 0; i < 4; ++i)
    if (bios_word(static_cast<uint16_t>(BDA_LPT_PORTS + 2 * i)) != 0) ++n;
  sound_state.lpt_count = n;
  return n;
}

namespace {

// The stereo adapter feeds data bit 7 back, inverted, to the status line.
bool stereo_adapter_on(uint16_t port) {
  const uint16_t status = static_cast<uint16_t>(port + 1);
  port_out(port, 0x80);
  // With bit 7 sent as 1 the inverted feedback has to read 0, and with 0 sent it has to read 1.
  // Both halves are needed, because a status line stuck at one level would pass one of them.
  if (port_in(status) & 0x80) return false;
  port_out(port, 0x00);
  return (port_in(status) & 0x80) != 0;
}

bool sb_irq_valid(uint8_t irq) { return irq == 3 || irq == 5 || irq == 7; }

}  // namespace

bool device_present(uint8_t code) {
  const uint8_t lpt = sound_state.lpt_count;
  switch (code) {
    case DEVICE_PC_SPEAKER: return true;
    case DEVICE_DA_MONO: return lpt >= 1;
    case DEVICE_SOUND_BLASTER: return sound_state.dsp_major != 0;
    // This test writes to port1, so with a port listed even a mere question changes that port's
    // data lines.
    case DEVICE_STEREO_DA_1PORT: return lpt >= 1 && stereo_adapter_on(output_settings.port1);
    case DEVICE_STEREO_DA_2PORTS: return lpt >= 2;
    case DEVICE_SB_PRO: return sound_state.dsp_major == 3 && output_settings.dma != 0;
    case DEVICE_ADLIB: return port_in(ADLIB_PORT) != 0xFF;
    default: return false;
  }
}

bool device_usable(uint8_t code) {
  if (!device_present(code)) return false;
  if (code == DEVICE_SOUND_BLASTER || code == DEVICE_SB_PRO)
    return sb_irq_valid(output_settings.irq) && effective_sb_port() != 0;
  return true;
}

uint16_t effective_sb_port() { return sound_state.sb_port ? sound_state.sb_port : detected_sb_port(); }

void apply_current_output() {
  OutputSettings& s = output_settings;
  const bool sb = s.device == DEVICE_SOUND_BLASTER || s.device == DEVICE_SB_PRO;
  // Only the device code is replaced: a Sound Blaster with IRQ 0 becomes the PC speaker while the
  // record keeps IRQ 0. This comes before the copy into out, or the driver would get the rejected
  // code.
  if (s.device >= DEVICE_COUNT || (sb && (!sb_irq_valid(s.irq) || effective_sb_port() == 0)))
    s.device = DEVICE_PC_SPEAKER;
  PlayerOutput out{};
  out.device = s.device;
  out.quality = s.quality;
  out.surround = s.surround;
  out.port1 = s.port1;
  out.port2 = s.port2;
  out.sb_port = effective_sb_port();
  out.irq = s.irq;
  out.dma = s.dma;
  out.filter = s.filter;
  apply_output_settings(out);
  s.filter = out.filter;
}

void apply_master_volume() { sbpro_write_volume(SBPRO_MASTER_VOLUME, output_settings.master_left, output_settings.master_right); }
void apply_voice_volume() { sbpro_write_volume(SBPRO_VOICE_VOLUME, output_settings.voice_left, output_settings.voice_right); }
void apply_filter() { sbpro_set_filter(output_settings.filter); }

void read_mixer_settings() {
  OutputSettings& s = output_settings;
  sbpro_read_volume(SBPRO_MASTER_VOLUME, &s.master_left, &s.master_right);
  sbpro_read_volume(SBPRO_VOICE_VOLUME, &s.voice_left, &s.voice_right);
  sbpro_read_filter(&s.filter);
}

}  // namespace kv
