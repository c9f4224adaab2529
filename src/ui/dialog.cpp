/*
 * Runs modal dialogs: one control at a time holds the focus, loops on its own input and says with
 * a CTRL_ result why it stopped. run_dialog turns that result into the next focus, and offers a
 * press or a hot letter the control did not use to the controls in array order until one claims
 * it. The loops share the pending press in ui_mouse.left_down and the key variable that carries
 * the letter. Radio groups, check lists and sliders write through their descriptors' pointers at
 * once, so cancelling a dialog undoes none of those changes. Call draw_dialog before run_dialog,
 * because gaining the focus mostly recolours what is already on screen.
 */
#include "ui/dialog.h"

#include <cstring>

#include "platform/frontend.h"
#include "platform/program_state.h"
#include "ui/glyphs.h"
#include "ui/help.h"
#include "ui/menu.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace kv {

uint32_t (*ui_clock)() = platform_millis;

namespace {

const ProgramStateRecord ui_clock_record{"ui clock", StateLayer::CORE, [] { ui_clock = platform_millis; }};

// Each mark is three cells and a terminator. Rows put it at x + 1 and their text at x + 5, which
// leaves one cell between them.
const char RADIO_ON_MARK[] = {static_cast<char>(GLYPH_RADIO_LEFT), static_cast<char>(GLYPH_RADIO_ON),
                              static_cast<char>(GLYPH_RADIO_RIGHT), 0};
const char RADIO_OFF_MARK[] = {static_cast<char>(GLYPH_RADIO_LEFT), static_cast<char>(GLYPH_RADIO_OFF),
                               static_cast<char>(GLYPH_RADIO_RIGHT), 0};
const char CHECK_ON_MARK[] = {static_cast<char>(GLYPH_CHECK_LEFT), static_cast<char>(GLYPH_CHECK_ON),
                              static_cast<char>(GLYPH_CHECK_RIGHT), 0};
const char CHECK_OFF_MARK[] = {static_cast<char>(GLYPH_CHECK_LEFT), static_cast<char>(GLYPH_CHECK_OFF),
                               static_cast<char>(GLYPH_CHECK_RIGHT), 0};

// A null text has length 0, so every "hot < length" test fails for it and no hot cell is painted.
int length_of(const char* s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

uint8_t upper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 'a' + 'A') : c; }

// The hot letter of a text, upper case; 0 when `hot` lies outside it.
uint8_t hot_of(const char* text, uint8_t hot) {
  return hot < length_of(text) ? upper(static_cast<uint8_t>(text[hot])) : 0;
}

// The help line and the F1 topic are set together, so F1 opens the topic of whatever the status
// row describes.
void focus_help(const char* help_line, uint16_t topic) {
  show_help_line(help_line);
  ui_help.help_topic = topic;
}

// One row of a radio group or check list: colour, mark, hot letter.
// An item without a hot letter (index past its text) colours nothing.
void paint_list_row(int x, int row, int width, const char* mark, const char* text, uint8_t hot, uint8_t colour,
                    uint8_t hot_colour) {
  // The text is only measured here, not written: draw_radio or draw_check must have put it on
  // screen before. The hot cell comes last, since the row colour would cover it.
  paint_rect(x, row, width, 1, colour);
  put_string(x + 1, row, mark, colour);
  if (hot < length_of(text)) paint_cell(x + 5 + hot, row, hot_colour);
}

// The mark follows the stored selection, not the focus, so the focused row can show an empty mark.
const char* radio_mark(const RadioGroup& g, int i) { return i == *g.selection ? RADIO_ON_MARK : RADIO_OFF_MARK; }
const char* check_mark(const CheckItem& it) { return *it.flag ? CHECK_ON_MARK : CHECK_OFF_MARK; }

