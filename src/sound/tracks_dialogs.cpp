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
  uint8_t enabled[4] = {1, 1, 1, 1};
  uint8_t volume[4] = {15, 15, 15, 15};
};
OwnTrackControls own_tracks;
const uint8_t own_volume_bars = 1;

void set_scale(uint8_t t, uint8_t value) {
  if (t > 3) return;
  InterruptLock lock;
  if (uint8_t* p = player_state.track_scale[t]) *p = value;
}

template <uint8_t N>
void toggled() {
  on_track_toggle(N);
}
template <uint8_t N>
void volume_moved(uint8_t v) {
  on_volume_change(N, v);
}

void tempo_moved(uint8_t v);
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
  CheckList track_list = {1, 1, 15, "active tracks", 4, 0, track_items};
  Slider volume_sliders[4] = {
      {20, 2, "vol1:", 3, 25, 2, TRACK_VOLUME_MAX, own_tracks.volume + 0, volume_moved<0>,
       "Set volume for track #1", T},
      {20, 3, "vol2:", 3, 25, 3, TRACK_VOLUME_MAX, own_tracks.volume + 1, volume_moved<1>,
       "Set volume for track #2", T},
      {20, 4, "vol3:", 3, 25, 4, TRACK_VOLUME_MAX, own_tracks.volume + 2, volume_moved<2>,
       "Set volume for track #3", T},
      {20, 5, "vol4:", 3, 25, 5, TRACK_VOLUME_MAX, own_tracks.volume + 3, volume_moved<3>,
       "Set volume for track #4", T},
  };
  Button tracks_ok = {15, 7, "   OK   ", 3, nullptr, "Accept volumes", T};

  // Tempo. The slider works on a copy: a tempo from the configuration file
  // may lie beyond the bar, and the bar must not draw past its end.
  uint8_t tempo_value = 20;
  Slider tempo_slider = {1, 1, "tempo:", 0, 1, 2, TEMPO_MAX, &tempo_value, tempo_moved, "Set tempo for module", T};
  Button tempo_ok = {17, 6, "   OK   ", 3, nullptr, "OK", T};

  // Mixer.
  Slider master_left = {1, 2, "left :", 0, 8, 2, 15, &output_settings.master_left, master_moved,
                        "master volume for left channel", T};
  Slider master_right = {1, 3, "right:", 0, 8, 3, 15, &output_settings.master_right, master_moved,
                         "master volume for right channel", T};
  Slider voice_left = {1, 6, "left :", 1, 8, 6, 15, &output_settings.voice_left, voice_moved,
                       "voice volume for left channel", T};
  Slider voice_right = {1, 7, "right:", 1, 8, 7, 15, &output_settings.voice_right, voice_moved,
                        "voice volume for right channel", T};
  CheckList filter_list = {25, 1, 15, "output:", 1, 0, FILTER_ITEMS};
  Button mixer_ok = {15, 9, "   OK   ", 3, nullptr, "Accept settings", T};
};
TracksWindows tracks_windows;
const ProgramStateRecord tracks_windows_record{"tracks windows", StateLayer::FEATURES,
                                               [] { reset_record(tracks_windows); }};

const DialogItem TRACKS_ITEMS[] = {
    {CONTROL_CHECK, &tracks_windows.track_list},         {CONTROL_SLIDER, &tracks_windows.volume_sliders[0]},
    {CONTROL_SLIDER, &tracks_windows.volume_sliders[1]}, {CONTROL_SLIDER, &tracks_windows.volume_sliders[2]},
    {CONTROL_SLIDER, &tracks_windows.volume_sliders[3]}, {CONTROL_BUTTON, &tracks_windows.tracks_ok},
};
const Dialog TRACKS_DIALOG = {6, TRACKS_ITEMS};

const DialogItem TEMPO_ITEMS[] = {{CONTROL_SLIDER, &tracks_windows.tempo_slider},
                                  {CONTROL_BUTTON, &tracks_windows.tempo_ok}};
const Dialog TEMPO_DIALOG = {2, TEMPO_ITEMS};

