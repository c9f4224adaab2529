// The sequencer: ticks and rows of the play buffer, notes, and the effect
// commands' row parts and tick routines.
#include <algorithm>
#include <cstring>

#include "player/driver_internal.h"
#include "player/driver_tables.h"

namespace kv {

namespace {

// The period field of a cell has 11 bits, so no note can ask for more than this.
constexpr int32_t PERIOD_MAX = 2047;

int32_t clamp_period(int32_t p) { return std::clamp<int32_t>(p, 1, PERIOD_MAX); }

// A changed volume or scale is heard only after this has run, so run_tick and process_row call it
// once their changes are made. Volume 64 at scale 128 gives 32.
void update_mix_volumes(PlayerDriver& d) {
  for (int t = 0; t < 4; ++t) {
    d.mixer[t].mix_volume =
        static_cast<uint8_t>((uint32_t{d.volume[t].channel_volume} * d.volume[t].track_scale) >> 8);
  }
}

// The upper nibble wins when both are set: 0x20 and 0x23 both give -2 (up), 0x03 gives 3 (down).
int8_t slide_amount(uint8_t parameter) {
  const uint8_t x = parameter >> 4;
  const uint8_t y = parameter & 0x0F;
  return static_cast<int8_t>(x != 0 ? -x : y);
}

// Volume slide by v (negative = up). Leaving 0..64 pins the volume at the
// edge and ends the command for the rest of the row. The falling tone
// portamento of command 5 also ends when sliding up reaches exactly 64.
void volume_slide(PlayerDriver& d, int t, int8_t v, bool stop_at_top) {
  const uint8_t now = d.volume[t].channel_volume;
  // Sliding below 0 wraps to a large byte and fails the same test as going above 64: 2 less 5 is
  // 253, which pins the volume at 0.
  const uint8_t next = static_cast<uint8_t>(now - v);
  const bool inside = (stop_at_top && v < 0) ? next < 64 : next <= 64;
  if (inside) {
    set_volume(d, t, next);
  } else {
    set_volume(d, t, v < 0 ? 64 : 0);
    d.track[t].tick_action = TickAction::NONE;
  }
}

// Down means a falling period, hence a rising pitch. The slide halts on its target: from 430 with
// speed 8 and target 428, the raw 422 is raised to 428, and further ticks stay there.
void tone_porta_down(PlayerDriver& d, int t) {
  TrackState& s = d.track[t];
  int32_t p = int32_t{s.period} - s.porta_speed;
  p = std::max<int32_t>(p, 1);
  p = std::max<int32_t>(p, s.porta_target);
  s.period = static_cast<uint16_t>(p);
  set_step(d, t, p);
}

void tone_porta_up(PlayerDriver& d, int t) {
  TrackState& s = d.track[t];
  int32_t p = int32_t{s.period} + s.porta_speed;
  p = std::min<int32_t>(p, PERIOD_MAX);
  p = std::min<int32_t>(p, s.porta_target);
  s.period = static_cast<uint16_t>(p);
  set_step(d, t, p);
}

// One subtraction is enough, since the speeds come from a nibble: 60 plus 9 is 69, which wraps to
// 5.
uint16_t advance_phase(uint16_t pos, uint16_t speed) {
  pos = static_cast<uint16_t>(pos + speed);
  if (pos >= 64) pos = static_cast<uint16_t>(pos - 64);
  return pos & 63;
}

void vibrato_tick(PlayerDriver& d, int t) {
  TrackState& s = d.track[t];
  s.vib_pos = advance_phase(s.vib_pos, s.vib_speed);
  // The offset goes into the step only; the stored period stays at the note, so the swings do not
  // add up from tick to tick.
  const int32_t delta = (WAVEFORMS[d.vib_waveform][s.vib_pos] * s.vib_depth) >> 8;
  set_step(d, t, clamp_period(int32_t{s.period} + delta));
}

void run_tick_action(PlayerDriver& d, int t) {
  TrackState& s = d.track[t];
  switch (s.tick_action) {
    case TickAction::NONE: break;
    case TickAction::ARPEGGIO:
      // The index moves before it is used, so the ticks after a row play steps 1, 2, 0, 1 and so
      // on.
      s.arp_index = static_cast<uint16_t>((s.arp_index + 1) % 3);
      d.mixer[t].step = s.arp_steps[s.arp_index];
      break;
    case TickAction::PORTA_UP: {
      const int32_t p = std::min<int32_t>(std::max<int32_t>(int32_t{s.period} - s.slide_speed, 1), PERIOD_MAX);
      s.period = static_cast<uint16_t>(p);
      set_step(d, t, p);
      break;
    }
    case TickAction::PORTA_DOWN: {
      int32_t p = int32_t{s.period} + s.slide_speed;
      if (p == 0) p = 1;
      p = std::min<int32_t>(p, PERIOD_MAX);
      s.period = static_cast<uint16_t>(p);
      set_step(d, t, p);
      break;
    }
    case TickAction::TONE_PORTA_DOWN: tone_porta_down(d, t); break;
    case TickAction::TONE_PORTA_UP: tone_porta_up(d, t); break;
    case TickAction::VIBRATO: vibrato_tick(d, t); break;
    case TickAction::TONE_PORTA_DOWN_VOLSLIDE:
      tone_porta_down(d, t);
      volume_slide(d, t, s.volslide_5, true);
      break;
    case TickAction::TONE_PORTA_UP_VOLSLIDE:
      tone_porta_up(d, t);
      volume_slide(d, t, s.volslide_5, false);
      break;
    case TickAction::VIBRATO_VOLSLIDE:
      vibrato_tick(d, t);
      volume_slide(d, t, s.volslide_6, false);
      break;
    case TickAction::TREMOLO: {
      s.trem_pos = advance_phase(s.trem_pos, s.trem_speed);
      // Swings around the volume stored when the tremolo began, not around the current one, so it
      // cannot drift.
      const int32_t v = s.trem_base + ((WAVEFORMS[d.trem_waveform][s.trem_pos] * s.trem_depth) >> 8);
      set_volume(d, t, static_cast<uint8_t>(std::clamp<int32_t>(v, 0, 64)));
      break;
    }
    case TickAction::VOLSLIDE: volume_slide(d, t, s.volslide_a, false); break;
    // The row worked the value out; the first tick after it applies it and clears the action, so
    // it happens once. At speed 1 no such tick comes and the value is dropped.
    case TickAction::FINE_PERIOD:
      s.period = s.fine_value;
      set_step(d, t, s.period);
      s.tick_action = TickAction::NONE;
      break;
    case TickAction::FINE_VOLUME:
      set_volume(d, t, static_cast<uint8_t>(s.fine_value));
      s.tick_action = TickAction::NONE;
      break;
    case TickAction::RETRIGGER:
      // A count of 3 restarts the sample on ticks 3, 6 and 9 after the row, as far as the speed
      // leaves room for them.
      if (--s.retrig_count == 0) {
        s.retrig_count = s.retrig_reload;
        TrackMixer& m = d.mixer[t];
        // A track without data, or one whose position has passed the end, is not started again.
        if (m.segment1 != 0 && m.position <= m.end) m.position = 0;
      }
      break;
    case TickAction::NOTE_CUT:
      // Counts ticks after the row. Speed 6 has five of them, so a count of 6 is overtaken by the
      // next row.
      if (--s.cut_count == 0) {
        set_volume(d, t, 0);
        s.tick_action = TickAction::NONE;
      }
      break;
  }
}

// Equal periods take the up branch, whose limit then holds the period where it is.
void choose_tone_porta(TrackState& s, TickAction up, TickAction down) {
  s.tick_action = s.period <= s.porta_target ? up : down;
}

void extra_command(PlayerDriver& d, int t, uint8_t x, uint8_t y) {
  TrackState& s = d.track[t];
  switch (x) {
    case 0x1:
      s.fine_value = static_cast<uint16_t>(std::max<int32_t>(int32_t{s.period} - y, 1));
      s.tick_action = TickAction::FINE_PERIOD;
      s.last_command = 0xE1;
      break;
    case 0x2:
      s.fine_value = static_cast<uint16_t>(std::min<int32_t>(int32_t{s.period} + y, PERIOD_MAX));
      s.tick_action = TickAction::FINE_PERIOD;
      s.last_command = 0xE2;
      break;
    case 0x4:
      // Bits 0 to 2 pick the waveform and bit 3 keeps the phase: 0xB is waveform 3 without
      // retrigger. Waveforms 6 and 7 change nothing. The setting belongs to the driver, so it
      // holds for all four tracks.
      if ((y & 7) <= 5) {
        d.vib_waveform = y & 7;
        d.vib_no_retrigger = (y & 8) ? 1 : 0;
      }
      break;
    case 0x5: {
      // The nibble is signed: 0 to 8 stay as they are, 9 to 15 become -7 to -1.
      const int32_t f = y <= 8 ? y : y - 16;
      s.period = static_cast<uint16_t>(clamp_period(int32_t{s.period} + f));
      set_step(d, t, s.period);
      s.last_command = 0xE5;
      break;
    }
    case 0x7:
      if ((y & 7) <= 5) {
        d.trem_waveform = y & 7;
        d.trem_no_retrigger = (y & 8) ? 1 : 0;
      }
      break;
    case 0x9:
      s.retrig_count = y;
      s.retrig_reload = y;
      s.tick_action = TickAction::RETRIGGER;
      s.last_command = 0xE9;
      break;
    case 0xA:
      // Worked out from the volume on this row and limited: 60 plus 8 gives 64, set on the next
      // tick.
      s.fine_value = static_cast<uint16_t>(std::min(d.volume[t].channel_volume + y, 64));
      s.tick_action = TickAction::FINE_VOLUME;
      s.last_command = 0xEA;
      break;
    case 0xB: {
      const int v = d.volume[t].channel_volume - y;
      s.fine_value = static_cast<uint16_t>(v < 0 ? 0 : v);
      s.tick_action = TickAction::FINE_VOLUME;
      s.last_command = 0xEB;
      break;
    }
    case 0xC:
      s.cut_count = y;
      s.tick_action = TickAction::NOTE_CUT;
      s.last_command = 0xEA;
      break;
    default: break;  // E0, E3, E6, E8, ED, EE, EF
  }
}

// Runs after process_cell has dealt with the note. Each command replaces the tick action, so an
// effect goes on past its row only if the next cell asks for it again. last_command lets vibrato
// and tremolo tell a continued effect from a fresh one.
void run_command(PlayerDriver& d, int t, bool has_note, uint8_t command, uint8_t parameter) {
  TrackState& s = d.track[t];
  const uint8_t x = parameter >> 4;
  const uint8_t y = parameter & 0x0F;
  switch (command) {
    case 0x0: {
      s.tick_action = TickAction::ARPEGGIO;
      s.arp_index = 0;
      const int32_t p = s.period ? s.period : 1;
      // Each delta table covers 128 periods: 428 shifted right by 7 picks table 3.
      const auto& deltas = SEMITONE_DELTAS[(p >> 7) & 0x0F];
      s.arp_steps[0] = driver_step_for(d, static_cast<uint32_t>(p));
      // A delta reaching 0 or below (the very highest notes) sounds period 1.
      s.arp_steps[1] = driver_step_for(d, static_cast<uint32_t>(std::max<int32_t>(p + deltas[y], 1)));
      // The high nibble comes last: parameter 0x37 takes delta 7 for the second step and delta 3
      // for the third.
      s.arp_steps[2] = driver_step_for(d, static_cast<uint32_t>(std::max<int32_t>(p + deltas[x], 1)));
      s.last_command = 1;
      break;
    }
    case 0x1:
      s.tick_action = TickAction::PORTA_UP;
      s.slide_speed = parameter;
      s.last_command = 2;
      break;
    case 0x2:
      s.tick_action = TickAction::PORTA_DOWN;
      s.slide_speed = parameter;
      s.last_command = 2;
      break;
    case 0x3:
      // process_cell has already stored the new note's period. It becomes the target, and the old
      // period comes back as the starting point; without a note the earlier target stays.
      if (has_note) {
        s.porta_target = s.period;
        s.period = s.previous_period;
      }
      if (parameter != 0) s.porta_speed = parameter;
      choose_tone_porta(s, TickAction::TONE_PORTA_UP, TickAction::TONE_PORTA_DOWN);
      // Replaces the step process_cell set for the new note, which would sound the target at once.
      set_step(d, t, s.period);
      s.last_command = 3;
      break;
    case 0x4:
      s.tick_action = TickAction::VIBRATO;
      // The phase restarts only on the first row of a vibrato, so one held over several rows
      // swings on smoothly. A zero nibble below keeps the earlier depth or speed.
      if (s.last_command != 4 && d.vib_no_retrigger == 0) s.vib_pos = 0;
      if (y != 0) s.vib_depth = static_cast<uint8_t>(4 * y);
      if (x != 0) s.vib_speed = x;
      s.last_command = 4;
      break;
    case 0x5:
      s.volslide_5 = slide_amount(parameter);
      choose_tone_porta(s, TickAction::TONE_PORTA_UP_VOLSLIDE, TickAction::TONE_PORTA_DOWN_VOLSLIDE);
      s.last_command = 5;
      break;
    case 0x6:
      s.tick_action = TickAction::VIBRATO_VOLSLIDE;
      s.volslide_6 = slide_amount(parameter);
      s.last_command = 6;
      break;
    case 0x7:
      s.tick_action = TickAction::TREMOLO;
      if (s.last_command != 7) {
        // Only the first row of a tremolo takes the base; on later rows the volume already carries
        // the swing.
        s.trem_base = d.volume[t].channel_volume;
        if (d.trem_no_retrigger == 0) s.trem_pos = 0;
      }
      if (y != 0) s.trem_depth = static_cast<uint8_t>(4 * y);
      if (x != 0) s.trem_speed = x;
      s.last_command = 7;
      break;
    case 0x8:
      s.tick_action = TickAction::NONE;
      s.last_command = 0;
      break;
    case 0x9:
      s.tick_action = TickAction::NONE;
      // Holds because run_command comes after the position reset in process_cell. Parameter 0x10
      // starts at position 2,048.
      d.mixer[t].position = static_cast<uint16_t>(parameter * 128);
      s.last_command = 8;
      break;
    case 0xA:
      s.tick_action = TickAction::VOLSLIDE;
      s.volslide_a = slide_amount(parameter);
      s.last_command = 0xA;
      break;
    case 0xB:
      s.tick_action = TickAction::NONE;
      // Kept until all four tracks are done; a jump or break on a later track replaces one from an
      // earlier track.
      d.event_pending = static_cast<uint16_t>(EVENT_JUMP + parameter);
      s.last_command = 0xB;
      break;
    case 0xC:
      s.tick_action = TickAction::NONE;
      set_volume(d, t, std::min<uint8_t>(parameter, 64));
      s.last_command = 0xC;
      break;
    case 0xD:
      s.tick_action = TickAction::NONE;
      d.event_pending = EVENT_BREAK;
      s.last_command = 0xD;
      break;
    case 0xE:
      s.tick_action = TickAction::NONE;
      extra_command(d, t, x, y);
      break;
    default:  // 0xF
      s.tick_action = TickAction::NONE;
      // Five bits count, so 0x26 gives 6. Speed 0 plays a row on every tick, just as 1 does.
      d.speed = parameter & 0x1F;
      s.last_command = 0xF;
      break;
  }
}

// Takes four bytes apart: hex 11 AC 2C 40 is period 428, sample 18, command 0xC and parameter 64.
void process_cell(PlayerDriver& d, int t, const uint8_t* cell) {
  TrackState& s = d.track[t];
  std::memcpy(s.cell, cell, 4);
  const uint16_t period = static_cast<uint16_t>(((cell[0] & 0x07) << 8) | cell[1]);
  const uint8_t number = static_cast<uint8_t>((((cell[0] >> 4) & 3) << 4) | (cell[2] >> 4));
  const uint8_t command = cell[2] & 0x0F;
  const uint8_t parameter = cell[3];
  const SampleEntry* e = (number >= 1 && number <= 32) ? &d.sample_table[number - 1] : nullptr;

  if (period == 0) {
    // A sample number without a note only sets the volume; the sounding sample goes on.
    if (e) set_volume(d, t, e->volume);
  } else {
    s.previous_period = s.period;
    const int32_t fine = e ? e->fine_tune : 0;
    // Period plus fine tune stays within 0..2047; 0 sounds as period 1.
    s.period = static_cast<uint16_t>(std::clamp<int32_t>(period + fine, 0, PERIOD_MAX));
    set_step(d, t, s.period);
    // A tone portamento glides on from the sounding note, so it keeps sample, volume and position.
    if (command != 3) {
      TrackMixer& m = d.mixer[t];
      if (e) {
        mixer_take_sample(m, *e);
        set_volume(d, t, e->volume);
      }
      // A note without a sample number starts the track's current sample from the beginning.
      m.position = 0;
    }
  }
  run_command(d, t, period != 0, command, parameter);
}

void process_row(PlayerDriver& d) {
  d.tick_counter = 0;
  d.event_pending = EVENT_NONE;
  // A row outside the buffer (a row number above 63, or a row offset the
  // foreground broke) plays as row 0 rather than reading past the pattern.
  if (d.row_offset > 1024 - 16) d.row_offset = 0;
  static constexpr uint8_t EMPTY_ROW[16] = {};
  const uint8_t* row = EMPTY_ROW;
  // The whole row has to lie within the block; otherwise four empty cells are played.
  if (d.play_buffer != 0 && uint32_t{d.row_offset} + 16 <= far_span(d.play_buffer)) {
    if (const uint8_t* p = far_resolve(d.play_buffer, d.row_offset)) row = p;
  }
  for (int t = 0; t < 4; ++t) process_cell(d, t, row + 4 * t);
  update_mix_volumes(d);
  d.row_offset = static_cast<uint16_t>(d.row_offset + 16);
  if (d.event_pending != EVENT_NONE) {
    Registers regs;
    regs.ax = d.event_pending;
    // The handler can refill the play buffer here; the offset goes to 0 afterwards, over whatever
    // row the handler left there.
    raise_interrupt(EVENT_INT, regs);
    d.row_offset = 0;
  } else if (d.row_offset == 1024) {
    d.row_offset = 0;
    Registers regs;
    regs.ax = EVENT_PATTERN_END;
    raise_interrupt(EVENT_INT, regs);
  } else if (d.idle_armed) {
    idle_switch_check(d);
  }
}

}  // namespace

uint16_t driver_step_for(const PlayerDriver& d, uint32_t period) {
  if (period == 0) period = 1;
  const uint32_t q = d.step_constant / period;
  return static_cast<uint16_t>(std::min<uint32_t>(q, 0xFFFF));  // a step wider than 16 bits is limited
}

void set_step(PlayerDriver& d, int track, int32_t period) {
  d.mixer[track].step = driver_step_for(d, static_cast<uint32_t>(std::max<int32_t>(period, 0)));
}

void set_volume(PlayerDriver& d, int track, uint8_t volume) {
  d.volume[track].channel_volume = volume;
  d.bar_level[track] = volume;
}

// At speed 6 one call plays a row and the next five run the tick actions, so a row starts on each
// sixth call.
void run_tick(PlayerDriver& d) {
  if (d.bar_decay) {
    // The bars fall before the row is read, so a volume set on this tick shows in full.
    for (uint8_t& b : d.bar_level) b = b > 2 ? static_cast<uint8_t>(b - 2) : 0;
  }
  d.tick_counter = static_cast<uint8_t>(d.tick_counter + 1);
  if (d.tick_counter >= d.speed) {
    if (d.silence_at_next_row) {
      d.silence_at_next_row = 0;
      for (TrackMixer& m : d.mixer) mixer_silence(m);
      // The counter is left as it is, so the very next tick plays a row.
      return;
    }
    process_row(d);
    return;
  }
  for (int t = 0; t < 4; ++t) run_tick_action(d, t);
  update_mix_volumes(d);
}

}  // namespace kv