// The title takes row y, so item i stands at y + 1 + i.
void paint_radio_row(const RadioGroup& g, int i, bool focus) {
  paint_list_row(g.x, g.y + 1 + i, g.width, radio_mark(g, i), g.items[i].text, g.items[i].hot,
                 ui_colours[focus ? COLOUR_CHOICE_CURRENT : COLOUR_CHOICE],
                 ui_colours[focus ? COLOUR_CHOICE_CURRENT_HOT : COLOUR_CHOICE_HOT]);
}

void paint_check_row(const CheckList& c, int i, bool focus) {
  paint_list_row(c.x, c.y + 1 + i, c.width, check_mark(c.items[i]), c.items[i].text, c.items[i].hot,
                 ui_colours[focus ? COLOUR_CHOICE_CURRENT : COLOUR_CHOICE],
                 ui_colours[focus ? COLOUR_CHOICE_CURRENT_HOT : COLOUR_CHOICE_HOT]);
}

// The ending of a control loop's wait that is not a key: 3 for the close
// box, 4 for a press the control does not use, 255 for a key.
constexpr uint8_t GOT_KEY = 255;
// The close request is tested first and wins over a press. left_down stays set for a press,
// because the click pass that follows still needs it, and a key is left for the caller to fetch
// with next_key.
uint8_t wait_in_control() {
  wait_for_input();
  if (ui_windows.close_requested) return CTRL_CANCEL;
  if (ui_mouse.left_down) return CTRL_CLICK;
  return GOT_KEY;
}

// The casts rely on DialogItem's constructors, which set kind from the pointer's type. An unknown
// kind hands the focus on and claims neither clicks nor letters.
uint8_t run_control(const DialogItem& item, uint8_t mode, KeyCode& key) {
  switch (item.kind) {
    case CONTROL_RADIO: return run_radio(*static_cast<RadioGroup*>(item.control), mode, key);
    case CONTROL_CHECK: return run_check(*static_cast<CheckList*>(item.control), mode, key);
    case CONTROL_BUTTON: return run_button(*static_cast<Button*>(item.control), mode, key);
    case CONTROL_INPUT: return run_input(*static_cast<InputLine*>(item.control), mode, key);
    case CONTROL_LIST: return run_list(*static_cast<ListBox*>(item.control), mode, key);
    case CONTROL_SLIDER: return run_slider(*static_cast<Slider*>(item.control), mode, key);
    default: return mode == RUN_FOCUS ? CTRL_NEXT : CTRL_NOT_MINE;
  }
}

}  // namespace

void draw_label(int x, int y, const char* label, uint8_t hot, bool focused) {
  if (!label) return;
  put_string(x, y, label, ui_colours[focused ? COLOUR_LABEL_FOCUSED : COLOUR_LABEL]);
  if (hot < length_of(label)) paint_cell(x + hot, y, ui_colours[focused ? COLOUR_LABEL_FOCUSED_HOT : COLOUR_LABEL_HOT]);
}

void draw_dialog(const Dialog& dialog) {
  for (int i = 0; i < dialog.count; ++i) {
    const DialogItem& item = dialog.items[i];
    switch (item.kind) {
      case CONTROL_RADIO: draw_radio(*static_cast<RadioGroup*>(item.control)); break;
      case CONTROL_CHECK: draw_check(*static_cast<CheckList*>(item.control)); break;
      case CONTROL_BUTTON: draw_button(*static_cast<Button*>(item.control), false); break;
      case CONTROL_INPUT: draw_input(*static_cast<InputLine*>(item.control)); break;
      case CONTROL_LIST: draw_list(*static_cast<ListBox*>(item.control)); break;
      case CONTROL_SLIDER: draw_slider(*static_cast<Slider*>(item.control)); break;
      default: break;
    }
  }
}

