/*
 * Runs three windows whose controls take effect as they are moved: track switches and volumes, the
 * tempo, and the Sound Blaster Pro mixer. The controls hold pointers to the bytes they edit, and
 * their callbacks pass the change on to the player's track scales, its tempo or the card, so no
 * setting is left to apply when a dialog ends. Switches and volumes live either in an editor's
 * arrays or in own_tracks; track_controls says which, and tracks_dialog points its controls there
 * before it draws them.
 */
#include "sound/tracks_dialogs.h"

#include "platform/interrupts.h"
#include "platform/program_state.h"
#include "player/player_ops.h"
#include "sound/output_settings.h"
#include "sound/sound_blaster.h"
#include "ui/help.h"
#include "ui/ui.h"

namespace kv {

namespace {

constexpr uint16_t T = HELP_DIALOGS;
constexpr uint8_t TEXT_ATTR = 0x70;

// The track switches and volumes while no editor is connected; reset with
// the track controls.
struct OwnTrackControls {
  // One byte per track, nonzero meaning audible. The volumes are kept apart from the switches, so
  // a muted track remembers its level.
  uint8_t enabled[4] = {1, 1, 1, 1};
  uint8_t volume[4] = {15, 15, 15, 15};
};
OwnTrackControls own_tracks;
// What track_controls.volume_bars points at when connect_track_controls gets no pointer for it.
const uint8_t own_volume_bars = 1;

// The lock covers both the test of the player's pointer and the write through it, so the pointer
// cannot change in between by way of an interrupt. A track without a scale pointer is skipped.
void set_scale(uint8_t t, uint8_t value) {
  if (t > 3) return;
  InterruptLock lock;
  if (uint8_t* p = player_state.track_scale[t]) *p = value;
}

// The toolkit's callback does not say which track it belongs to, so the number is built into the
// function: toggled<2> calls on_track_toggle(2).
template <uint8_t N>
void toggled() {
  on_track_toggle(N);
}
template <uint8_t N>
void volume_moved(uint8_t v) {
  on_volume_change(N, v);
}

// Declared ahead because the tempo slider's initializer names it.
void tempo_moved(uint8_t v);
// The sliders write straight into output_settings and the apply calls take both channels from
// there, so the value passed in is not needed.
void master_moved(uint8_t) { apply_master_volume(); }
void voice_moved(uint8_t) { apply_voice_volume(); }
void filter_toggled() { sbpro_set_filter(output_settings.filter); }

const CheckItem FILTER_ITEMS[] = {{"filter", 0, &output_settings.filter, filter_toggled, "set output filter", T}};

// The controls of the three windows; a list keeps its focused entry.
struct TracksWindows {
  // Tracks & Volumes.
  CheckItem track_items[4] = {
      {"track 1", 6, own_tracks.enabled + 0, toggled<0>, "Enable or disable track #1 playing", T},
      {"track 2", 6, own_tracks.enabled + 1, toggled<1>, "Enable or disable track #2 playing", T},
      {"track 3", 6, own_tracks.enabled + 2, toggled<2>, "Enable or disable track #3 playing", T},
      {"track 4", 6, own_tracks.enabled + 3, toggled<3>, "Enable or disable track #4 playing", T},
  };
  CheckList track_list = {.x = 1, .y = 1, .width = 15, .title = "active tracks", .items = track_items};
  // The own_tracks pointers are only the starting state, for the switches above as well;
  // bind_track_controls replaces them each time the window opens.
  Slider volume_sliders[4] = {
      {.x = 20, .y = 2, .label = "vol1:", .hot = 3, .bar_x = 25, .bar_y = 2, .length = TRACK_VOLUME_MAX,
       .value = own_tracks.volume + 0, .on_change = volume_moved<0>, .help_line = "Set volume for track #1",
       .help_topic = T},
      {.x = 20, .y = 3, .label = "vol2:", .hot = 3, .bar_x = 25, .bar_y = 3, .length = TRACK_VOLUME_MAX,
       .value = own_tracks.volume + 1, .on_change = volume_moved<1>, .help_line = "Set volume for track #2",
       .help_topic = T},
      {.x = 20, .y = 4, .label = "vol3:", .hot = 3, .bar_x = 25, .bar_y = 4, .length = TRACK_VOLUME_MAX,
       .value = own_tracks.volume + 2, .on_change = volume_moved<2>, .help_line = "Set volume for track #3",
       .help_topic = T},
      {.x = 20, .y = 5, .label = "vol4:", .hot = 3, .bar_x = 25, .bar_y = 5, .length = TRACK_VOLUME_MAX,
       .value = own_tracks.volume + 3, .on_change = volume_moved<3>, .help_line = "Set volume for track #4",
       .help_topic = T},
  };
  Button tracks_ok = {.x = 15, .y = 7, .text = "   OK   ", .hot = 3, .help_line = "Accept volumes", .help_topic = T};

