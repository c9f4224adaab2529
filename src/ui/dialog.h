#pragma once
// Dialog boxes: static descriptors of controls (radio groups, check lists,
// buttons, input lines, list boxes, sliders) that run_dialog moves the focus
// through. Each control runs its own key and mouse loop and tells how it was
// left with a CTRL_ result.
//
// Coordinates in the records are relative to the window interior. `hot` is
// the index of the hot letter in the control's text or label.
//
// A dialog is made from its array of controls and counts them itself:
//   constexpr DialogItem ITEMS[] = {&w.list, &w.ok_button};
//   const Dialog DIALOG{ITEMS};
// The controls are written with designated initialisers, so a table reads
// like the layout it is, and the dialog's answers are compared with
// index_of(ITEMS, &w.ok_button), never with a typed number.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ui/keyboard.h"

namespace kv {

constexpr uint8_t CONTROL_RADIO = 0, CONTROL_CHECK = 1, CONTROL_BUTTON = 2, CONTROL_INPUT = 3,
                  CONTROL_LIST = 4, CONTROL_SLIDER = 5;

constexpr uint8_t CTRL_NEXT = 0, CTRL_PREV = 1, CTRL_ACCEPT = 2, CTRL_CANCEL = 3, CTRL_CLICK = 4,
                  CTRL_NOT_MINE = 5, CTRL_HOT_LETTER = 6, CTRL_STAY = 7, CTRL_BACK = 255;

constexpr uint8_t RUN_FOCUS = 0, RUN_CLICK = 1, RUN_HOT_LETTER = 2;

// What run_dialog returns when the dialog was cancelled.
constexpr uint8_t DIALOG_CANCELLED = 255;

struct RadioGroup;
struct CheckList;
struct Button;
struct InputLine;
struct ListBox;
struct Slider;

// One control of a dialog; its kind follows from the control's type.
struct DialogItem {
  uint8_t kind;
  void* control;

  constexpr DialogItem(RadioGroup* c) : kind(CONTROL_RADIO), control(c) {}
  constexpr DialogItem(CheckList* c) : kind(CONTROL_CHECK), control(c) {}
  constexpr DialogItem(Button* c) : kind(CONTROL_BUTTON), control(c) {}
  constexpr DialogItem(InputLine* c) : kind(CONTROL_INPUT), control(c) {}
  constexpr DialogItem(ListBox* c) : kind(CONTROL_LIST), control(c) {}
  constexpr DialogItem(Slider* c) : kind(CONTROL_SLIDER), control(c) {}
};

struct Dialog {
  uint8_t count;
  const DialogItem* items;
  // An Alt letter that is no control's hot letter, offered to the window
  // (none: ignored); true when it was taken.
  bool (*on_key)(KeyCode key);
  // The controls stand side by side (the buttons of a question): Left and
  // Right, which no button uses, move the focus to the neighbour, without
  // wrapping round, so that Right always ends on the last one.
  bool side_by_side = false;

  template <std::size_t N>
  constexpr Dialog(const DialogItem (&items)[N], bool (*on_key)(KeyCode key) = nullptr)
      : count(static_cast<uint8_t>(N)), items(items), on_key(on_key) {
    // run_dialog answers a control's index, and DIALOG_CANCELLED
    static_assert(N < DIALOG_CANCELLED, "too many controls for one dialog");
  }
};

// Where `control` stands in a dialog's array of controls: what run_dialog
// answers when that control accepted the dialog, and the `first` that starts
// on it. Worked out while compiling (the array is constexpr): a control that
// is not in the array does not build, and an inserted control breaks no
// comparison.
template <std::size_t N>
consteval uint8_t index_of(const DialogItem (&items)[N], const void* control) {
  for (std::size_t i = 0; i < N; ++i)
    if (items[i].control == control) return static_cast<uint8_t>(i);
  throw "the control is not in this dialog";
}

struct RadioItem {
  const char* text;
  uint8_t hot;
  const char* help_line;
  uint16_t help_topic;
};

struct RadioGroup {
  uint8_t x, y, width;
  const char* title;
  uint8_t* selection;
  void (*on_select)(uint8_t index);
  std::span<const RadioItem> items;