const DialogItem MIXER_ITEMS[] = {
    {CONTROL_SLIDER, &tracks_windows.master_left}, {CONTROL_SLIDER, &tracks_windows.master_right},
    {CONTROL_SLIDER, &tracks_windows.voice_left},  {CONTROL_SLIDER, &tracks_windows.voice_right},
    {CONTROL_CHECK, &tracks_windows.filter_list},  {CONTROL_BUTTON, &tracks_windows.mixer_ok},
};
const Dialog MIXER_DIALOG = {6, MIXER_ITEMS};

void tempo_moved(uint8_t v) {
  sound_state.tempo = v;
  on_tempo_change(v);
}

// The controls point at wherever the switches live now.
void bind_track_controls() {
  TracksWindows& w = tracks_windows;
  for (int t = 0; t < 4; ++t) {
    w.track_items[t].flag = track_controls.enabled + t;
    w.volume_sliders[t].value = track_controls.volume + t;
  }
}

}  // namespace

TrackControls track_controls = {own_tracks.enabled, own_tracks.volume, &own_volume_bars, nullptr};
const ProgramStateRecord track_controls_record{"track controls", StateLayer::FEATURES, reset_track_controls};

void connect_track_controls(uint8_t* enabled, uint8_t* volume, const uint8_t* volume_bars, Command redraw_toggles) {
  track_controls.enabled = enabled ? enabled : own_tracks.enabled;
  track_controls.volume = volume ? volume : own_tracks.volume;
  track_controls.volume_bars = volume_bars ? volume_bars : &own_volume_bars;
  track_controls.redraw_toggles = redraw_toggles;
}

void reset_track_controls() {
  reset_record(own_tracks);
  connect_track_controls(nullptr, nullptr, nullptr, nullptr);
}

void on_track_toggle(uint8_t t) {
  if (t > 3) return;
  set_scale(t, track_controls.enabled[t] ? static_cast<uint8_t>(16 * track_controls.volume[t]) : 0);
}

void on_volume_change(uint8_t t, uint8_t v) {
  if (t > 3) return;
  if (track_controls.enabled[t]) set_scale(t, static_cast<uint8_t>(16 * v));
}

void on_tempo_change(uint8_t v) { player_set_tempo(v == 0 ? 1 : v); }

void tracks_dialog() {
  bind_track_controls();
  WindowScope window(41, 9, "Toggle track & set volumes");
  if (!window.opened()) return;
  draw_dialog(TRACKS_DIALOG);
  run_dialog(TRACKS_DIALOG, 0);
  window.close();
  if (track_controls.redraw_toggles) track_controls.redraw_toggles();
}

void tempo_dialog() {
  WindowScope window(42, 8, "Tempo");
  if (!window.opened()) return;
  // The scale under the bar, its tick under the value 20.
  char scale[41];
  int n = 0;
  auto add = [&](const char* s) {
    while (*s && n < 40) scale[n++] = *s++;
  };
  auto repeat = [&](char c, int count) {
    while (count-- > 0 && n < 40) scale[n++] = c;
  };
  add("\xC0\xC4 slowest");
  repeat(' ', 9);
  add("\xB3");
  repeat(' ', 10);
  add("fastest \xC4\xD9");
  scale[n] = '\0';
  put_string(1, 3, scale, TEXT_ATTR);
  put_string(18, 4, "normal", TEXT_ATTR);
  tracks_windows.tempo_value = sound_state.tempo < TEMPO_MAX ? sound_state.tempo : TEMPO_MAX;
  draw_dialog(TEMPO_DIALOG);
  run_dialog(TEMPO_DIALOG, 0);
}

void mixer_dialog() {
  if (sound_state.dsp_major != 3) {
    message_box("Warning", "Sorry. Mixer is available only on Sound Blaster Pro card.");
    return;
  }
  WindowScope window(41, 11, "Mixer");
  if (!window.opened()) return;
  put_string(1, 1, "master volume:", TEXT_ATTR);
  put_string(1, 5, "voice volume:", TEXT_ATTR);
  draw_dialog(MIXER_DIALOG);
  run_dialog(MIXER_DIALOG, 0);
}

}  // namespace kv