// A `first` outside the array starts on control 0, and a dialog without controls counts as
// cancelled, which also keeps the modulo below from dividing by zero.
uint8_t run_dialog(const Dialog& dialog, uint8_t first) {
  if (dialog.count == 0) return DIALOG_CANCELLED;
  int current = first < dialog.count ? first : 0;
  int previous = current;
  uint8_t mode = RUN_FOCUS;
  KeyCode key = 0;
  // Two bytes for each cell of the row. The controls' help lines overwrite the status row, so it
  // is saved here and put back at the end.
  uint8_t saved_row[TEXT_COLS * 2];
  {
    AbsoluteCoords abs_;
    save_rect(0, ui_status.status_row, TEXT_COLS, 1, saved_row);
  }
  // The old value is restored on leaving, not simply false, so a dialog started by a button's
  // action leaves the outer dialog's setting alone.
  const bool saved_mouse_off = ui_status.status_mouse_off;
  ui_status.status_mouse_off = true;

  uint8_t result;
  do {
    if (mode == RUN_FOCUS) {
      result = run_control(dialog.items[current], RUN_FOCUS, key);
    } else {
      // The first control in array order that claims the input wins, so of two equal hot letters
      // the earlier one is reached. A claiming radio group, check list or slider goes straight on
      // into its focus loop, so r already tells how it was left.
      result = CTRL_NOT_MINE;
      for (int i = 0; i < dialog.count; ++i) {
        uint8_t r = run_control(dialog.items[i], mode, key);
        if (r != CTRL_NOT_MINE) {
          current = i;
          result = r;
          break;
        }
      }
      if (result == CTRL_NOT_MINE) {
        // The result stays CTRL_NOT_MINE here, so the next round simply focuses the new current.
        // With three buttons, Right on index 2 stays on 2 and Left on index 0 stays on 0.
        if (mode == RUN_HOT_LETTER && dialog.side_by_side && (key == KEY_LEFT || key == KEY_RIGHT))
          current = key == KEY_LEFT ? (current > 0 ? current - 1 : 0)
                                    : (current + 1 < dialog.count ? current + 1 : current);
        else if (mode == RUN_HOT_LETTER && dialog.on_key)
          dialog.on_key(key);
        // If it stayed set, the next wait_in_control would report the same press again and the
        // loop would go round without end.
        ui_mouse.left_down = false;  // nobody wanted the click
      }
    }
    // A click or letter pass lasts one round; the switch below sets it again only when the control
    // just left reported another one.
    mode = RUN_FOCUS;
    // previous still holds the control that had the focus before this round. If a letter typed on
    // control 0 fires button 3 and its action answers CTRL_BACK, current goes from 3 back to 0.
    if (result == CTRL_BACK) current = previous;
    previous = current;
    switch (result) {
      case CTRL_NEXT: current = (current + 1) % dialog.count; break;
      // Adding count first keeps the sum from going negative: with 4 controls, Shift-Tab on 0
      // gives (0 + 3) % 4 = 3.
      case CTRL_PREV: current = (current + dialog.count - 1) % dialog.count; break;
      case CTRL_CLICK: mode = RUN_CLICK; break;
      case CTRL_HOT_LETTER: mode = RUN_HOT_LETTER; break;
      // CTRL_STAY and CTRL_NOT_MINE leave current alone, so the same control is focused again.
      default: break;
    }
  } while (result != CTRL_ACCEPT && result != CTRL_CANCEL);

  {
    AbsoluteCoords abs_;
    restore_rect(0, ui_status.status_row, TEXT_COLS, 1, saved_row);
  }
  ui_status.status_mouse_off = saved_mouse_off;
  // Accepting does not move current, so it is still the index of the control that accepted.
  return result == CTRL_ACCEPT ? static_cast<uint8_t>(current) : DIALOG_CANCELLED;
}

// Radio group.

