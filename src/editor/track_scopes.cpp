#include "editor/track_scopes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "editor/desktop.h"
#include "editor/edit_keys.h"
#include "editor/editor_state.h"
#include "module/module.h"
#include "platform/frontend.h"
#include "platform/interrupts.h"
#include "platform/picture.h"
#include "platform/program_state.h"
#include "player/driver.h"
#include "player/player_ops.h"
#include "ui/menu.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace kv {

namespace {

constexpr uint8_t ATTR_LABEL = 0x70, ATTR_MUTED = 0x78, ATTR_SCOPE = 0x70;
constexpr uint8_t DOTS = 1, DOTS_MUTED = 8;  // blue, dark grey
// A mix that has not moved for this long has stopped.
constexpr uint32_t STALLED_MS = 100;
// New pictures at most this often a second of mixed sound: as often as the
// front ends show frames (they draw only the cells that changed).
constexpr uint32_t PICTURES_A_SECOND = 1000 / FRONT_END_FRAME_MS;
constexpr int MAX_SUM = 128 * 63;  // the most a track adds

struct ScopesState {
  bool open = false;
  PictureArea area;  // the scope rows, every track's
  uint32_t drawn_count = 0;  // the tap's count at the picture shown
  uint32_t seen_count = 0;   // at the latest look
  uint32_t moved_ms = 0;
  bool drawn_flat = false;
  bool drawn_once = false;
  uint8_t drawn_muted[TRACKS] = {};
  const char* drawn_names[TRACKS] = {};
  // What the panel's cells hold as drawn: a command that drew over them is
  // seen and the panel is put back.
  uint8_t cells[SCOPES_ROWS][SCOPES_COLS][2] = {};
};
ScopesState scopes;

void close_tap() {
  if (PlayerDriver* d = player_state.driver) {
    InterruptLock lock;
    d->scope_on = 0;
  }
}

void reset_scopes() {
  close_tap();
  reset_record(scopes);
}
const ProgramStateRecord scopes_record{"track scopes", StateLayer::FEATURES, reset_scopes};

int label_row(int t) { return SCOPES_TOP + t * (SCOPE_ROWS + 1); }

// The name of the sample track t plays (none when it plays nothing).
const char* playing_sample_name(const PlayerDriver& d, int t) {
  const TrackMixer& m = d.mixer[t];
  if (m.segment1 == 0 || !m.data1) return "";
  for (const SampleSlot& x : the_module.samples)
    if (x.allocated && x.block1 == reinterpret_cast<const uint8_t*>(m.data1)) return x.name;
  return "";
}

// Labels and the blank cells under the scopes, as text.
void draw_panel_text(const char* names[TRACKS]) {
  AbsoluteCoords absolute;
  // The panel's title in the track header, in the header's colours.
  fill_chars(SCOPES_LEFT, HEADER_ROW, SCOPES_COLS, 1, ' ');
  for (int i = 0; const char c : std::string_view("scopes")) put_char(SCOPES_LEFT + 3 + i++, HEADER_ROW, static_cast<uint8_t>(c));
  for (int t = 0; t < TRACKS; ++t) {
    char line[SCOPES_COLS + 1];
    const bool muted = !editor.track_enabled[t];
    if (muted)
      std::snprintf(line, sizeof line, "%d off %-5.5s", t + 1, names[t]);
    else
      std::snprintf(line, sizeof line, "%d %-9.9s", t + 1, names[t]);
    put_string(SCOPES_LEFT, label_row(t), line, muted ? ATTR_MUTED : ATTR_LABEL);
    fill_rect(SCOPES_LEFT, label_row(t) + 1, SCOPES_COLS, SCOPE_ROWS, PICTURE_BLANK, ATTR_SCOPE);
  }
  const int rest = SCOPES_TOP + TRACKS * (SCOPE_ROWS + 1);
  fill_rect(SCOPES_LEFT, rest, SCOPES_COLS, SCOPES_TOP + SCOPES_ROWS - rest, ' ', ATTR_LABEL);
  put_string(SCOPES_LEFT, SCOPES_TOP + SCOPES_ROWS - 1, " Esc close", ATTR_LABEL);
}

void remember_cells() {
  const uint8_t* mem = video().text.data();
  for (int r = 0; r < SCOPES_ROWS; ++r)
    std::memcpy(scopes.cells[r], mem + ((SCOPES_TOP + r) * TEXT_COLS + SCOPES_LEFT) * 2, SCOPES_COLS * 2);
}

// Cells of the panel that differ from what was drawn, the pointer's aside.
bool cells_changed() {
  const uint8_t* mem = video().text.data();
  // The title, which a redrawn track header takes away.
  const uint8_t* title = mem + (HEADER_ROW * TEXT_COLS + SCOPES_LEFT + 3) * 2;
  for (int i = 0; i < 6; ++i)
    if (title[2 * i] != static_cast<uint8_t>("scopes"[i]) && !picture_overlay_char(title[2 * i])) return true;
  for (int r = 0; r < SCOPES_ROWS; ++r)
    for (int c = 0; c < SCOPES_COLS; ++c) {
      const uint8_t* cell = mem + ((SCOPES_TOP + r) * TEXT_COLS + SCOPES_LEFT + c) * 2;
      if (cell[1] != scopes.cells[r][c][1]) return true;
      if (cell[0] != scopes.cells[r][c][0] && !picture_overlay_char(cell[0])) return true;
    }
  return false;
}

// One scope: the samples of `ring` ending before `count`, each dot column
// the smallest to the largest of its samples, joined to the column before.
void draw_scope(PictureArea& a, int t, const int16_t* ring, uint32_t count, bool flat) {
  const int w = a.dots_wide();
  constexpr int h = SCOPE_ROWS * PICTURE_DOTS_Y;
  const int y0 = t * (SCOPE_ROWS + 1) * PICTURE_DOTS_Y + PICTURE_DOTS_Y;  // the label row is text
  const auto row_of = [](int v) { return std::clamp((MAX_SUM - v) * (h - 1) / (2 * MAX_SUM), 0, h - 1); };
  if (flat) {
    for (int x = 0; x < w; ++x) a.dot(x, y0 + row_of(0));
    return;
  }
  const uint32_t first = count - SCOPE_SHOWN;
  int prev_top = 0, prev_bottom = 0;
  for (int x = 0; x < w; ++x) {
    const uint32_t s0 = first + static_cast<uint32_t>(x * SCOPE_SHOWN / w);
    const uint32_t s1 = first + static_cast<uint32_t>((x + 1) * SCOPE_SHOWN / w);
    int lo = MAX_SUM, hi = -MAX_SUM;
    for (uint32_t s = s0; s < std::max(s1, s0 + 1); ++s) {
      const int v = ring[s & (SCOPE_SAMPLES - 1)];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    const int top = row_of(hi), bottom = row_of(lo);
    int from = top, to = bottom;
    if (x > 0) {
      from = std::min(from, prev_bottom + 1);
      to = std::max(to, prev_top - 1);
    }
    a.column(x, y0 + from, y0 + to);
    prev_top = top;
    prev_bottom = bottom;
  }
}

// The panel may be drawn: nothing of the toolkit lies over it.
bool panel_free() { return ui_windows.window_depth <= 1 && !ui_menu.pull_down_open; }

void redraw(bool force) {
  PlayerDriver* d = player_state.driver;
  if (!d || !scopes.area.is_open()) return;
  static int16_t copy[TRACKS][SCOPE_SHOWN];
  uint32_t count = 0;
  bool sounding = false;
  const char* names[TRACKS];
  {
    InterruptLock lock;
    count = d->scope_count;
    for (int t = 0; t < TRACKS; ++t) {
      const TrackMixer& m = d->mixer[t];
      sounding = sounding || !(m.segment1 == 0 || (m.position >= m.end && m.loop_end == 0));
      names[t] = playing_sample_name(*d, t);
    }
    if (count - scopes.drawn_count >= std::max<uint32_t>(1, d->mixing_rate / PICTURES_A_SECOND))
      for (int t = 0; t < TRACKS; ++t)
        for (uint32_t i = 0; i < SCOPE_SHOWN; ++i)
          copy[t][i] = d->scope[t][(count - SCOPE_SHOWN + i) & (SCOPE_SAMPLES - 1)];
  }
  const uint32_t now = platform_millis();
  const uint32_t due = std::max<uint32_t>(1, d->mixing_rate / PICTURES_A_SECOND);
  const bool moved = count - scopes.drawn_count >= due;
  if (count != scopes.seen_count) scopes.moved_ms = now;
  scopes.seen_count = count;
  const bool flat = !sounding || (!moved && now - scopes.moved_ms > STALLED_MS);
  bool muted_changed = false;
  for (int t = 0; t < TRACKS; ++t) muted_changed = muted_changed || scopes.drawn_muted[t] != !editor.track_enabled[t];
  bool names_changed = false;
  for (int t = 0; t < TRACKS; ++t) names_changed = names_changed || names[t] != scopes.drawn_names[t];
  const bool text_gone = cells_changed();
  if (!force && !text_gone && !muted_changed && !names_changed && scopes.drawn_once &&
      (flat ? scopes.drawn_flat : !moved))
    return;
  if (force || text_gone || muted_changed || names_changed || !scopes.drawn_once) {
    draw_panel_text(names);
    remember_cells();
    std::copy(names, names + TRACKS, scopes.drawn_names);
  }
  PictureArea& a = scopes.area;
  a.clear();
  for (int t = 0; t < TRACKS; ++t) {
    scopes.drawn_muted[t] = !editor.track_enabled[t];
    draw_scope(a, t, copy[t], SCOPE_SHOWN, flat);
    const uint8_t colour = editor.track_enabled[t] ? DOTS : DOTS_MUTED;
    for (int r = 0; r < SCOPE_ROWS; ++r)
      for (int c = 0; c < SCOPES_COLS; ++c) a.colour(c, t * (SCOPE_ROWS + 1) + 1 + r, colour);
  }
  a.show();
  scopes.drawn_count = count;
  scopes.drawn_flat = flat;
  scopes.drawn_once = true;
}

}  // namespace

bool scopes_open() { return scopes.open; }

void toggle_scopes() {
  if (scopes.open) {
    close_scopes();
    return;
  }
  if (!player_state.driver) return;
  if (!pictures_shown()) {
    message_box("Track scopes", "No scopes with -NCHARS or in a terminal without UTF-8");
    return;
  }
  if (!scopes.area.open(SCOPES_LEFT, SCOPES_TOP, SCOPES_COLS, SCOPES_ROWS)) return;
  {
    InterruptLock lock;
    PlayerDriver& d = *player_state.driver;
    // A fresh start: nothing old in the rings.
    std::memset(d.scope, 0, sizeof d.scope);
    d.scope_on = 1;
    scopes.drawn_count = scopes.seen_count = d.scope_count;
  }
  scopes.open = true;
  scopes.drawn_once = false;
  scopes.moved_ms = platform_millis();
  if (panel_free()) redraw(true);
}

void close_scopes() {
  if (!scopes.open) return;
  close_tap();
  scopes.area.close();
  scopes.open = false;
  if (panel_free()) draw_help_panel();
}

void draw_scopes() {
  if (!scopes.open || !panel_free()) return;
  redraw(false);
}

bool scopes_key(KeyCode key) {
  if (!scopes.open || key != KEY_ESC) return false;
  close_scopes();
  return true;
}

bool scopes_click(int col, int row) {
  if (!scopes.open || col < SCOPES_LEFT || col >= SCOPES_LEFT + SCOPES_COLS || row < SCOPES_TOP ||
      row >= SCOPES_TOP + TRACKS * (SCOPE_ROWS + 1))
    return false;
  const int t = (row - SCOPES_TOP) / (SCOPE_ROWS + 1);
  // As the track switch of Tracks & Volumes and the header do.
  toggle_track(static_cast<uint8_t>(t));
  draw_track_header();
  redraw(true);
  return true;
}

}  // namespace kv
