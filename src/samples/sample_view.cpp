/*
 * Shows one sample as a waveform in a modal window and lets keys and mouse select, edit, loop,
 * draw and play it. sample_view resets the shared view state, opens the window and runs view_loop,
 * which passes input to view_key or mouse_press. Edits go through sample_view_apply, which copies
 * the slot, changes the copy and stores it back, or through a drawn copy stored when the button is
 * released. Handlers change the view state freely and then call redraw, whose clamp_view brings it
 * back inside the sample before anything is drawn. An undo made here leaves the desktop stale
 * until refresh_desktop_after_view repaints it.
 */
#include "samples/sample_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "editor/desktop.h"
#include "editor/edit_keys.h"
#include "editor/editor_state.h"
#include "editor/undo.h"
#include "module/module.h"
#include "platform/bios.h"
#include "platform/interrupts.h"
#include "platform/picture.h"
#include "platform/program_state.h"
#include "player/driver.h"
#include "player/player_ops.h"
#include "samples/sample_editor.h"
#include "samples/waveform.h"
#include "ui/ui.h"

namespace kv {

namespace {

// The waveform's size in dots. W is also the smallest span, one byte a dot, which is the zoom that
// drawing needs.
constexpr int W = VIEW_COLS * PICTURE_DOTS_X, H = VIEW_WAVE_ROWS * PICTURE_DOTS_Y;
// Rows of the window's interior.
constexpr int ROW_INFO = 0, ROW_RANGES = 1, ROW_WAVE = 2, ROW_RULER = ROW_WAVE + VIEW_WAVE_ROWS, ROW_STATUS = ROW_RULER + 1,
              ROW_KEYS = ROW_STATUS + 1;
constexpr uint8_t ATTR_TEXT = 0x70, ATTR_WAVE = 0x70, ATTR_SELECTED = 0x30, ATTR_RULER = 0x1F, ATTR_KEYS = 0x70;
constexpr uint8_t DOTS = 0, DOTS_LOOP = 4;  // black; red in the loop
constexpr KeyCode KEY_CTRL_A = 1, KEY_CTRL_PGUP = 260, KEY_CTRL_PGDN = 246;

// Takes capital letters A to Z only; the letter is used as an index without a check.
KeyCode alt(char c) { return ALT_LETTER_CODES[c - 'A']; }

// State of the one sample view. The visible part is measured in bytes, but the cursor and
// selection in words, so code that compares them doubles the words first.
struct SampleViewState {
  uint8_t slot = 0;
  // A span of 0 asks clamp_view to fit the whole sample; code that replaces or resizes the sample
  // sets it so.
  uint32_t first = 0, span = 0;  // bytes
  // The anchor is the fixed end of a selection being made. Equal sel_from and sel_to mean no
  // selection.
  uint32_t cursor = 0, anchor = 0, sel_from = 0, sel_to = 0;  // words
  bool draw_mode = false;
  char message[80] = {};
  PictureArea area;
  // The playing word last drawn, all ones for none; view_idle compares against it to see whether a
  // new picture is due.
  uint32_t drawn_play = 0xFFFFFFFF;
  uint8_t depth = 0;  // the window stack with the view's window on top
  char volume[5] = "100";  // the volume question's field, and the last percentage taken
  char volume_taken[5] = "100";
};
SampleViewState view;
// Declared ahead because the reset below clears the flag along with the view.
bool& desktop_stale();
const ProgramStateRecord view_record{"sample view", StateLayer::FEATURES, [] {
  reset_record(view);
  desktop_stale() = false;
}};

struct SampleClipboard {
  std::vector<int8_t> bytes;
};
// Kept apart from the view's state, so a copied part outlives a change of slot or the closing of
// the view and can be pasted into another sample.
SampleClipboard clipboard;
// An undo or redo in the view left the desktop behind (host of the view's
// record: reset with it).
bool& desktop_stale() {
  static bool stale = false;
  return stale;
}
const ProgramStateRecord clipboard_record{"sample clipboard", StateLayer::FEATURES, [] { reset_record(clipboard); }};

SampleSlot& slot() { return the_module.samples[view.slot]; }
// An unallocated slot counts as empty whatever its length field says, so the rest of the view can
// test words() alone.
uint32_t words() { return slot().allocated ? slot().length : 0; }
uint32_t total_bytes() { return words() * 2; }
bool has_selection() { return view.sel_to > view.sel_from; }

void say(const char* text) { std::snprintf(view.message, sizeof view.message, "%s", text); }

// The view inside the sample: the span at least the view's width, the
// first byte such that the view holds data wherever it can.
void clamp_view() {
  // At least 1, so that an empty sample still has a range to clamp against.
  const uint32_t total = std::max<uint32_t>(total_bytes(), 1);
  const uint32_t fit = std::max<uint32_t>(total, W);
  view.span = std::clamp<uint32_t>(view.span ? view.span : fit, W, fit);
  // With 10000 bytes and a span of 2000, a first byte of 9001 is pulled back to 8000. Clearing the
  // low bit keeps the left edge on a whole word.
  view.first = view.span >= total ? 0 : std::min(view.first, total - view.span) & ~1u;
  view.cursor = std::min(view.cursor, words());
  view.sel_from = std::min(view.sel_from, words());
  // Clamped after sel_from, which is its lower bound; in the other order the bounds could cross.
  view.sel_to = std::clamp(view.sel_to, view.sel_from, words());
}

// The cursor in view: the view moves when it left it.
void follow_cursor() {
  // A cursor outside the view is put in its middle: byte 5000 with a span of 2000 gives a first
  // byte of 4000, which clamp_view then corrects near the ends.
  const uint32_t b = view.cursor * 2;
  if (b < view.first || b >= view.first + view.span)
    view.first = b > view.span / 2 ? b - view.span / 2 : 0;
  clamp_view();
}

// The dot column of a byte, or -1 when it lies outside the view. The span must not be 0, so
// clamp_view has to have run. With W at 600, first 1000 and span 1200, byte 1300 lands at 300 *
// 600 / 1200 = 150.
int x_of_byte(uint32_t b) {
  if (b < view.first) return -1;
  const uint64_t x = uint64_t{b - view.first} * W / view.span;
  return x < W ? static_cast<int>(x) : -1;
}
// The reverse of x_of_byte. x may be W itself, which gives the end of the view, so a drag to the
// right edge can include the last word.
uint32_t byte_of_x(int x) {
  x = std::clamp(x, 0, W);
  return view.first + static_cast<uint32_t>(uint64_t{static_cast<uint32_t>(x)} * view.span / W);
}
// Limited to the sample because a short one does not fill the view, and the dots after it would
// name words that do not exist.
uint32_t word_of_x(int x) { return std::min(byte_of_x(x) / 2, words()); }

// The word a track of the driver plays from this slot, if one does.
bool playing_position(uint32_t* word) {
  // Tracks are matched by the address of the first block, and the first match in mixer order wins
  // when several play the sample.
  PlayerDriver* d = player_state.driver;
  const SampleSlot& x = slot();
  if (!d || !x.allocated || !x.block1) return false;
  // Keeps interrupts out while the mixer's fields are compared and the position is read, so they
  // belong to the same moment.
  InterruptLock lock;
  for (const TrackMixer& m : d->mixer) {
    if (m.segment1 == 0 || reinterpret_cast<const uint8_t*>(m.data1) != x.block1) continue;
    // Past its end and without a loop, a track has finished, though it still points at the sample.
    if (m.position >= m.end && m.loop_end == 0) continue;
    *word = m.position;
    return true;
  }
  return false;
}

// A range of words, in three lengths: with hexadecimal and length, with the
// length, or only its ends.
std::string range_text(const char* what, uint32_t a, uint32_t b, int detail) {
  char out[96];
  if (detail == 0)
    std::snprintf(out, sizeof out, "%s %u-%u (%Xh-%Xh) len %u (%Xh)", what, a, b, a, b, b - a, b - a);
  else if (detail == 1)
    std::snprintf(out, sizeof out, "%s %u-%u len %u", what, a, b, b - a);
  else
    std::snprintf(out, sizeof out, "%s %u-%u", what, a, b);
  return out;
}

// The loop and the selection on one row: each as long as both fit with a
// gap between them, the selection at column 38 when there is room.
void draw_ranges() {
  const SampleSlot& x = slot();
  const bool loops = sample_loops(x);
  const uint32_t ls = x.loop_start, le = uint32_t{x.loop_start} + x.loop_length;
  constexpr int GAP = 2, SEL_COL = 38;
  // Tried from the longest pair to the shortest, the selection giving up detail before the loop
  // does. If even the last pair is too wide, the texts are cut below.
  constexpr int DETAILS[][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 2}, {2, 2}};  // loop, selection
  std::string loop, sel;
  for (const auto& d : DETAILS) {
    loop = loops ? range_text("loop", ls, le, d[0]) : "no loop";
    // Without a selection the first pass ends the search, so the loop gets its full text.
    sel = has_selection() ? range_text("sel", view.sel_from, view.sel_to, d[1]) : "";
    if (sel.empty() || loop.size() + GAP + sel.size() <= VIEW_COLS) break;
  }
  loop.resize(std::min<size_t>(loop.size(), VIEW_COLS));
  put_string(0, ROW_RANGES, loop.c_str(), ATTR_TEXT);
  if (sel.empty()) return;
  const int after_loop = static_cast<int>(loop.size()) + GAP;
  int col = std::max(SEL_COL, after_loop);
  const int sel_cols = static_cast<int>(sel.size());
  // With 78 columns, a loop text of 30 and a selection of 45 do not fit at column 38 (83 columns),
  // so the selection moves left to 33, still clear of the loop's end at 32.
  if (col + sel_cols > VIEW_COLS) col = std::max(after_loop, VIEW_COLS - sel_cols);
  if (col >= VIEW_COLS) return;
  sel.resize(std::min<size_t>(sel.size(), static_cast<size_t>(VIEW_COLS - col)));
  put_string(col, ROW_RANGES, sel.c_str(), ATTR_TEXT);
}

// The cursor row: the cursor, the scale, draw mode and the last message,
// shorter where it would not fit. "1.0" is only ever one dot a value, where
// drawing works.
void draw_status() {
  // Tenths of a value a dot, rounded to the nearest. With W at 600, a span of 610 gives 10, which
  // the next line raises to 11 so that it does not read as the drawing zoom.
  uint32_t per_dot10 = static_cast<uint32_t>((uint64_t{view.span} * 10 + W / 2) / W);
  if (view.span != W) per_dot10 = std::max<uint32_t>(per_dot10, 11);
  const char* message = view.message;
  // The hint gives way to a real message.
  if (view.draw_mode && view.span != W && !message[0]) message = "zoom in (+) to draw";
  char scale[40], cursor[40], line[200];
  std::snprintf(scale, sizeof scale, "%u.%u values a dot", per_dot10 / 10, per_dot10 % 10);
  std::snprintf(cursor, sizeof cursor, "cursor %u (%Xh)", view.cursor, view.cursor);
  const char* mode = view.draw_mode ? "  DRAW" : "";
  std::snprintf(line, sizeof line, "%s  %s%s  %s", cursor, scale, mode, message);
  // The short forms are used only when the full line is too wide; what still does not fit is cut
  // at the window's width.
  if (std::strlen(line) > static_cast<size_t>(VIEW_COLS)) {
    std::snprintf(scale, sizeof scale, "%u.%u/dot", per_dot10 / 10, per_dot10 % 10);
    std::snprintf(cursor, sizeof cursor, "cursor %u", view.cursor);
    std::snprintf(line, sizeof line, "%s  %s%s  %s", cursor, scale, mode, message);
  }
  line[VIEW_COLS] = 0;
  fill_rect(0, ROW_STATUS, VIEW_COLS, 1, ' ', ATTR_TEXT);
  put_string(0, ROW_STATUS, line, ATTR_TEXT);
}

void draw_texts() {
  const SampleSlot& x = slot();
  // Room for the longest numbers; cut to the window's width.
  char line[200], part[96];
  std::snprintf(line, sizeof line, "#%.2d %-22.22s  length %u words (%Xh)", view.slot + 1, x.name, words(), words());
  line[VIEW_COLS] = 0;
  // Clears two rows, the second for draw_ranges, which writes its texts without erasing older,
  // longer ones.
  fill_rect(0, ROW_INFO, VIEW_COLS, 2, ' ', ATTR_TEXT);
  put_string(0, ROW_INFO, line, ATTR_TEXT);
  draw_ranges();
  // The ruler: a mark and the word under it every ten cells.
  fill_rect(0, ROW_RULER, VIEW_COLS, 1, 0xC4, ATTR_RULER);
  for (int c = 0; c < VIEW_COLS; c += 10) {
    std::snprintf(part, sizeof part, "%c%u", 0xB3, byte_of_x(c * PICTURE_DOTS_X) / 2);
    put_string(c, ROW_RULER, part, ATTR_RULER);
  }
  const int cx = x_of_byte(view.cursor * 2);
  // Put after the ruler's numbers, so the cursor mark covers a digit and not the reverse.
  if (cx >= 0) put_cell(cx / PICTURE_DOTS_X, ROW_RULER, 0x1E, ATTR_RULER);
  draw_status();
  put_string(0, ROW_KEYS,
             "Alt: X cut C copy P paste K crop S silence R reverse I invert V volume %      ", ATTR_KEYS);
  put_string(0, ROW_KEYS + 1,
             "N normalise F/O fade in/out H/D half/double rate L loop=sel E draw  F1 help", ATTR_KEYS);
}

// The picture of the waveform, from `bytes` (the slot's, or a drawing
// under way).
void draw_wave(const SampleBytes& bytes) {
  // Cells: the picture blank, the selection's in its own background.
  fill_rect(0, ROW_WAVE, VIEW_COLS, VIEW_WAVE_ROWS, PICTURE_BLANK, ATTR_WAVE);
  if (has_selection()) {
    const int a = std::max(0, x_of_byte(std::max(view.sel_from * 2, view.first)));
    // The selection's end is exclusive: words 10 to 12 end with byte 23, not 24.
    int b = x_of_byte(view.sel_to * 2 - 1);
    if (view.sel_to * 2 > view.first + view.span) b = W - 1;
    if (view.sel_to * 2 > view.first && b >= 0)
      paint_rect(a / PICTURE_DOTS_X, ROW_WAVE, b / PICTURE_DOTS_X - a / PICTURE_DOTS_X + 1, VIEW_WAVE_ROWS,
                 ATTR_SELECTED);
  }
  PictureArea& p = view.area;
  p.clear();
  // The waveform goes in first; the loop lines, cursor and playing position are drawn over it.
  draw_waveform(p, bytes, view.first, view.span, 0, 0, W, H);
  const SampleSlot& x = slot();
  const bool loops = sample_loops(x);
  const uint32_t ls = uint32_t{x.loop_start} * 2, le = (uint32_t{x.loop_start} + x.loop_length) * 2;
  if (loops) {
    for (uint32_t m : {ls, le}) {
      // A loop point exactly at the view's right edge has no column of its own, so it takes the
      // last one. Otherwise the end of a loop over the whole sample would not show.
      const int mx = m == view.first + view.span ? W - 1 : x_of_byte(m);
      if (mx >= 0) p.column(mx, 0, H - 1);
    }
  }
  // The cursor dotted, the playing position dashed.
  if (const int cx = x_of_byte(view.cursor * 2); cx >= 0)
    for (int y = 0; y < H; y += 4) p.dot(cx, y);
  uint32_t play = 0;
  // Recorded here, where it is drawn, so view_idle does not redraw for a position that is already
  // on the screen.
  view.drawn_play = playing_position(&play) ? play : 0xFFFFFFFF;
  if (view.drawn_play != 0xFFFFFFFF)
    if (const int px = x_of_byte(play * 2); px >= 0)
      for (int y = 0; y < H; y += 8) p.column(px, y, y + 3);
  for (int c = 0; c < VIEW_COLS; ++c) {
    // Colour is set for a whole cell, not a dot, so the byte in the cell's middle decides: a cell
    // the loop only touches at its edge stays black.
    const uint32_t middle = byte_of_x(c * PICTURE_DOTS_X + PICTURE_DOTS_X / 2);
    const uint8_t colour = loops && middle >= ls && middle < le ? DOTS_LOOP : DOTS;
    for (int r = 0; r < VIEW_WAVE_ROWS; ++r) p.colour(c, r, colour);
  }
  p.show();
}

void redraw() {
  // Has to come first: the drawing below divides by the span and trusts the positions.
  clamp_view();
  draw_texts();
  if (view.area.is_open()) {
    draw_wave(sample_bytes(slot()));
  } else {
    fill_rect(0, ROW_WAVE, VIEW_COLS, VIEW_WAVE_ROWS, ' ', ATTR_WAVE);
    put_string(14, ROW_WAVE + VIEW_WAVE_ROWS / 2, "(no waveform with -NCHARS or in a terminal without UTF-8)", ATTR_WAVE);
  }
}

// While waiting for input: the playing position follows the sound.
void view_idle() {
  // Not under a window of its own (the volume question, a message).
  if (!view.area.is_open() || ui_windows.window_depth != view.depth) return;
  uint32_t play = 0;
  const uint32_t now = playing_position(&play) ? play : 0xFFFFFFFF;
  // Draws the picture only when the playing word changed; the text rows stay as they are.
  if (now != view.drawn_play) draw_wave(sample_bytes(slot()));
}

// The selection as the operations take it: the whole sample without one.
void op_range(uint32_t* from, uint32_t* to) {
  *from = has_selection() ? view.sel_from : 0;
  *to = has_selection() ? view.sel_to : words();
}

// Runs one operation on the selection or the whole sample, then sets cursor, selection and zoom to
// suit the result. The percentage matters to VOLUME alone.
void operate(SampleOp op, int percent = 100) {
  uint32_t from = 0, to = 0;
  op_range(&from, &to);
  // A paste goes in at the cursor and replaces nothing, even when there is a selection.
  if (op == SampleOp::PASTE) from = to = view.cursor;
  std::string why;
  // Taken before the edit, because words() reads the slot and gives the new length afterwards.
  const uint32_t before = words();
  if (!sample_view_apply(view.slot, op, from, to, percent, &why)) {
    // An operation with nothing to work on fails without a reason, and then no box appears.
    if (!why.empty()) message_box("Sample view", why.c_str());
    say("");
    redraw();
    return;
  }
  switch (op) {
    case SampleOp::COPY: say("copied"); break;
    case SampleOp::CUT:
      view.cursor = from;
      view.sel_from = view.sel_to = 0;
      say("cut");
      break;
    case SampleOp::PASTE:
      view.sel_from = from;
      // Selects what was pasted: at word 20, a sample grown from 100 to 130 words gets the
      // selection 20 to 50.
      view.sel_to = from + (words() - before);
      say("pasted");
      break;
    case SampleOp::CROP:
      view.cursor = view.sel_from = view.sel_to = 0;
      view.span = 0;
      say("cropped");
      break;
    case SampleOp::HALF_RATE:
    case SampleOp::DOUBLE_RATE:
      // The selection follows its resampled data: 10 to 20, with the sample shrunk from 100 to 95
      // words, becomes 10 to 15. The unsigned difference wraps when shrinking, and the sum wraps
      // it back.
      if (has_selection()) view.sel_to = view.sel_from + (to - from) + (words() - before);
      view.span = 0;
      say("resampled");
      break;
    default: say(""); break;
  }
  redraw();
}

// A plain percentage 0..1000, spaces around it allowed; -1 for anything
// else (a sign, letters, nothing), which must never pass as 0 %.
int volume_percent(const char* text) {
  while (*text == ' ') ++text;
  // "1000" and " 50 " pass, "1001", "5%" and an empty field give -1. The question's field holds
  // four characters, which keeps the sum small.
  int value = 0, digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text, ++digits) value = value * 10 + (*text - '0');
  while (*text == ' ') ++text;
  return digits > 0 && digits <= 4 && *text == 0 && value <= 1000 ? value : -1;
}

