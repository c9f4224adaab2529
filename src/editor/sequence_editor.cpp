/*
 * Edits the song order inside the_module and plays from it. The buttons and list keys run the
 * action functions, which take their position from the list selection in sequence_dialog, change
 * the sequence and song length at once, then redraw the list and mark the module changed. Playing
 * starts in start_sequence_player, which installs an event handler; from then on
 * advance_sequence_player, called by that handler, steps through the order. The sequence, its
 * length, the block marks and the play position are therefore shared with the timer interrupt, so
 * the actions write them under an InterruptLock. The selection and the marks outlive the dialog,
 * and the actions also work while it is closed.
 */
#include "editor/sequence_editor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "editor/edit_keys.h"
#include "module/module.h"
#include "platform/interrupts.h"
#include "platform/program_state.h"
#include "player/player_ops.h"
#include "ui/dialog.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace kv {

SequenceEditorState sequence_editor_state{};

void reset_sequence_editor() {
  InterruptLock lock;  // the block player reads the marks
  reset_record(sequence_editor_state);
}

namespace {

constexpr uint16_t TOPIC = HELP_DIALOGS;
constexpr uint8_t ATTR_HEADING = 0x70;
constexpr uint8_t MARK_INSIDE = 179, MARK_LAST = 192, MARK_FIRST = 218;

SequenceEditorState& st() { return sequence_editor_state; }
Module& m() { return the_module; }

// A block exists only when both marks are set; one mark alone counts as no block.
bool block_set() { return st().seq_block_start != SEQ_MARK_UNSET && st().seq_block_end != SEQ_MARK_UNSET; }

// The part of the block that lies inside the song. Deleting positions can
// leave a mark past the song's end; what lies there is no song position
// and must not be copied, deleted or played.
bool block_in_song(uint8_t* first, uint8_t* last) {
  // With marks 5 to 12 and a song of 9 positions the end is cut to 8, giving 5 to 8; with a song
  // of 4 positions the start lies past the end and the answer is false. The outputs are written
  // only when the answer is true, so callers must test it before using them.
  if (!block_set() || m().song_length == 0) return false;
  const uint8_t end = std::min<uint8_t>(st().seq_block_end, static_cast<uint8_t>(m().song_length - 1));
  if (st().seq_block_start > end) return false;
  *first = st().seq_block_start;
  *last = end;
  return true;
}

// The block player reads the end mark from the timer interrupt.
void set_block(uint8_t start, uint8_t end) {
  // The marks are put in order here, so the rest of the code can rely on start <= end: marking 9
  // and then 4 gives 4 to 9. The test for unset marks keeps the value 255 from being swapped as if
  // it were a position.
  if (start != SEQ_MARK_UNSET && end != SEQ_MARK_UNSET && start > end) std::swap(start, end);
  InterruptLock lock;
  st().seq_block_start = start;
  st().seq_block_end = end;
}

void unset_block() { set_block(SEQ_MARK_UNSET, SEQ_MARK_UNSET); }

// ---------------------------------------------------------------- the dialog

uint16_t position_count() { return m().song_length; }

ListAnswer list_enter(uint16_t);
ListAnswer list_key(uint16_t, uint8_t key);

// Buttons give the focus back to the control that had it.
template <void (*Action)()>
uint8_t button_action() {
  Action();
  return CTRL_BACK;
}

constexpr const char* OK_HELP = "Accept settings and close dialog window";

// The dialog's controls; the list keeps its selection between openings.
struct SequenceDialog {
  char item_text[32] = {};  // what sequence_item_text hands out
  // Tells redraw_sequence whether the list is on screen; the actions change the module either way.
  bool open = false;
  bool list_has_focus = false;  // the list runs the action itself (its bar is focused)
  ListBox sequence_list = {.x = 1, .y = 1, .label = "sequence", .hot = 2, .width = 20, .height = 10,
                           .count_fn = &position_count, .text_fn = &sequence_item_text, .on_enter = &list_enter,
                           .on_key = &list_key,
                           .help_line = "ENTER - change pattern INS - insert pattern DEL - delete pattern",
                           .help_topic = TOPIC};
  Button play_button = {.x = 27, .y = 2, .text = " Play   ", .hot = 1,
                        .action = &button_action<play_selected_position>, .help_line = "Play selected pattern",
                        .help_topic = TOPIC};
  Button enter_button = {.x = 27, .y = 4, .text = " Enter  ", .hot = 1,
                         .action = &button_action<enter_pattern_number>,
                         .help_line = "Enter new pattern number in pattern sequence", .help_topic = TOPIC};
  Button insert_button = {.x = 27, .y = 6, .text = " Insert ", .hot = 1, .action = &button_action<insert_position>,
                          .help_line = "Insert free line", .help_topic = TOPIC};
  Button delete_button = {.x = 27, .y = 8, .text = " Delete ", .hot = 1, .action = &button_action<delete_position>,
                          .help_line = "Delete selected line", .help_topic = TOPIC};
  Button play_from_button = {.x = 27, .y = 10, .text = " PlayFP ", .hot = 5,
                             .action = &button_action<play_from_position>,
                             .help_line = "Play module from selected position", .help_topic = TOPIC};
  Button ok_button = {.x = 27, .y = 12, .text = "   OK   ", .hot = 3, .help_line = OK_HELP, .help_topic = TOPIC};
  Button start_button = {.x = 38, .y = 2, .text = " Start  ", .hot = 1, .action = &button_action<mark_sequence_start>,
                         .help_line = "Mark start of block", .help_topic = TOPIC};
  Button end_button = {.x = 38, .y = 4, .text = " End    ", .hot = 2, .action = &button_action<mark_sequence_end>,
                       .help_line = "Mark end of block", .help_topic = TOPIC};
  Button block_play_button = {.x = 38, .y = 6, .text = " Play   ", .hot = 2,
                              .action = &button_action<play_sequence_block>, .help_line = "Play selected block",
                              .help_topic = TOPIC};
  Button block_delete_button = {.x = 38, .y = 8, .text = " Delete ", .hot = 5,
                                .action = &button_action<delete_sequence_block>, .help_line = "Delete selected block",
                                .help_topic = TOPIC};
  Button block_copy_button = {.x = 38, .y = 10, .text = " Copy   ", .hot = 1,
                              .action = &button_action<copy_sequence_block>,
                              .help_line = "Copy selected block to highlighted position", .help_topic = TOPIC};

