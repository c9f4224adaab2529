#pragma once
// The Setup menu's "Tracks & Volumes" (Alt-V), "Tempo" and "Mixer" dialogs,
// and the callbacks that hand every change to the player driver at once.
#include <cstdint>

#include "ui/keyboard.h"

namespace kv {

constexpr uint8_t TEMPO_MAX = 40;
constexpr uint8_t TRACK_VOLUME_MAX = 15;

// The track switches and volumes belong to the pattern editor, which this
// library cannot reach; the program connects them here. Until it does, the
// dialogs work on storage of their own (switches on, volumes 15).
struct TrackControls {
  uint8_t* enabled;            // 4 flags
  uint8_t* volume;             // 4 values 0..15
  const uint8_t* volume_bars;  // the editor's volume bars setting
  Command redraw_toggles;      // redraws the editor's track toggles, or none
};
extern TrackControls track_controls;
// Null pointers keep the own storage.
void connect_track_controls(uint8_t* enabled, uint8_t* volume, const uint8_t* volume_bars, Command redraw_toggles);
// Back to the own storage with its defaults (tests).
void reset_track_controls();

// Track t is 0..3. A muted track has scale 0; otherwise 16 x its volume.
void on_track_toggle(uint8_t t);
void on_volume_change(uint8_t t, uint8_t v);
void on_tempo_change(uint8_t v);

// Program commands.
void tracks_dialog();
void tempo_dialog();
void mixer_dialog();

}  // namespace kv