void ask_volume() {
  InputLine field = {.x = 2, .y = 1, .label = "percent:", .hot = 0, .field_x = 12, .field_y = 1,
                     .buffer = view.volume, .max_length = 4, .help_line = "Change the volume by a percentage",
                     .help_topic = HELP_SAMPLE_VIEW};
  const DialogItem items[] = {&field};
  const Dialog dialog{items};
  // Asked again, with what was typed, until it is a percentage or cancelled.
  for (;;) {
    uint8_t r;
    {
      // In a block of its own, so the dialog's window is gone before the operation redraws the
      // view or a message box opens.
      WindowScope window(30, 3, "Volume");
      draw_dialog(dialog);
      r = run_dialog(dialog, 0);
    }
    if (r == DIALOG_CANCELLED) {
      // A cancelled question forgets what was typed; the next one starts from the last accepted
      // percentage.
      std::memcpy(view.volume, view.volume_taken, sizeof view.volume);
      return;
    }
    const int percent = volume_percent(view.volume);
    if (percent >= 0) {
      std::memcpy(view.volume_taken, view.volume, sizeof view.volume);
      operate(SampleOp::VOLUME, percent);
      return;
    }
    message_box("Sample view", "The volume is a percentage from 0 to 1000");
  }
}

// The loop from the selection, by the rules of the Edit Samples fields.
void loop_from(uint32_t from, uint32_t to) {
  // Words 20 to 50 become start 20, length 30. The change is not marked here: callers do that, and
  // a drag only once at its end.
  set_sample_loop_start(view.slot, static_cast<uint16_t>(from));
  set_sample_loop_length(view.slot, static_cast<uint16_t>(to - from));
  player_set_sample(view.slot);
}

