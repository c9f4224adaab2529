#pragma once
// Two windows that watch and steer the playing song: the info page (Alt-I)
// with the sample names, a mark per track on the sample it is about to
// play, volume bars, counters and the track switches; and the control board
// (Module menu, Ctrl-B) with its tape-recorder buttons. Both redraw through
// the toolkit's idle hook while they wait for input and give the previous
// hook back when they close.
#include <cstdint>

namespace kv {

// What the info page shows now, so that an idle pass redraws only changes.
struct InfoPageState {
  uint16_t shown_pattern = 777;
  uint16_t shown_position = 777;
  uint8_t shown_marker = 255;       // row marker 0..31
  uint8_t bars_drawn[4] = {};       // bar_level last drawn
  uint8_t marked_sample[4] = {};    // 0 = none
  uint8_t window_depth = 0;         // the page's place on the window stack
};
extern InfoPageState info_page_state;

// The control board: its counters, and the pause it keeps while open.
struct ControlBoardState {
  int32_t shown_pattern = -1;
  int32_t shown_position = -1;
  uint8_t paused = 0;
  uint8_t paused_position = 0;
  uint8_t paused_row = 0;
  uint8_t window_depth = 0;
};
extern ControlBoardState control_board_state;

// Both records back to their start (tests).
void reset_info_pages();

// Program commands.
void info_page();
void control_board();

// The idle passes (exposed for tests).
void info_page_update();
void control_board_update();

// Button actions; each returns 255 so the dialog stays open.
uint8_t cb_home();
uint8_t cb_rewind();
uint8_t cb_forward();
uint8_t cb_pause();
uint8_t cb_stop();
uint8_t cb_play();

}  // namespace kv