  // Tempo. The slider works on a copy: a tempo from the configuration file
  // may lie beyond the bar, and the bar must not draw past its end.
  uint8_t tempo_value = 20;
  Slider tempo_slider = {.x = 1, .y = 1, .label = "tempo:", .hot = 0, .bar_x = 1, .bar_y = 2, .length = TEMPO_MAX,
                         .value = &tempo_value, .on_change = tempo_moved, .help_line = "Set tempo for module",
                         .help_topic = T};
  Button tempo_ok = {.x = 17, .y = 6, .text = "   OK   ", .hot = 3, .help_line = "OK", .help_topic = T};

  // Mixer.
  Slider master_left = {.x = 1, .y = 2, .label = "left :", .hot = 0, .bar_x = 8, .bar_y = 2, .length = 15,
                        .value = &output_settings.master_left, .on_change = master_moved,
                        .help_line = "master volume for left channel", .help_topic = T};
  Slider master_right = {.x = 1, .y = 3, .label = "right:", .hot = 0, .bar_x = 8, .bar_y = 3, .length = 15,
                         .value = &output_settings.master_right, .on_change = master_moved,
                         .help_line = "master volume for right channel", .help_topic = T};
  Slider voice_left = {.x = 1, .y = 6, .label = "left :", .hot = 1, .bar_x = 8, .bar_y = 6, .length = 15,
                       .value = &output_settings.voice_left, .on_change = voice_moved,
                       .help_line = "voice volume for left channel", .help_topic = T};
  Slider voice_right = {.x = 1, .y = 7, .label = "right:", .hot = 1, .bar_x = 8, .bar_y = 7, .length = 15,
                        .value = &output_settings.voice_right, .on_change = voice_moved,
                        .help_line = "voice volume for right channel", .help_topic = T};
  CheckList filter_list = {.x = 25, .y = 1, .width = 15, .title = "output:", .items = FILTER_ITEMS};
  Button mixer_ok = {.x = 15, .y = 9, .text = "   OK   ", .hot = 3, .help_line = "Accept settings", .help_topic = T};
};
TracksWindows tracks_windows;
const ProgramStateRecord tracks_windows_record{"tracks windows", StateLayer::FEATURES,
                                               [] { reset_record(tracks_windows); }};

constexpr DialogItem TRACKS_ITEMS[] = {&tracks_windows.track_list, &tracks_windows.volume_sliders[0],
                                       &tracks_windows.volume_sliders[1], &tracks_windows.volume_sliders[2],
                                       &tracks_windows.volume_sliders[3], &tracks_windows.tracks_ok};
const Dialog TRACKS_DIALOG{TRACKS_ITEMS};

constexpr DialogItem TEMPO_ITEMS[] = {&tracks_windows.tempo_slider, &tracks_windows.tempo_ok};
const Dialog TEMPO_DIALOG{TEMPO_ITEMS};

constexpr DialogItem MIXER_ITEMS[] = {&tracks_windows.master_left, &tracks_windows.master_right,
                                      &tracks_windows.voice_left, &tracks_windows.voice_right,
                                      &tracks_windows.filter_list, &tracks_windows.mixer_ok};
const Dialog MIXER_DIALOG{MIXER_ITEMS};

// The stored tempo may be 0, the slider's lowest position, while on_tempo_change gives the player
// 1 in that case.
void tempo_moved(uint8_t v) {
  sound_state.tempo = v;
  on_tempo_change(v);
}

// The controls point at wherever the switches live now.
void bind_track_controls() {
  // Needed at each opening, because connect_track_controls changes only track_controls and leaves
  // the controls pointing at the earlier arrays.
  TracksWindows& w = tracks_windows;
  for (int t = 0; t < 4; ++t) {
    w.track_items[t].flag = track_controls.enabled + t;
    w.volume_sliders[t].value = track_controls.volume + t;
  }
}

}  // namespace

// Points at the built-in arrays from the start, so the dialog and the two handlers work before any
// editor connects.
TrackControls track_controls = {own_tracks.enabled, own_tracks.volume, &own_volume_bars, nullptr};
const ProgramStateRecord track_controls_record{"track controls", StateLayer::FEATURES, reset_track_controls};

// Each null array pointer falls back to the built-in one on its own. The caller keeps ownership:
// its arrays need four entries and must stay alive until the next connect or reset. The player's
// scales are not updated here. redraw_toggles may stay null and is tested before it is called.
void connect_track_controls(uint8_t* enabled, uint8_t* volume, const uint8_t* volume_bars, Command redraw_toggles) {
  track_controls.enabled = enabled ? enabled : own_tracks.enabled;
  track_controls.volume = volume ? volume : own_tracks.volume;
  track_controls.volume_bars = volume_bars ? volume_bars : &own_volume_bars;
  track_controls.redraw_toggles = redraw_toggles;
}

// Besides restoring the built-in values, this drops the pointers into an editor's arrays, so it
// also serves as the disconnect.
void reset_track_controls() {
  reset_record(own_tracks);
  connect_track_controls(nullptr, nullptr, nullptr, nullptr);
}

// Expects the switch to hold its new state already. A track switched on gets 16 times its volume,
// so 10 becomes 160 and the top level 15 becomes 240; a volume of 16 would give 256 and wrap to 0
// in the byte. A track switched off gets 0.
void on_track_toggle(uint8_t t) {
  if (t > 3) return;
  set_scale(t, track_controls.enabled[t] ? static_cast<uint8_t>(16 * track_controls.volume[t]) : 0);
}

// A muted track stays silent while its volume is moved. The new level is not stored here: it must
// also be in track_controls.volume, where on_track_toggle reads it when the track is switched on
// again.
void on_volume_change(uint8_t t, uint8_t v) {
  if (t > 3) return;
  if (track_controls.enabled[t]) set_scale(t, static_cast<uint8_t>(16 * v));
}

// Tempo 0 never reaches the player; it is raised to 1.
void on_tempo_change(uint8_t v) { player_set_tempo(v == 0 ? 1 : v); }

void tracks_dialog() {
  bind_track_controls();
  WindowScope window(41, 9, "Toggle track & set volumes");
  if (!window.opened()) return;
  draw_dialog(TRACKS_DIALOG);
  run_dialog(TRACKS_DIALOG, 0);
  // Closed by hand, before the scope would do it, so that the editor redraws its switches with
  // this window already gone.
  window.close();
  if (track_controls.redraw_toggles) track_controls.redraw_toggles();
}

void tempo_dialog() {
  WindowScope window(42, 8, "Tempo");
  if (!window.opened()) return;
  // The scale under the bar, its tick under the value 20.
  char scale[41];
  // Both helpers stop at 40 characters, which leaves the last place of the buffer for the
  // terminator.
  int n = 0;
  auto add = [&](const char* s) {
    while (*s && n < 40) scale[n++] = *s++;
  };
  auto repeat = [&](char c, int count) {
    while (count-- > 0 && n < 40) scale[n++] = c;
  };
  // The pieces add up to exactly 40: 10 for the left end, 9 spaces, the tick, 10 spaces and 10 for
  // the right end. The tick is the 20th character, so with the text starting at column 1 it stands
  // in column 20, below the bar's 20th cell. Changing one piece means adjusting the spaces.
  add("\xC0\xC4 slowest");
  repeat(' ', 9);
  add("\xB3");
  repeat(' ', 10);
  add("fastest \xC4\xD9");
  scale[n] = '\0';
  put_string(1, 3, scale, TEXT_ATTR);
  put_string(18, 4, "normal", TEXT_ATTR);
  // Only the slider's copy is limited. A larger stored tempo stays in force until the slider is
  // moved, when tempo_moved overwrites it.
  tracks_windows.tempo_value = sound_state.tempo < TEMPO_MAX ? sound_state.tempo : TEMPO_MAX;
  draw_dialog(TEMPO_DIALOG);
  run_dialog(TEMPO_DIALOG, 0);
}

void mixer_dialog() {
  // The Sound Blaster Pro has a DSP of major version 3. Major 0, no card found, is turned away by
  // the same test, as are older and newer cards.
  if (sound_state.dsp_major != 3) {
    message_box("Warning", "Sorry. Mixer is available only on Sound Blaster Pro card.");
    return;
  }
  WindowScope window(41, 11, "Mixer");
  if (!window.opened()) return;
  put_string(1, 1, "master volume:", TEXT_ATTR);
  put_string(1, 5, "voice volume:", TEXT_ATTR);
  // The sliders and the filter box show what the record holds; the card's registers are not read
  // again here.
  draw_dialog(MIXER_DIALOG);
  run_dialog(MIXER_DIALOG, 0);
}

}  // namespace kv