// The anchor may lie on either side: anchor 30 with the cursor at 10 selects 10 to 30. Back at the
// anchor, the selection is empty.
void select_to(uint32_t w) {
  view.cursor = std::min(w, words());
  view.sel_from = std::min(view.anchor, view.cursor);
  view.sel_to = std::max(view.anchor, view.cursor);
}

void move_cursor(uint32_t w, bool shift) {
  // The anchor is set only when a selection begins, so further steps with shift extend it from the
  // same place.
  if (shift && !has_selection()) view.anchor = view.cursor;
  if (shift)
    select_to(w);
  else {
    view.cursor = std::min(w, words());
    view.sel_from = view.sel_to = 0;
  }
  follow_cursor();
  redraw();
}

void zoom(bool in) {
  // The span halves or doubles between one byte a dot and the whole sample, centred on the cursor:
  // 8000 becomes 4000, and a cursor at word 3000 (byte 6000) puts the first byte at 4000.
  const uint32_t fit = std::max<uint32_t>(total_bytes(), W);
  view.span = in ? std::max<uint32_t>(W, view.span / 2) : std::min<uint32_t>(fit, view.span * 2);
  const uint32_t b = view.cursor * 2;
  view.first = b > view.span / 2 ? b - view.span / 2 : 0;
  redraw();
}