  constexpr int count() const { return static_cast<int>(items.size()); }
};

struct CheckItem {
  const char* text;
  uint8_t hot;
  uint8_t* flag;
  void (*on_toggle)();
  const char* help_line;
  uint16_t help_topic;
};

struct CheckList {
  uint8_t x, y, width;
  const char* title;
  uint8_t current = 0;  // the item that had the focus last
  std::span<const CheckItem> items;

  constexpr int count() const { return static_cast<int>(items.size()); }
};

struct Button {
  uint8_t x, y;
  const char* text;  // the face, spaces included
  uint8_t hot;
  uint8_t (*action)();  // none: the button accepts the dialog
  const char* help_line;
  uint16_t help_topic;
};

struct InputLine {
  uint8_t x, y;
  const char* label;
  uint8_t hot;
  uint8_t field_x, field_y;
  char* buffer;  // max_length + 1 bytes
  uint8_t max_length;
  void (*on_exit)(KeyCode key);
  const char* help_line;
  uint16_t help_topic;
};

// What a list's on_enter and on_key callbacks answer.
enum class ListAnswer : uint8_t {
  STAY,    // the list keeps the focus
  TO_TOP,  // the contents changed: the list starts again at its top
  ACCEPT,  // the dialog is accepted
  NEXT,    // the focus moves on, as Tab moves it
};

struct ListBox {
  uint8_t x, y;
  const char* label;
  uint8_t hot;
  uint8_t width, height;  // the visible text area
  uint16_t selected, window_row, top;
  uint16_t (*count_fn)();
  const char* (*text_fn)(uint16_t index);
  void (*on_change)(uint16_t index);
  ListAnswer (*on_enter)(uint16_t index);
  ListAnswer (*on_key)(uint16_t index, uint8_t key);
  const char* help_line;
  uint16_t help_topic;
};

struct Slider {
  uint8_t x, y;
  const char* label;
  uint8_t hot;
  uint8_t bar_x, bar_y, length;
  uint8_t* value;  // 0 .. length
  void (*on_change)(uint8_t value);
  const char* help_line;
  uint16_t help_topic;
};

void draw_dialog(const Dialog& dialog);
// Index of the control that accepted the dialog, or DIALOG_CANCELLED.
uint8_t run_dialog(const Dialog& dialog, uint8_t first);

// Per kind: draw unfocused, and run in a mode with the shared key variable.
void draw_radio(const RadioGroup& g);
uint8_t run_radio(RadioGroup& g, uint8_t mode, KeyCode& key);
void select_radio(const RadioGroup& g, uint8_t k);
void draw_check(const CheckList& c);
uint8_t run_check(CheckList& c, uint8_t mode, KeyCode& key);
void draw_button(const Button& b, bool focused);
void draw_button_pressed(const Button& b);
uint8_t run_button(Button& b, uint8_t mode, KeyCode& key);
void draw_slider(const Slider& s);
uint8_t run_slider(Slider& s, uint8_t mode, KeyCode& key);
void draw_input(const InputLine& in);
uint8_t run_input(InputLine& in, uint8_t mode, KeyCode& key);
void draw_list(ListBox& lb);
uint8_t run_list(ListBox& lb, uint8_t mode, KeyCode& key);

// The one-line editor of input lines: edits buffer in place at (x, y);
// cursor -1 means entered from the keyboard (the text shows selected and a
// typed character replaces it). Returns the ending key, an Alt letter as
// its letter, or 255 for a mouse press elsewhere.
KeyCode edit_line(int x, int y, char* buffer, uint8_t max_length, uint8_t colour,
                  uint8_t selected_colour, int cursor);

// A list's rows and thumb again, after its owner changed the contents.
void redraw_list(ListBox& lb, bool focused);
void scroll_thumb(int x, int y, int length, int position, int count);

// Time between two steps while the mouse holds a scroll arrow.
constexpr uint32_t SCROLL_REPEAT_MS = 55;
// The clock the scroll repeat reads (tests replace it; the record
// "ui clock" puts the platform's back).
extern uint32_t (*ui_clock)();

// Control label in its focused or unfocused colours.
void draw_label(int x, int y, const char* label, uint8_t hot, bool focused);

}  // namespace kv