namespace {
// The keyboard loop of radio groups and check lists: the arrows move the
// current row (wrapping), Enter and Space act on it, and Tab, Shift-Tab, Esc
// or a hot letter leave it. Returns the control result; f is the row left on.
template <typename PaintRow, typename Act, typename RowHelp>
uint8_t run_row_list(int x, int y, const char* title, int count, int& f, PaintRow paint_row, Act act,
                     RowHelp row_help, KeyCode& key) {
  put_string(x, y, title, ui_colours[COLOUR_LABEL_FOCUSED]);
  uint8_t result;
  for (;;) {
    row_help(f);
    // The cursor stands on the middle cell of the mark, which starts at x + 1.
    cursor_to(x + 2, y + 1 + f);
    cursor_normal();
    // Repainted every round, so the row reached by an arrow gets the focus colours and its current
    // mark.
    paint_row(f, true);
    result = wait_in_control();
    if (result != GOT_KEY) break;
    KeyCode k = next_key();
    if (k == KEY_UP || k == KEY_LEFT || k == KEY_DOWN || k == KEY_RIGHT) {
      paint_row(f, false);
      // Needs count above 0, which the callers check. With 3 rows, Up from 0 gives (0 + 2) % 3 = 2
      // and Down from 2 gives 0.
      f = (k == KEY_UP || k == KEY_LEFT) ? (f + count - 1) % count : (f + 1) % count;
    } else if (k == KEY_ENTER || k == KEY_SPACE) {
      act(f);
    } else if (k == KEY_TAB) {
      result = CTRL_NEXT;
      break;
    } else if (k == KEY_SHIFT_TAB) {
      result = CTRL_PREV;
      break;
    } else if (k == KEY_ESC) {
      result = CTRL_CANCEL;
      break;
    } else if (k > 32) {
      // key belongs to run_dialog, which offers this letter to all controls in its next round,
      // this one included.
      key = hot_letter_of_key(k);
      result = CTRL_HOT_LETTER;
      break;
    }
  }
  // Every way out passes here, so the row and title lose their focus colours before another
  // control draws its own.
  paint_row(f, false);
  put_string(x, y, title, ui_colours[COLOUR_LABEL]);
  cursor_hide();
  return result;
}

}  // namespace


void draw_radio(const RadioGroup& g) {
  put_string(g.x, g.y, g.title, ui_colours[COLOUR_LABEL]);
  paint_rect(g.x, g.y + 1, g.width, g.count(), ui_colours[COLOUR_CHOICE]);
  for (int i = 0; i < g.count(); ++i) {
    put_string(g.x + 1, g.y + 1 + i, radio_mark(g, i), ui_colours[COLOUR_CHOICE]);
    put_string(g.x + 5, g.y + 1 + i, g.items[i].text, ui_colours[COLOUR_CHOICE]);
    if (g.items[i].hot < length_of(g.items[i].text))
      paint_cell(g.x + 5 + g.items[i].hot, g.y + 1 + i, ui_colours[COLOUR_CHOICE_HOT]);
  }
}

void select_radio(const RadioGroup& g, uint8_t k) {
  // Choosing the selected item again does nothing, and on_select is not called.
  if (k >= g.count() || k == *g.selection) return;
  const uint8_t old = *g.selection;
  *g.selection = k;
  // The selection is stored before the repaint because radio_mark reads it. An old value outside
  // the list, meaning no item was marked, has no row to repaint.
  if (old < g.count()) paint_radio_row(g, old, false);
  paint_radio_row(g, k, true);
  if (g.on_select) g.on_select(k);
}

uint8_t run_radio(RadioGroup& g, uint8_t mode, KeyCode& key) {
  if (g.count() == 0) return mode == RUN_FOCUS ? CTRL_NEXT : CTRL_NOT_MINE;
  if (mode == RUN_CLICK) {
    // The extra row is the title: r = 0 only takes the focus, r = 1 is item 0.
    int r = pointer_in_rect(g.x, g.y, g.width, g.count() + 1);
    if (r < 0) return CTRL_NOT_MINE;
    if (r >= 1) select_radio(g, static_cast<uint8_t>(r - 1));
    // The press is used up here; otherwise the first wait in run_row_list would end with it again.
    ui_mouse.left_down = false;
  } else if (mode == RUN_HOT_LETTER) {
    int found = -1;
    for (int i = 0; i < g.count() && found < 0; ++i)
      if (hot_of(g.items[i].text, g.items[i].hot) == key) found = i;
    if (found < 0) return CTRL_NOT_MINE;
    select_radio(g, static_cast<uint8_t>(found));
  }
  // The focus starts on the selected item, or on the first if the selection is out of range.
  // Arrows then move only f; Enter or Space selects.
  int f = *g.selection < g.count() ? *g.selection : 0;
  return run_row_list(
      g.x, g.y, g.title, g.count(), f, [&g](int row, bool on) { paint_radio_row(g, row, on); },
      [&g](int row) { select_radio(g, static_cast<uint8_t>(row)); },
      [&g](int row) { focus_help(g.items[row].help_line, g.items[row].help_topic); }, key);
}