// The low two bits of the BIOS shift flags are the right and left shift keys.
bool shift_held() { return (bios_byte(BDA_SHIFT_FLAGS) & 0x03) != 0; }

// The dot under the pointer (x across the waveform, y down it).
void pointer_dot(int* x, int* y) {
  // A text mouse knows only cells, so the middle of the cell is taken. In both cases the dot can
  // lie outside the waveform, and callers must allow for that.
  if (ui_mouse.text_mouse) {
    *x = pointer_rel_col() * PICTURE_DOTS_X + PICTURE_DOTS_X / 2;
    *y = (pointer_rel_row() - ROW_WAVE) * PICTURE_DOTS_Y + PICTURE_DOTS_Y / 2;
  } else {
    *x = ui_mouse.pointer_x - ui_screen.origin_x * 8;
    *y = ui_mouse.pointer_y * PICTURE_DOTS_Y / ui_screen.char_height - (ui_screen.origin_y + ROW_WAVE) * PICTURE_DOTS_Y;
  }
}

// Decides by the row and what lies under the pointer, then stays in one loop until the button is
// released. Loop points are tried before drawing, and drawing before selecting.
void mouse_press() {
  const int row = pointer_rel_row(), col = pointer_rel_col();
  if (col < 0 || col >= VIEW_COLS) return;
  int x = 0, y = 0;
  pointer_dot(&x, &y);
  if (row == ROW_RULER) {
    // Dragging the ruler moves the view under the pointer.
    int last = x;
    while (left_button_held()) {
      wait_for_input();
      pointer_dot(&x, &y);
      if (x == last) continue;
      // Signed, since a drag to the right moves the view back. With W at 600 and a span of 6000, 5
      // dots to the left move it 50 bytes on.
      const int64_t shift = static_cast<int64_t>(last - x) * view.span / W;
      view.first = static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(view.first) + shift));
      last = x;
      redraw();
    }
    return;
  }
  if (row < ROW_WAVE || row >= ROW_RULER || words() == 0) return;
  const SampleSlot& s = slot();
  // Without a loop, -99 keeps both points out of the two-dot reach of a pointer inside the window.
  const int lsx = sample_loops(s) ? x_of_byte(uint32_t{s.loop_start} * 2) : -99;
  const int lex = sample_loops(s) ? x_of_byte((uint32_t{s.loop_start} + s.loop_length) * 2) : -99;
  if (std::abs(x - lsx) <= 2 || std::abs(x - lex) <= 2) {
    // A loop point follows the pointer; the loop keeps the Edit Samples
    // rules all the way.
    const bool start = std::abs(x - lsx) <= std::abs(x - lex);
    // Copied before the drag because s refers to the live slot, which loop_from changes at each
    // step.
    const uint32_t keep_end = uint32_t{s.loop_start} + s.loop_length, keep_start = s.loop_start;
    while (left_button_held()) {
      pointer_dot(&x, &y);
      const uint32_t w = word_of_x(x);
      // A start at or beyond the kept end is ignored, as is an end at or before the kept start, so
      // the length passed on is at least 1.
      if (start && w < keep_end) loop_from(w, keep_end);
      if (!start && w > keep_start) loop_from(keep_start, w);
      redraw();
      wait_for_input();
    }
    mark_changed();
    redraw();
    return;
  }
  if (view.draw_mode && view.span == W) {
    // One dot a value: the pointer draws values.
    SampleEdit e = sample_edit_of(view.slot);
    // The drawing is made in the copy e and stored once after the release; the slot keeps its old
    // data until then.
    while (left_button_held()) {
      pointer_dot(&x, &y);
      const uint32_t b = byte_of_x(x);
      if (b < e.bytes.size() && x >= 0 && x < W)
        e.bytes[b] = static_cast<int8_t>(std::clamp(127 - y * 255 / (H - 1), -128, 127));
      // Splits the copy after 65536 bytes, the second pointer being null for anything shorter, so
      // draw_wave can show it in place of the slot.
      SampleBytes bytes{reinterpret_cast<const uint8_t*>(e.bytes.data()),
                        e.bytes.size() > 65536 ? reinterpret_cast<const uint8_t*>(e.bytes.data()) + 65536 : nullptr,
                        static_cast<uint32_t>(e.bytes.size())};
      draw_wave(bytes);
      wait_for_input();
    }
    // When the store fails nothing is marked, and the redraw shows the slot's old data again.
    if (store_sample_edit(view.slot, e)) mark_changed();
    redraw();
    return;
  }
  // A drag selects; a click puts the cursor.
  view.anchor = word_of_x(x);
  view.cursor = view.anchor;
  // A click without a drag therefore leaves no selection, only the cursor.
  view.sel_from = view.sel_to = 0;
  redraw();
  while (left_button_held()) {
    wait_for_input();
    pointer_dot(&x, &y);
    select_to(word_of_x(x));
    redraw();
  }
}

