/*
 * Two windows for watching and steering the playing song live here: a page with samples, volume
 * bars and counters, and a small board of transport buttons. Each window opens, puts fresh state
 * in its record, installs an update function as idle hook and runs its dialog; the hook compares
 * the player's values with those last shown and redraws only what changed. The button callbacks,
 * three of them shared by both windows, write the player's position, pattern and row, so the next
 * idle pass shows their effect. Code that touches what the timer side also uses holds an
 * InterruptLock.
 */
#include "sound/info_page.h"

#include <cstdio>
#include <cstring>

#include "module/module.h"
#include "platform/interrupts.h"
#include "platform/program_state.h"
#include "player/player_ops.h"
#include "sound/tracks_dialogs.h"
#include "ui/help.h"
#include "ui/ui.h"

namespace kv {

InfoPageState info_page_state;
ControlBoardState control_board_state;
const ProgramStateRecord info_pages_record{"info pages", StateLayer::FEATURES, reset_info_pages};

namespace {

constexpr uint16_t T = HELP_DIALOGS;
constexpr uint8_t TEXT_ATTR = 0x70;
constexpr uint8_t TRACK_DIGIT_ATTR = 0x1E;
constexpr uint8_t BAR_OFF_ATTR = 0x78;
constexpr uint8_t MARK_ATTR = 0x7E;
constexpr uint8_t ROW_MARKER_ATTR = 0x10;
// An index past the end of the three- and four-character button texts that use it, so none of
// their characters is the hot one.
constexpr uint8_t NO_HOT = 9;
constexpr uint8_t CHAR_SAMPLE_DOT = 0xF9;

uint8_t* play_buffer() { return player_state.module.play_buffer ? player_state.module.play_buffer() : nullptr; }

// Idle passes draw relative to the top window: only while it is theirs.
bool window_on_top(uint8_t depth) { return depth != 0 && ui_windows.window_depth == depth; }

// Info page.

void draw_track_digit(uint8_t t) {
  const char digit[2] = {track_controls.enabled[t] ? static_cast<char>('1' + t) : ' ', '\0'};
  put_string(51, 1 + t, digit, TRACK_DIGIT_ATTR);
}

// The callbacks carry no track number, so each track gets its own instantiation, with the number
// fixed in N.
template <uint8_t N>
void page_toggled() {
  on_track_toggle(N);
  draw_track_digit(N);
}
template <uint8_t N>
void page_volume_moved(uint8_t v) {
  on_volume_change(N, v);
}

// The controls of the info page and the control board; the page's
// switches and sliders are pointed at the track controls as it opens.
struct InfoWindows {
  // The flag pointers here, like the sliders' values, stay null until info_page fills them in, so
  // the dialog must not run before that.
  CheckItem page_track_items[4] = {
      {"track 1", 6, nullptr, page_toggled<0>, "Enable or disable track #1 playing", T},
      {"track 2", 6, nullptr, page_toggled<1>, "Enable or disable track #2 playing", T},
      {"track 3", 6, nullptr, page_toggled<2>, "Enable or disable track #3 playing", T},
      {"track 4", 6, nullptr, page_toggled<3>, "Enable or disable track #4 playing", T},
  };
  CheckList page_track_list = {.x = 50, .y = 6, .width = 15, .title = "active tracks", .items = page_track_items};
  Slider page_sliders[4] = {
      {.x = 50, .y = 12, .label = "vol1:", .hot = 3, .bar_x = 55, .bar_y = 12, .length = TRACK_VOLUME_MAX,
       .on_change = page_volume_moved<0>, .help_line = "Set volume for track #1", .help_topic = T},
      {.x = 50, .y = 13, .label = "vol2:", .hot = 3, .bar_x = 55, .bar_y = 13, .length = TRACK_VOLUME_MAX,
       .on_change = page_volume_moved<1>, .help_line = "Set volume for track #2", .help_topic = T},
      {.x = 50, .y = 14, .label = "vol3:", .hot = 3, .bar_x = 55, .bar_y = 14, .length = TRACK_VOLUME_MAX,
       .on_change = page_volume_moved<2>, .help_line = "Set volume for track #3", .help_topic = T},
      {.x = 50, .y = 15, .label = "vol4:", .hot = 3, .bar_x = 55, .bar_y = 15, .length = TRACK_VOLUME_MAX,
       .on_change = page_volume_moved<3>, .help_line = "Set volume for track #4", .help_topic = T},
  };
  Button page_home = {.x = 46, .y = 17, .text = " |\x11 ", .hot = NO_HOT, .action = cb_home, .help_line = "Home",
                      .help_topic = T};
  Button page_rewind = {.x = 52, .y = 17, .text = " \x11\x11 ", .hot = NO_HOT, .action = cb_rewind,
                        .help_line = "Rew", .help_topic = T};
  Button page_ok = {.x = 58, .y = 17, .text = "  OK  ", .hot = 2, .help_line = "Close infopage window",
                    .help_topic = T};
  Button page_forward = {.x = 66, .y = 17, .text = " \x10\x10 ", .hot = NO_HOT, .action = cb_forward,
                         .help_line = "Fwd", .help_topic = T};