  // Three digits and the closing zero, enough for any 8-bit pattern number; max_length of the
  // input line must stay one below this size.
  char number_text[4] = {};
  InputLine number_input = {.x = 2, .y = 1, .label = "enter number of pattern:", .hot = 0, .field_x = 11,
                            .field_y = 2, .buffer = number_text, .max_length = 3,
                            .help_line = "Enter number of pattern", .help_topic = TOPIC};
  Button number_ok = {.x = 10, .y = 4, .text = "   OK   ", .hot = 3, .help_line = "Accept this pattern",
                      .help_topic = TOPIC};
};
SequenceDialog sequence_dialog;
const ProgramStateRecord sequence_dialog_record{"sequence editor dialog", StateLayer::FEATURES,
                                                [] { reset_record(sequence_dialog); }};
const ProgramStateRecord sequence_editor_record{"sequence editor", StateLayer::FEATURES, reset_sequence_editor};

void redraw_sequence() {
  if (sequence_dialog.open) redraw_list(sequence_dialog.sequence_list, sequence_dialog.list_has_focus);
}

// The list's selection one up (after the last position went).
void selection_up() {
  ListBox& lb = sequence_dialog.sequence_list;
  if (lb.selected > 0) --lb.selected;
  if (lb.window_row != 0)
    --lb.window_row;
  else if (lb.top > 0)
    --lb.top;
}

void selection_to_start() {
  ListBox& lb = sequence_dialog.sequence_list;
  lb.selected = lb.window_row = lb.top = 0;
}

// The flag is raised only around the action, so that a redraw inside it shows the list with its
// focused bar; an action run by a button finds the flag false and gets the unfocused one.
ListAnswer list_enter(uint16_t) {
  sequence_dialog.list_has_focus = true;
  enter_pattern_number();
  sequence_dialog.list_has_focus = false;
  return ListAnswer::STAY;
}

ListAnswer list_key(uint16_t, uint8_t key) {
  sequence_dialog.list_has_focus = true;
  if (key == static_cast<uint8_t>(KEY_INS))
    insert_position();
  else if (key == static_cast<uint8_t>(KEY_DEL))
    delete_position();
  sequence_dialog.list_has_focus = false;
  return ListAnswer::STAY;
}

constexpr DialogItem SEQUENCE_ITEMS[] = {&sequence_dialog.sequence_list, &sequence_dialog.play_button,
                                         &sequence_dialog.enter_button, &sequence_dialog.insert_button,
                                         &sequence_dialog.delete_button, &sequence_dialog.play_from_button,
                                         &sequence_dialog.ok_button, &sequence_dialog.start_button,
                                         &sequence_dialog.end_button, &sequence_dialog.block_play_button,
                                         &sequence_dialog.block_delete_button, &sequence_dialog.block_copy_button};
const Dialog SEQUENCE_DIALOG{SEQUENCE_ITEMS};

constexpr DialogItem NUMBER_ITEMS[] = {&sequence_dialog.number_input, &sequence_dialog.number_ok};
const Dialog NUMBER_DIALOG{NUMBER_ITEMS};

// Leading decimal digits; none gives 0. Kept in 16 bits so that a long run
// of digits cannot overflow (only the low 8 bits are used).
unsigned decimal_of(const char* s) {
  while (*s == ' ') ++s;
  // The mask is applied after each digit, so v never exceeds 65535 before the next multiplication.
  // Reading stops at the first character that is no digit: "12x" gives 12.
  unsigned v = 0;
  for (; *s >= '0' && *s <= '9'; ++s) v = (v * 10 + static_cast<unsigned>(*s - '0')) & 0xFFFF;
  return v;
}

// Limits the selection to the largest position a song can have, not to the current song length;
// actions that need an existing position compare it with song_length themselves.
uint8_t selected_position() {
  const uint16_t p = sequence_dialog.sequence_list.selected;
  return static_cast<uint8_t>(std::min<uint16_t>(p, MAX_SONG_LENGTH - 1));
}

// Starts a sequence player at position p (interrupts off: the handler, the
// row and the play buffer change together).
void start_sequence_player(uint8_t p, InterruptFn handler) {
  InterruptLock lock;
  PlayerState& ps = player_state;
  // Holds the position now loaded, not the next one: advance_sequence_player adds one before it
  // looks at the sequence.
  st().seq_play_position = p;
  ps.playing_position = p;
  ps.playing_pattern = m().sequence[p];
  set_event_handler(handler);
  player_set_row(0);
  load_play_buffer(m().sequence[p]);
}

// The next position of a sequence player, or the end of playing when it
// lies past `last` or names no pattern.
void advance_sequence_player(uint8_t last) {
  PlayerState& ps = player_state;
  st().seq_play_position = static_cast<uint8_t>(st().seq_play_position + 1);
  const uint8_t pos = st().seq_play_position;
  // Length and sequence are read afresh at each step, so edits made while playing count from the
  // next position on. A number at or above pattern_count ends the playing just as the end of the
  // song does.
  if (pos < m().song_length && pos <= last && m().sequence[pos] < m().pattern_count) {
    const uint8_t p = m().sequence[pos];
    load_play_buffer(p);
    ps.playing_position = pos;
    ps.playing_pattern = p;
    return;
  }
  // Nothing is left to load, so the buffer is emptied, both playing values say that nothing plays,
  // and the next event goes to on_event_stop instead of coming back here.
  clear_play_buffer();
  ps.playing_pattern = NOT_PLAYING;
  ps.playing_position = NOT_PLAYING;
  set_event_handler(&on_event_stop);
}

}  // namespace