void play_at(uint8_t semitone, uint8_t octave) {
  // The slot counts from 0, the sample number given to play_cell from 1.
  play_cell(editor.cursor_track, semitone, octave, static_cast<uint8_t>(view.slot + 1), 0, 0);
}

void switch_slot(int by) {
  // Adding SAMPLE_COUNT keeps the sum from going negative: one step back from slot 0 gives the
  // last slot.
  view.slot = static_cast<uint8_t>((view.slot + SAMPLE_COUNT + by) % SAMPLE_COUNT);
  view.first = view.span = view.cursor = view.sel_from = view.sel_to = 0;
  say("");
  redraw();
}

// True when the key closes the view.
bool view_key(KeyCode k) {
  // An arrow key moves by about one dot, in words: at 10 bytes a dot that is 5 words, and never
  // less than one.
  const uint32_t step = std::max<uint32_t>(1, view.span / W / 2);
  // Half the span in bytes is one full view in words: a span of 4000 gives 2000 words, so the
  // first byte moves by twice that.
  const uint32_t page = std::max<uint32_t>(1, view.span / 2);
  const bool shift = shift_held();
  switch (k) {
    case KEY_ESC: return true;
    case KEY_LEFT: move_cursor(view.cursor > step ? view.cursor - step : 0, shift); return false;
    case KEY_RIGHT: move_cursor(view.cursor + step, shift); return false;
    case KEY_HOME: move_cursor(0, shift); return false;
    case KEY_END: move_cursor(words(), shift); return false;
    case KEY_PGUP:
      view.first = view.first > page * 2 ? view.first - page * 2 : 0;
      view.cursor = view.cursor > page ? view.cursor - page : 0;
      redraw();
      return false;
    case KEY_PGDN:
      // May run past the end; clamp_view in the redraw pulls it back.
      view.first += page * 2;
      view.cursor = std::min(view.cursor + page, words());
      redraw();
      return false;
    case '+':
    case '=': zoom(true); return false;
    case '-': zoom(false); return false;
    case KEY_CTRL_A:
      view.sel_from = 0;
      view.sel_to = words();
      redraw();
      return false;
    case KEY_UNDO:
    case KEY_REDO: {
      const UndoResult r = k == KEY_UNDO ? undo_last(UndoView::KEEP) : redo_next(UndoView::KEEP);
      if (r.title) message_box(r.title, r.text);
      if (r.done()) {
        // Undo can change more than this sample, but the desktop is behind the window, so its
        // repaint waits until the view closes.
        desktop_stale() = true;
        say("");
      } else {
        say(k == KEY_UNDO ? "nothing to undo" : "nothing to redo");
      }
      redraw();
      return false;
    }
    case KEY_CTRL_PGUP: switch_slot(-1); return false;
    case KEY_CTRL_PGDN: switch_slot(1); return false;
    case KEY_DEL: operate(SampleOp::SILENCE); return false;
    case KEY_SPACE:
    case KEY_ENTER: play_at(0, editor.base_octave); return false;
    case 24: operate(SampleOp::CUT); return false;    // Ctrl-X
    case 22: operate(SampleOp::PASTE); return false;  // Ctrl-V
    default: break;
  }
  const struct {
    char letter;
    SampleOp op;
  } ops[] = {{'X', SampleOp::CUT},       {'C', SampleOp::COPY},      {'P', SampleOp::PASTE},
             {'K', SampleOp::CROP},      {'S', SampleOp::SILENCE},   {'R', SampleOp::REVERSE},
             {'I', SampleOp::INVERT},    {'N', SampleOp::NORMALISE}, {'F', SampleOp::FADE_IN},
             {'O', SampleOp::FADE_OUT},  {'H', SampleOp::HALF_RATE}, {'D', SampleOp::DOUBLE_RATE}};
  for (const auto& o : ops)
    if (k == alt(o.letter)) {
      operate(o.op);
      return false;
    }
  if (k == alt('V')) {
    ask_volume();
    redraw();
    return false;
  }
  if (k == alt('L')) {
    if (!has_selection()) {
      message_box("Sample view", "Select the part to loop first");
    } else {
      loop_from(view.sel_from, view.sel_to);
      // Needed here because loop_from leaves the marking to its caller.
      mark_changed();
    }
    redraw();
    return false;
  }
  if (k == alt('E')) {
    view.draw_mode = !view.draw_mode;
    say("");  // the row tells how to draw while the view is not one dot a value
    redraw();
    return false;
  }
  uint8_t semitone = 0, octave = 0;
  // Note keys come last, so a key with a meaning in the view never sounds a note.
  if (k && lookup_note_key(k, &semitone, &octave, last_key_scan(k))) play_at(semitone, octave);
  return false;
}

}  // namespace