// Check list.

void draw_check(const CheckList& c) {
  put_string(c.x, c.y, c.title, ui_colours[COLOUR_LABEL]);
  paint_rect(c.x, c.y + 1, c.width, c.count(), ui_colours[COLOUR_CHOICE]);
  for (int i = 0; i < c.count(); ++i) {
    put_string(c.x + 1, c.y + 1 + i, check_mark(c.items[i]), ui_colours[COLOUR_CHOICE]);
    put_string(c.x + 5, c.y + 1 + i, c.items[i].text, ui_colours[COLOUR_CHOICE]);
    if (c.items[i].hot < length_of(c.items[i].text))
      paint_cell(c.x + 5 + c.items[i].hot, c.y + 1 + i, ui_colours[COLOUR_CHOICE_HOT]);
  }
}

namespace {
// Any nonzero flag counts as on and becomes 0. The flag is stored before on_toggle runs, so the
// callback, which gets no argument, can read the new state.
void toggle_check(const CheckList& c, int k) {
  const CheckItem& it = c.items[k];
  *it.flag = *it.flag ? 0 : 1;
  put_string(c.x + 1, c.y + 1 + k, check_mark(it), ui_colours[COLOUR_CHOICE_CURRENT]);
  if (it.on_toggle) it.on_toggle();
}
}  // namespace

uint8_t run_check(CheckList& c, uint8_t mode, KeyCode& key) {
  if (c.count() == 0) return mode == RUN_FOCUS ? CTRL_NEXT : CTRL_NOT_MINE;
  // current indexes items unchecked from here on, so it is brought into range first.
  if (c.current >= c.count()) c.current = 0;
  if (mode == RUN_CLICK) {
    int r = pointer_in_rect(c.x, c.y, c.width, c.count() + 1);
    if (r < 0) return CTRL_NOT_MINE;
    if (r >= 1) {
      c.current = static_cast<uint8_t>(r - 1);
      toggle_check(c, c.current);
    }
    ui_mouse.left_down = false;
  } else if (mode == RUN_HOT_LETTER) {
    int found = -1;
    for (int i = 0; i < c.count() && found < 0; ++i)
      if (hot_of(c.items[i].text, c.items[i].hot) == key) found = i;
    if (found < 0) return CTRL_NOT_MINE;
    c.current = static_cast<uint8_t>(found);
    toggle_check(c, found);
  }
  int f = c.current;
  const uint8_t result = run_row_list(
      c.x, c.y, c.title, c.count(), f, [&c](int row, bool on) { paint_check_row(c, row, on); },
      [&c](int row) {
        // Set before the toggle, so current already names this row when on_toggle runs.
        c.current = static_cast<uint8_t>(row);
        toggle_check(c, row);
      },
      [&c](int row) { focus_help(c.items[row].help_line, c.items[row].help_topic); }, key);
  // The arrows moved only f. Storing it lets the focus return to the same row later.
  c.current = static_cast<uint8_t>(f);
  return result;
}

// Button.

void draw_button(const Button& b, bool focused) {
  const int len = length_of(b.text);
  put_string(b.x, b.y, b.text, ui_colours[focused ? COLOUR_BUTTON_FOCUSED : COLOUR_BUTTON]);
  if (b.hot < len) paint_cell(b.x + b.hot, b.y, ui_colours[focused ? COLOUR_BUTTON_FOCUSED_HOT : COLOUR_BUTTON_HOT]);
  // The shadow lies one cell to the right and below. A face of 6 cells at x = 10 covers 10 to 15;
  // the lower shadow covers 11 to 16, and the cell at 16 closes the right side.
  fill_rect(b.x + 1, b.y + 1, len, 1, CHAR_UPPER_HALF, ui_colours[COLOUR_BUTTON_SHADOW]);
  put_cell(b.x + len, b.y, CHAR_LOWER_HALF, ui_colours[COLOUR_BUTTON_SHADOW]);
}