const char* sequence_item_text(uint16_t position) {
  // For a block from 3 to 5, position 3 gets the first mark, 4 the inside mark and 5 the last
  // mark. A block of one position is tested first, because it would otherwise look like a start
  // without an end.
  char mark = ' ';
  if (block_set()) {
    const uint16_t s = st().seq_block_start, e = st().seq_block_end;
    if (s == e && position == s)
      mark = static_cast<char>(MARK_INSIDE);
    else if (position == s)
      mark = static_cast<char>(MARK_FIRST);
    else if (position == e)
      mark = static_cast<char>(MARK_LAST);
    else if (position > s && position < e)
      mark = static_cast<char>(MARK_INSIDE);
  }
  const unsigned pattern = position < SEQUENCE_AREA ? m().sequence[position] : 0;
  // Position 7 with pattern 12 and no mark reads " pos 007 = pat 012". The text lives in one
  // shared buffer, so the next call overwrites it.
  std::snprintf(sequence_dialog.item_text, sizeof sequence_dialog.item_text, "%cpos %-3.3d = pat %-3.3d", mark,
                position, pattern);
  return sequence_dialog.item_text;
}

uint16_t sequence_selected() { return sequence_dialog.sequence_list.selected; }

void select_sequence_position(uint16_t position) {
  ListBox& lb = sequence_dialog.sequence_list;
  lb.selected = position;
  // Keeps top + window_row equal to the position, as selection_up expects. With a height of 10,
  // position 25 gives row 9 and top 16, and position 4 gives row 4 and top 0.
  lb.window_row = std::min<uint16_t>(position, static_cast<uint16_t>(lb.height - 1));
  lb.top = static_cast<uint16_t>(position - lb.window_row);
}