// Gives the clipboard itself, not a copy: what a caller writes is what the next paste inserts.
std::vector<int8_t>& sample_clipboard() { return clipboard.bytes; }

SampleViewSpot sample_view_spot() {
  return {view.slot, view.cursor, view.sel_from, view.sel_to, view.first, view.span, view.drawn_play};
}

// A message pointer may be null. The slot changes only in the store, so a failure before or in it
// leaves the sample as it was.
bool sample_view_apply(uint8_t s, SampleOp op, uint32_t from, uint32_t to, int percent, std::string* message) {
  if (s >= SAMPLE_COUNT) return false;
  SampleEdit e = sample_edit_of(s);
  if (!apply_sample_op(e, op, from, to, percent, clipboard.bytes, message)) return false;
  // A copy has filled the clipboard and needs no new blocks and no change mark.
  if (op == SampleOp::COPY) return true;
  if (!store_sample_edit(s, e)) {
    if (message) *message = "Not enough memory for the changed sample";
    return false;
  }
  mark_changed();
  return true;
}

namespace {

// The view's keys and mouse until it is left.
void view_loop() {
  cursor_hide();
  redraw();
  for (;;) {
    wait_for_input(true);
    if (ui_windows.close_requested) {
      // Cleared here so the request ends this view and is not found again by whoever looks next.
      ui_windows.close_requested = false;
      return;
    }
    if (const int w = take_wheel()) {
      zoom(w < 0);
      continue;
    }
    if (ui_mouse.left_down) {
      mouse_press();
      // Cleared after the drag has ended, or the same press would be handled again.
      ui_mouse.left_down = false;
      continue;
    }
    // The wait can end without a key, for instance for the mouse.
    if (!key_available()) continue;
    const KeyCode k = next_key();
    if (view_key(k)) return;
  }
}

}  // namespace