// The face moves one cell right onto the shadow's place, and the cells around it are blanked.
// draw_button puts back every cell changed here.
void draw_button_pressed(const Button& b) {
  const int len = length_of(b.text);
  put_string(b.x + 1, b.y, b.text, ui_colours[COLOUR_BUTTON_FOCUSED]);
  if (b.hot < len) paint_cell(b.x + 1 + b.hot, b.y, ui_colours[COLOUR_BUTTON_FOCUSED_HOT]);
  put_cell(b.x, b.y, ' ', ui_colours[COLOUR_BUTTON_SHADOW]);
  fill_rect(b.x, b.y + 1, len + 1, 1, ' ', ui_colours[COLOUR_BUTTON_SHADOW]);
}

namespace {
uint8_t activate(const Button& b) { return b.action ? b.action() : CTRL_ACCEPT; }
}  // namespace

uint8_t run_button(Button& b, uint8_t mode, KeyCode& key) {
  const int len = length_of(b.text);
  if (mode == RUN_CLICK) {
    // Only the face takes a press, not the shadow.
    if (pointer_in_rect(b.x, b.y, len, 1) < 0) return CTRL_NOT_MINE;
    focus_help(b.help_line, b.help_topic);
    draw_button_pressed(b);
    bool on_face = true;
    // Follows the pointer until the mouse button is released, redrawing only when it crosses the
    // edge of the face.
    while (ui_mouse.left_down) {
      platform_poll(POLL_WAIT_MS);
      bool now = pointer_in_rect(b.x, b.y, len, 1) >= 0;
      if (now != on_face) {
        on_face = now;
        if (on_face)
          draw_button_pressed(b);
        else
          draw_button(b, true);
      }
    }
    draw_button(b, false);
    // The place of the release decides: off the face no action runs, and CTRL_STAY leaves the
    // focus on this button.
    return pointer_in_rect(b.x, b.y, len, 1) >= 0 ? activate(b) : CTRL_STAY;
  }
  if (mode == RUN_HOT_LETTER) {
    if (hot_of(b.text, b.hot) != key) return CTRL_NOT_MINE;
    return activate(b);
  }
  draw_button(b, true);
  focus_help(b.help_line, b.help_topic);
  uint8_t result;
  for (;;) {
    result = wait_in_control();
    if (result != GOT_KEY) break;
    KeyCode k = next_key();
    if (k == KEY_ENTER) {
      result = activate(b);
      // Here the button already had the focus, and run_dialog's previous may be the control Tab
      // came from. CTRL_BACK would send the focus there, so it becomes CTRL_STAY.
      if (result == CTRL_BACK) result = CTRL_STAY;
      break;
    }
    if (k == KEY_TAB) {
      result = CTRL_NEXT;
      break;
    }
    if (k == KEY_SHIFT_TAB) {
      result = CTRL_PREV;
      break;
    }
    if (k == KEY_ESC) {
      result = CTRL_CANCEL;
      break;
    }
    if (k > 32) {
      key = hot_letter_of_key(k);
      result = CTRL_HOT_LETTER;
      break;
    }
  }
  draw_button(b, false);
  return result;
}

// Slider.