void enter_pattern_number() {
  const uint8_t p = selected_position();
  // The field starts with the present number. The result of run_dialog is not looked at, so
  // whatever the field holds when the dialog ends is stored; untouched text writes the same number
  // back.
  std::snprintf(sequence_dialog.number_text, sizeof sequence_dialog.number_text, "%d", m().sequence[p]);
  WindowScope window(28, 6, "Enter patter Number", WINDOW_MODAL);
  draw_dialog(NUMBER_DIALOG);
  run_dialog(NUMBER_DIALOG, 0);
  window.close();
  // Only the low 8 bits count, and the range check comes after that cut: 300 becomes 44 and is
  // accepted when the module has more than 44 patterns.
  uint8_t value = static_cast<uint8_t>(decimal_of(sequence_dialog.number_text) & 0xFF);
  if (value >= m().pattern_count) {
    message_box("Warning", "You enter value that exceed number of last pattern.");
    value = static_cast<uint8_t>(m().pattern_count ? m().pattern_count - 1 : 0);
  }
  {
    InterruptLock lock;  // the song player reads the sequence
    m().sequence[p] = value;
  }
  redraw_sequence();
  mark_changed();
}

void insert_position() {
  const uint8_t length = m().song_length;
  if (length >= MAX_SONG_LENGTH) return;
  // A selection past the end is pulled back to the length, which makes the insertion an append.
  const uint8_t p = std::min(selected_position(), length);
  {
    InterruptLock lock;
    // The tail moves up before the gap is filled: patterns 1 2 3 with p = 1 become 1 0 2 3.
    // memmove is needed because the two ranges overlap.
    std::memmove(&m().sequence[p + 1], &m().sequence[p], static_cast<size_t>(length - p + 1));
    m().sequence[p] = 0;
    m().song_length = static_cast<uint8_t>(length + 1);
  }
  redraw_sequence();
  mark_changed();
}

void delete_position() {
  const uint8_t length = m().song_length;
  // The last remaining position cannot be deleted, so this action never leaves an empty song.
  if (length <= 1) return;
  const uint8_t p = selected_position();
  if (p >= length) return;
  {
    InterruptLock lock;
    std::memmove(&m().sequence[p], &m().sequence[p + 1], static_cast<size_t>(length - p - 1));
    // Marks behind the deleted position follow their patterns down: deleting position 2 turns a
    // block 3 to 6 into 2 to 5. This happens under the same lock as the move, so the block player
    // sees marks and sequence in step.
    if (block_set()) {
      if (st().seq_block_start > p) --st().seq_block_start;
      if (st().seq_block_end > p) --st().seq_block_end;
    }
    m().song_length = static_cast<uint8_t>(length - 1);
  }
  // Here length is still the old value: with 5 positions and p = 4 the selected line is gone, and
  // the selection goes to 3. Elsewhere the selection stays and now shows the position that moved
  // into its place.
  if (p == length - 1) selection_up();
  redraw_sequence();
  mark_changed();
}