void sample_view(uint8_t s) {
  if (s >= SAMPLE_COUNT) return;
  view.slot = s;
  view.first = view.span = view.cursor = view.sel_from = view.sel_to = 0;
  view.draw_mode = false;
  say("");
  {
    WindowScope window(0, 1, VIEW_COLS, ROW_KEYS + 2, "Sample view", WINDOW_CLOSE_BOX | WINDOW_MODAL);
    ui_help.help_topic = HELP_SAMPLE_VIEW;
    // Taken with the window already open; a deeper stack later tells view_idle that something
    // covers the view.
    view.depth = ui_windows.window_depth;
    if (pictures_shown()) view.area.open(ui_screen.origin_x, ui_screen.origin_y + ROW_WAVE, VIEW_COLS, VIEW_WAVE_ROWS);
    // Declared after the window, so the hook is removed before the window closes.
    const IdleHookScope idle(view_idle);
    // Closed however the view is left (a quit unwinds through here), before its window.
    struct CloseArea {
      ~CloseArea() { view.area.close(); }
    } close_area;
    view_loop();
  }
  // Called outside the block because it does nothing while more than one window is open.
  refresh_desktop_after_view();
}

void refresh_desktop_after_view() {
  // With other windows still open the flag stays set, so a later call does the repaint.
  if (!desktop_stale() || ui_windows.window_depth > 1) return;
  desktop_stale() = false;
  // An undo may have left fewer patterns; the current one is moved to the last, or to 0 when there
  // are none, before it is decoded.
  if (editor.current_pattern >= the_module.pattern_count)
    editor.current_pattern = static_cast<uint8_t>(the_module.pattern_count ? the_module.pattern_count - 1 : 0);
  decode_pattern(editor.current_pattern);
  draw_status_panels();
  draw_track_area();
  editor.help_code = 0xFFFF;
  draw_help_panel();
  show_cursor();
}

void sample_view_of_active() {
  // The active sample counts from 1: 5 opens slot 4, and 0 is raised to 1 and opens slot 0.
  sample_view(static_cast<uint8_t>(std::clamp<int>(editor.active_sample, 1, SAMPLE_COUNT) - 1));
}

}  // namespace kv