namespace {
void draw_slider_bar(const Slider& s) {
  // A value above the length is drawn as a full bar; the value itself is not changed.
  const int v = *s.value < s.length ? *s.value : s.length;
  fill_rect(s.bar_x, s.bar_y, s.length, 1, ' ', ui_colours[COLOUR_SLIDER]);
  fill_rect(s.bar_x, s.bar_y, v, 1, CHAR_SMALL_SQUARE, ui_colours[COLOUR_SLIDER]);
}

bool pointer_on_bar(const Slider& s) { return pointer_in_rect(s.bar_x, s.bar_y, s.length, 1) >= 0; }

void slider_from_mouse(Slider& s) {
  // A click fills the bar up to and including the cell hit. With bar_x 10 and length 15, column 10
  // gives 1 and column 24 gives 15, so 0 is reached only from the keyboard.
  int v = pointer_rel_col() - s.bar_x + 1;
  v = v < 1 ? 1 : (v > s.length ? s.length : v);
  *s.value = static_cast<uint8_t>(v);
  if (s.on_change) s.on_change(*s.value);
  draw_slider_bar(s);
}

void slider_changed(const Slider& s) {
  if (s.on_change) s.on_change(*s.value);
}
}  // namespace

void draw_slider(const Slider& s) {
  draw_label(s.x, s.y, s.label, s.hot, false);
  draw_slider_bar(s);
}

uint8_t run_slider(Slider& s, uint8_t mode, KeyCode& key) {
  if (mode == RUN_CLICK) {
    // A press on the label only takes the focus; one on the bar sets the value as well.
    const bool on_label = pointer_in_rect(s.x, s.y, length_of(s.label), 1) >= 0;
    const bool on_bar = pointer_on_bar(s);
    if (!on_label && !on_bar) return CTRL_NOT_MINE;
    if (on_bar) slider_from_mouse(s);
    ui_mouse.left_down = false;
  } else if (mode == RUN_HOT_LETTER) {
    if (hot_of(s.label, s.hot) != key) return CTRL_NOT_MINE;
  }
  draw_label(s.x, s.y, s.label, s.hot, true);
  focus_help(s.help_line, s.help_topic);
  uint8_t result;
  for (;;) {
    result = wait_in_control();
    // A press on the slider's own bar is handled without leaving the loop. Elsewhere it stays
    // pending and ends the loop, so run_dialog can offer it round.
    if (result == CTRL_CLICK && pointer_on_bar(s)) {
      slider_from_mouse(s);
      ui_mouse.left_down = false;
      continue;
    }
    if (result != GOT_KEY) break;
    KeyCode k = next_key();
    uint8_t& v = *s.value;
    // Home and End report a change even when the value was already there; the arrows report only a
    // real step.
    if (k == KEY_HOME) {
      v = 0;
      draw_slider_bar(s);
      slider_changed(s);
    } else if (k == KEY_LEFT) {
      if (v > 0) {
        // Value v fills cells 0 to v - 1, so the cell to blank is worked out before v drops: from
        // 3, the cell at bar_x + 2.
        put_cell(s.bar_x + v - 1, s.bar_y, ' ', ui_colours[COLOUR_SLIDER]);
        --v;
        slider_changed(s);
      }
    } else if (k == KEY_RIGHT) {
      if (v < s.length) {
        // The first empty cell is at bar_x + v, taken before v grows.
        put_cell(s.bar_x + v, s.bar_y, CHAR_SMALL_SQUARE, ui_colours[COLOUR_SLIDER]);
        ++v;
        slider_changed(s);
      }
    } else if (k == KEY_END) {
      v = s.length;
      draw_slider_bar(s);
      slider_changed(s);
    } else if (k == KEY_TAB) {
      result = CTRL_NEXT;
      break;
    } else if (k == KEY_ENTER) {
      // Enter accepts the whole dialog from here, so run_dialog then returns the slider's index,
      // not a button's.
      result = CTRL_ACCEPT;
      break;
    } else if (k == KEY_ESC) {
      result = CTRL_CANCEL;
      break;
    } else if (k == KEY_SHIFT_TAB) {
      result = CTRL_PREV;
      break;
    } else if (k > 32) {
      key = hot_letter_of_key(k);
      result = CTRL_HOT_LETTER;
      break;
    }
  }
  draw_label(s.x, s.y, s.label, s.hot, false);
  return result;
}

}  // namespace kv