  Button board_pause = {.x = 1, .y = 1, .text = " || ", .hot = NO_HOT, .action = cb_pause, .help_line = "Pause",
                        .help_topic = T};
  Button board_stop = {.x = 7, .y = 1, .text = " \xFE ", .hot = NO_HOT, .action = cb_stop, .help_line = "Stop",
                       .help_topic = T};
  Button board_home = {.x = 12, .y = 1, .text = " |\x11 ", .hot = NO_HOT, .action = cb_home, .help_line = "Home",
                       .help_topic = T};
  Button board_rewind = {.x = 18, .y = 1, .text = " \x11\x11 ", .hot = NO_HOT, .action = cb_rewind,
                         .help_line = "Rew", .help_topic = T};
  Button board_forward = {.x = 24, .y = 1, .text = " \x10\x10 ", .hot = NO_HOT, .action = cb_forward,
                          .help_line = "Fwd", .help_topic = T};
  Button board_play = {.x = 30, .y = 1, .text = " \x10 ", .hot = NO_HOT, .action = cb_play, .help_line = "Play",
                       .help_topic = T};
  Button board_ok = {.x = 13, .y = 3, .text = "   OK   ", .hot = 3, .help_line = "Continue...", .help_topic = T};
};
InfoWindows info_windows;
const ProgramStateRecord info_windows_record{"info windows", StateLayer::FEATURES, [] { reset_record(info_windows); }};

// The table holds addresses inside info_windows, which therefore has to stay one static object.
constexpr DialogItem PAGE_ITEMS[] = {&info_windows.page_track_list, &info_windows.page_sliders[0],
                                     &info_windows.page_sliders[1], &info_windows.page_sliders[2],
                                     &info_windows.page_sliders[3], &info_windows.page_home,
                                     &info_windows.page_rewind,     &info_windows.page_ok,
                                     &info_windows.page_forward};
const Dialog PAGE_DIALOG{PAGE_ITEMS};
// Looked up by address rather than written as a number: it is item 7 now, after the list, four
// sliders, Home and Rew, and follows along when the table is reordered.
constexpr uint8_t PAGE_OK_ITEM = index_of(PAGE_ITEMS, &info_windows.page_ok);

// Blank when nothing plays, else "number/limit".
void draw_counter(int x, int y, const char* format, uint16_t value, unsigned limit, int blank_width) {
  // blank_width has to match the printed form, or digits of the old counter stay behind: "012/064"
  // takes 7 cells, and the board's "p: " and "ps: " make it 10 and 11.
  if (value == NOT_PLAYING) {
    fill_rect(x, y, blank_width, 1, ' ', TEXT_ATTR);
    return;
  }
  char text[24];
  std::snprintf(text, sizeof text, format, static_cast<unsigned>(value), limit);
  put_string(x, y, text, TEXT_ATTR);
}

uint8_t bar_attr(int j, int lit) {
  // With lit = 12, cells 0 to 9 get the first colour, 10 and 11 the second, and 12 to 15 are off;
  // the third colour needs lit of at least 15.
  if (j >= lit) return BAR_OFF_ATTR;
  if (j <= 9) return 0x72;
  if (j <= 13) return 0x7E;
  return 0x7C;
}

// The cell left of a sample's name; false for samples without one.
bool sample_place(uint8_t s, int& x, int& y) {
  // A pattern cell can hold any number up to 255, so numbers beyond the sample list are turned
  // away here together with 0, "no sample". Sample 16 ends the left column at (1, 16); 17 starts
  // the right one at (25, 1).
  if (s == 0 || s > SAMPLE_COUNT) return false;
  x = s <= 16 ? 1 : 25;
  y = s <= 16 ? s : s - 16;
  return true;
}

// Puts each enabled track's mark beside the sample named in the current row. The row is copied
// under the lock and drawn after it is released, so the timer is held off only for the copy.
void update_marks() {
  uint8_t row[16];
  {
    uint8_t* buffer = play_buffer();
    if (!buffer || !player_state.row_offset) return;
    InterruptLock lock;  // a tick may be refilling the buffer
    uint16_t offset = *player_state.row_offset;
    // An offset past the last full row would make the copy run over the end of the buffer; row 0
    // is read instead.
    if (offset > PATTERN_BYTES - 16) offset = 0;
    std::memcpy(row, buffer + offset, sizeof row);
  }
  InfoPageState& st = info_page_state;
  for (uint8_t t = 0; t < 4; ++t) {
    if (!track_controls.enabled[t]) continue;
    const uint8_t* cell = row + 4 * t;
    // The sample number is split over the cell: high nibble in byte 0, low nibble in the top of
    // byte 2. Bytes 0x10 and 0x2C give 0x12, sample 18, at (25, 2).
    const uint8_t s = static_cast<uint8_t>((cell[0] & 0xF0) | (cell[2] >> 4));
    if (s == st.marked_sample[t]) continue;
    int x, y;
    // The old place gets its dot back before the new mark is drawn. A row without a sample has s =
    // 0, so the mark just goes away.
    if (sample_place(st.marked_sample[t], x, y)) put_cell(x, y, CHAR_SAMPLE_DOT, MARK_ATTR);
    if (sample_place(s, x, y)) {
      const uint8_t mark = ui_screen.glyph_mode != GLYPHS_NONE ? static_cast<uint8_t>(1 + t) : static_cast<uint8_t>('1' + t);
      put_cell(x, y, mark, MARK_ATTR);
    }
    st.marked_sample[t] = s;
  }
}

// Control board.

constexpr DialogItem BOARD_ITEMS[] = {&info_windows.board_pause,  &info_windows.board_stop,
                                      &info_windows.board_home,   &info_windows.board_rewind,
                                      &info_windows.board_forward, &info_windows.board_play,
                                      &info_windows.board_ok};
const Dialog BOARD_DIALOG{BOARD_ITEMS};
constexpr uint8_t BOARD_OK_ITEM = index_of(BOARD_ITEMS, &info_windows.board_ok);

// The song's first pattern, or the one at a position.
uint8_t sequence_at(uint8_t position) { return the_module.sequence[position]; }

}  // namespace

void reset_info_pages() {
  info_page_state = InfoPageState{};
  control_board_state = ControlBoardState{};
}

void info_page_update() {
  InfoPageState& st = info_page_state;
  // Coordinates are relative to the top window, so with another window above, nothing is drawn and
  // the remembered values stay; the changes are caught up once the page is on top again.
  if (!window_on_top(st.window_depth)) return;
  const PlayerState& ps = player_state;

  const uint16_t pattern = ps.playing_pattern;
  if (pattern != st.shown_pattern) {
    draw_counter(11, 18, "%03u/%03u", pattern, the_module.pattern_count, 7);
    st.shown_pattern = pattern;
  }
  const uint16_t position = ps.playing_position;
  if (position != st.shown_position) {
    draw_counter(27, 18, "%03u/%03u", position, the_module.song_length, 7);
    st.shown_position = position;
  }
  if (ps.row_offset) {
    // A row is 16 bytes, so one marker cell stands for two rows: row 63, offset 1008, gives 31.
    // The marker runs along the counter line, columns 2 to 33, changing colours only.
    const uint8_t marker = static_cast<uint8_t>((*ps.row_offset / 32) & 31);
    if (marker != st.shown_marker) {
      // A remembered value of 32 or more means no marker has been painted yet, so there is none to
      // take back.
      if (st.shown_marker < 32) paint_cell(st.shown_marker + 2, 18, TEXT_ATTR);
      paint_cell(marker + 2, 18, ROW_MARKER_ATTR);
      st.shown_marker = marker;
    }
  }

  for (int t = 0; t < 4; ++t) {
    if (!ps.bar_level[t]) continue;
    const uint8_t level = *ps.bar_level[t];
    if (level == st.bars_drawn[t]) continue;
    const unsigned scale = ps.track_scale[t] ? *ps.track_scale[t] : 0;
    // The track's scale shortens the bar: level 255 at scale 64 gives 255 * 67 / 1024 = 16, the
    // full bar, while at scale 0 it gives 0.
    const int lit = static_cast<int>(level * (scale + 3) / 1024);
    for (int j = 0; j < 16; ++j) paint_cell(53 + j, 1 + t, bar_attr(j, lit));
    st.bars_drawn[t] = level;
  }

  update_marks();
}

void info_page() {
  char title[SONG_NAME_CHARS + 1];
  // The name is copied at its full fixed width and terminated here, so it may fill the field
  // without a zero of its own; the sample names below are treated alike.
  std::memcpy(title, the_module.song_name, SONG_NAME_CHARS);
  title[SONG_NAME_CHARS] = '\0';
  WindowScope window(72, 19, title);
  if (!window.opened()) return;
  for (int s = 1; s <= SAMPLE_COUNT; ++s) {
    char name[SAMPLE_NAME_CHARS + 1];
    std::memcpy(name, the_module.samples[s - 1].name, SAMPLE_NAME_CHARS);
    name[SAMPLE_NAME_CHARS] = '\0';
    put_string(s <= 16 ? 2 : 26, s <= 16 ? s : s - 16, name, TEXT_ATTR);
  }
  for (uint8_t t = 0; t < 4; ++t) {
    fill_rect(50, 1 + t, 3, 1, ' ', TRACK_DIGIT_ATTR);
    draw_track_digit(t);
    // The squares are written once; the idle pass afterwards only recolours them.
    fill_rect(53, 1 + t, 16, 1, CHAR_SMALL_SQUARE, BAR_OFF_ATTR);
  }
  put_string(2, 18, "pattern:         patseq:", TEXT_ATTR);

  for (int t = 0; t < 4; ++t) {
    // The controls point straight at the live track settings, so a change made here acts on them
    // at once and needs no copying back.
    info_windows.page_track_items[t].flag = track_controls.enabled + t;
    info_windows.page_sliders[t].value = track_controls.volume + t;
  }
  const InfoPageState outer = info_page_state;  // a page opened from inside a page
  info_page_state = InfoPageState{};
  // Taken after the window is open, since the idle hook compares this depth with the top window's
  // before drawing.
  info_page_state.window_depth = ui_windows.window_depth;
  {
    IdleHookScope idle(info_page_update);
    draw_dialog(PAGE_DIALOG);
    // The bars are drawn here whatever the volume_bars switch says; the argument is true when that
    // switch is off.
    BarDecayScope bars(!*track_controls.volume_bars);
    run_dialog(PAGE_DIALOG, PAGE_OK_ITEM);
  }
  info_page_state = outer;
  window.close();
  // The track switches may have changed on the page, so their display outside it is drawn again,
  // if one is connected.
  if (track_controls.redraw_toggles) track_controls.redraw_toggles();
}

void control_board_update() {
  ControlBoardState& st = control_board_state;
  if (!window_on_top(st.window_depth)) return;
  const uint16_t pattern = player_state.playing_pattern;
  if (pattern != st.shown_pattern) {
    draw_counter(1, 3, "p: %03u/%03u", pattern, the_module.pattern_count, 10);
    st.shown_pattern = pattern;
  }
  const uint16_t position = player_state.playing_position;
  if (position != st.shown_position) {
    draw_counter(23, 3, "ps: %03u/%03u", position, the_module.song_length, 11);
    st.shown_position = position;
  }
}

void control_board() {
  WindowScope window(35, 5, "Control Board");
  if (!window.opened()) return;
  ControlBoardState& st = control_board_state;
  const ControlBoardState outer = st;
  st = ControlBoardState{};
  st.window_depth = ui_windows.window_depth;
  {
    IdleHookScope idle(control_board_update);
    draw_dialog(BOARD_DIALOG);
    run_dialog(BOARD_DIALOG, BOARD_OK_ITEM);
  }
  window.close();
  st = outer;
  // No pause outlives the board, not even one in the restored outer state: the next Play starts
  // from the top instead of resuming.
  st.paused = 0;
}

uint8_t cb_home() {
  // Without this the next Pause would count as the second press and resume the old place.
  control_board_state.paused = 0;
  play_module();
  return CTRL_BACK;
}

// Rew and Fwd change the song position that the event handler also moves,
// so they hold the interrupt lock for the whole step.
uint8_t cb_rewind() {
  InterruptLock lock;
  PlayerState& s = player_state;
  // At position 0 the step stays put and begins the first pattern again from row 0.
  if (s.song_position > 0) --s.song_position;
  const uint8_t p = sequence_at(s.song_position);
  load_play_buffer(p);
  player_set_row(0);
  s.playing_position = s.song_position;
  s.playing_pattern = p;
  return CTRL_BACK;
}

uint8_t cb_forward() {
  InterruptLock lock;
  PlayerState& s = player_state;
  // Held at 255 because sequence_at takes a byte, where 256 would become position 0 again.
  if (s.song_position < 255) ++s.song_position;
  // The length is tested first, so the sequence is read only inside the song. In a song of 20
  // positions, Fwd at 19 gives 20 and ends the song; song_position stays at 20, and Rew from there
  // returns to 19.
  if (s.song_position >= the_module.song_length || sequence_at(s.song_position) >= the_module.pattern_count) {
    clear_play_buffer();
    player_set_row(0);
    s.playing_pattern = NOT_PLAYING;
    s.playing_position = NOT_PLAYING;
    set_event_handler(&on_event_stop);
    player_silence();
  } else {
    const uint8_t p = sequence_at(s.song_position);
    load_play_buffer(p);  // the row goes on where the old pattern was
    s.playing_position = s.song_position;
    s.playing_pattern = p;
  }
  return CTRL_BACK;
}

uint8_t cb_pause() {
  ControlBoardState& st = control_board_state;
  // A second press acts as Play, called before the lock is taken here.
  if (st.paused) return cb_play();
  {
    InterruptLock lock;
    // Row and position are read under one lock so they belong to the same moment, and before
    // playing is stopped. Offset 400 is row 25.
    st.paused_row = player_state.row_offset ? static_cast<uint8_t>(*player_state.row_offset / 16) : 0;
    st.paused_position = player_state.song_position;
  }
  stop_playing();
  st.paused = 1;
  return CTRL_BACK;
}

uint8_t cb_stop() {
  stop_playing();
  // With the pause dropped, the next Play has no place to resume and starts at position 0.
  control_board_state.paused = 0;
  return CTRL_BACK;
}

uint8_t cb_play() {
  ControlBoardState& st = control_board_state;
  PlayerState& s = player_state;
  // Held to the end, so the timer side never meets the new position with the old handler, row or
  // buffer.
  InterruptLock lock;
  if (!st.paused && s.playing_pattern != NOT_PLAYING) return CTRL_BACK;  // already playing
  // A pause taken after the song had ended has no position to go back to.
  const bool resume = st.paused && st.paused_position < the_module.song_length;
  if (resume) {
    s.song_position = st.paused_position;
  } else {
    s.song_position = 0;
    // Both are zeroed so that the steps below serve a fresh start and a resume alike: a pause at
    // position 3, row 25 goes on there, anything else begins at position 0, row 0.
    st.paused_position = 0;
    st.paused_row = 0;
  }
  s.playing_position = st.paused_position;
  s.playing_pattern = sequence_at(st.paused_position);
  set_event_handler(&on_event_next_position);
  player_set_row(st.paused_row);
  load_play_buffer(sequence_at(st.paused_position));
  st.paused = 0;
  return CTRL_BACK;
}

}  // namespace kv