void play_selected_position() { play_pattern_once(m().sequence[selected_position()], 0); }

void play_from_position() {
  const uint8_t p = selected_position();
  if (p >= m().song_length) return;
  start_sequence_player(p, &on_sequence_event);
}

void mark_sequence_start() {
  const uint8_t end = st().seq_block_end;
  // A missing end becomes the last song position, so one key press already makes a block: in a
  // song of 10 positions, marking 3 gives 3 to 9. Marking the end without a start begins the block
  // at 0 in the same way.
  set_block(selected_position(), end == SEQ_MARK_UNSET ? static_cast<uint8_t>(m().song_length - 1) : end);
  redraw_sequence();
}

void mark_sequence_end() {
  const uint8_t start = st().seq_block_start;
  set_block(start == SEQ_MARK_UNSET ? 0 : start, selected_position());
  redraw_sequence();
}

void play_sequence_block() {
  uint8_t first, last;
  if (!block_in_song(&first, &last)) return;
  // Only the start is handed over; on_block_event reads the end mark again at each step, so moving
  // that mark changes where the playing stops.
  start_sequence_player(first, &on_block_event);
}

void delete_sequence_block() {
  if (!block_set()) return;
  uint8_t first, last;
  const bool any = block_in_song(&first, &last);
  if (any) {
    const uint8_t length = m().song_length;
    const uint8_t n = static_cast<uint8_t>(last - first + 1);
    InterruptLock lock;
    // With 10 positions and a block from 2 to 4, the 5 entries from position 5 on move to 2 and
    // the length becomes 7.
    std::memmove(&m().sequence[first], &m().sequence[last + 1], static_cast<size_t>(length - last - 1));
    m().song_length = static_cast<uint8_t>(length - n);
    // A block over the whole song would leave no position; the song then keeps one, with pattern
    // 0.
    if (m().song_length == 0) {
      m().song_length = 1;
      m().sequence[0] = 0;
    }
  }
  // The marks are dropped even when the block lay wholly past the song's end; in that case the
  // module is not touched and not marked as changed.
  unset_block();
  selection_to_start();
  redraw_sequence();
  if (any) mark_changed();
}

void copy_sequence_block() {
  uint8_t first, last;
  if (!block_in_song(&first, &last)) return;
  const uint8_t length = m().song_length;
  const unsigned n = last - first + 1u;
  if (length + n > MAX_SONG_LENGTH) return;
  const uint8_t p = std::min(selected_position(), length);
  {
    uint8_t saved[MAX_SONG_LENGTH];
    // The block is saved before the gap opens, because the move may shift or overwrite it.
    // Patterns 1 2 3 4 with block 1 to 2 copied to position 0: 2 3 is saved, the four entries move
    // to position 2, and the result is 2 3 1 2 3 4.
    std::memcpy(saved, &m().sequence[first], n);
    InterruptLock lock;
    std::memmove(&m().sequence[p + n], &m().sequence[p], static_cast<size_t>(length - p));
    std::memcpy(&m().sequence[p], saved, n);
    m().song_length = static_cast<uint8_t>(length + n);
  }
  unset_block();
  selection_to_start();
  redraw_sequence();
  mark_changed();
}

// The bound is the highest possible position, so in practice the song length or an invalid pattern
// number ends this player.
void on_sequence_event(Registers&, void*) { advance_sequence_player(MAX_SONG_LENGTH - 1); }

void on_block_event(Registers&, void*) { advance_sequence_player(st().seq_block_end); }

void edit_pattern_sequence() {
  WindowScope window(50, 14, "Edit Pattern Sequence");
  put_string(27, 1, "pattern:", ATTR_HEADING);
  put_string(38, 1, "block:", ATTR_HEADING);
  draw_dialog(SEQUENCE_DIALOG);
  // Set only while the dialog runs, so that no action draws the list once the dialog has ended.
  sequence_dialog.open = true;
  run_dialog(SEQUENCE_DIALOG, 0);
  sequence_dialog.open = false;
}

}  // namespace kv
