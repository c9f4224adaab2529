/*
 * Keeps a stack of text windows on the 80 x 25 screen, each holding the cells it covers in its own
 * save buffer so that closing it can put them back. An open saves the cells, draws, moves the
 * origin and raises the depth; a close takes the same steps back, so the two must come in pairs,
 * last opened first. ui_windows, ui_screen, ui_status and ui_help are the state shared along the
 * way. WindowScope does the pairing for the message box and the Yes/No question, and run_command
 * repairs the top window after a command has drawn beneath it.
 */
#include "ui/window.h"

#include <cstring>

#include "platform/cpu.h"
#include "platform/far_heap.h"
#include "platform/program_state.h"
#include "platform/video.h"
#include "ui/dialog.h"
#include "ui/glyphs.h"
#include "ui/help.h"
#include "ui/menu.h"
#include "ui/pointer.h"
#include "ui/screen.h"

namespace kv {

namespace {

// The longest one-line text a message box can show: interior width + frame
// + shadow must stay within 80 columns.
constexpr size_t BOX_TEXT_MAX = TEXT_COLS - 4 - 4;

// The text of a one-line box, cut to what fits on the screen.
const char* box_text(const char* text, char (&out)[BOX_TEXT_MAX + 1]) {
  std::strncpy(out, text ? text : "", BOX_TEXT_MAX);
  // strncpy writes no terminator when the text has 72 characters or more. A text of 72 makes a box
  // 76 wide inside, and frame and shadow bring it to exactly 80 columns.
  out[BOX_TEXT_MAX] = 0;
  return out;
}

const ProgramStateRecord ui_windows_record{"ui windows", StateLayer::CORE, reset_windows};

}  // namespace

WindowState ui_windows;

void reset_windows() {
  // Frees first, because the reset overwrites the pointers that far_free needs.
  free_window_buffers();
  reset_record(ui_windows);
}

MemoryResult allocate_window_buffers() {
  // Buffers from an earlier call go back first, so a second call leaks nothing.
  free_window_buffers();
  for (auto& w : ui_windows.stack) {
    w.save_buffer = static_cast<uint8_t*>(far_alloc(WINDOW_SAVE_BYTES));
    if (!w.save_buffer) {
      free_window_buffers();
      return MemoryResult::NO_MEMORY;
    }
  }
  return MemoryResult::OK;
}

void free_window_buffers() {
  for (auto& w : ui_windows.stack) {
    far_free(w.save_buffer);
    // The null pointer also makes open_window refuse until buffers are allocated again.
    w.save_buffer = nullptr;
  }
}

// The index cannot fall below 0: close_window stops at depth 1.
const Window& top_window() { return ui_windows.stack[ui_windows.window_depth - 1]; }

void open_window(int x, int y, int w, int h, const char* title, uint8_t mark_colour,
                 uint8_t title_colour, uint8_t frame_colour, uint8_t fill_colour, uint8_t flags,
                 const StatusLine* status) {
  // A draw-only window gets no stack entry, no size check and no save, and must not be paired with
  // close_window.
  const bool draw_only = flags & WINDOW_DRAW_ONLY;
  // The size arrives in the position arguments when w or h is 0. For x = 40, y = 5 this gives w =
  // 40 at column (80 - 40 - 2) / 2 = 19 and h = 5 at row (25 - 5 - 2) / 2 = 9; the shadow is not
  // counted in the centring.
  if (w == 0) {
    w = x;
    x = (TEXT_COLS - w - 2) / 2;
  }
  if (h == 0) {
    h = y;
    y = (TEXT_ROWS - h - 2) / 2;
  }
  const int cols = w + 2 + ((flags & WINDOW_SCROLL_BAR) ? 2 : 0) + ((flags & WINDOW_SHADOW) ? 2 : 0);
  const int rows = h + 2 + ((flags & WINDOW_SHADOW) ? 1 : 0);
  if (!draw_only) {
    const uint8_t depth = ui_windows.window_depth;
    // Entry 0 is the screen, so at most four windows are open at once. The size limits also keep
    // the save within the buffer: 80 x 25 cells of 2 bytes are its 4000 bytes.
    if (depth >= WINDOW_STACK_SIZE || !ui_windows.stack[depth].save_buffer || w < 0 || h < 0 ||
        cols > TEXT_COLS || rows > TEXT_ROWS) {
      ++ui_windows.refused_opens[depth];
      return;
    }
    // A window hanging over an edge is moved onto the screen rather than
    // drawn over memory that no save buffer covers.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    // Cannot push x below 0, since cols was checked against the screen width above; the same holds
    // for y.
    if (x + cols > TEXT_COLS) x = TEXT_COLS - cols;
    if (y + rows > TEXT_ROWS) y = TEXT_ROWS - rows;
  }

  ui_screen.relative_coords = false;
  Window* entry = draw_only ? nullptr : &ui_windows.stack[ui_windows.window_depth];
  // Must come before any drawing, and covers the scroll bar and shadow as well as the frame.
  if (entry) save_rect(x, y, cols, rows, entry->save_buffer);
  fill_rect(x + 1, y + 1, w, h, ' ', fill_colour);
  if (flags & WINDOW_PLAIN_FRAME)
    draw_frame_plain(x, y, w, h, frame_colour);
  else
    draw_frame(x, y, w, h, frame_colour);
  if (title) {
    const int close_box = (flags & WINDOW_CLOSE_BOX) ? 1 : 0;
    // The title bar replaces the frame's top row, so it is drawn after the frame.
    fill_rect(x, y, w + 2, 1, ' ', title_colour);
    if (close_box) {
      static const char box[] = {static_cast<char>(GLYPH_CLOSE_LEFT), static_cast<char>(GLYPH_CLOSE_RIGHT), 0};
      put_string(x, y, box, mark_colour);
    }
    const int len = static_cast<int>(std::strlen(title));
    put_string(x + (w - len) / 2 + close_box, y, title, title_colour);
  }
  if (flags & WINDOW_SCROLL_BAR) {
    static const char up[] = {static_cast<char>(GLYPH_UP_LEFT), static_cast<char>(GLYPH_UP_RIGHT), 0};
    static const char thumb[] = {' ', static_cast<char>(GLYPH_SCROLL_THUMB), 0};
    static const char track[] = {static_cast<char>(CHAR_FULL_BLOCK), static_cast<char>(CHAR_FULL_BLOCK), 0};
    static const char down[] = {static_cast<char>(GLYPH_DOWN_LEFT), static_cast<char>(GLYPH_DOWN_RIGHT), 0};
    const int sx = x + w + 2;
    put_string(sx, y, up, mark_colour);
    put_string(sx, y + 1, thumb, mark_colour);
    for (int r = y + 2; r <= y + h; ++r) put_string(sx, r, track, mark_colour);
    put_string(sx, y + h + 1, down, mark_colour);
  }
  if (entry) {
    entry->x = static_cast<uint8_t>(x);
    entry->y = static_cast<uint8_t>(y);
    entry->cols = static_cast<uint8_t>(cols);
    entry->rows = static_cast<uint8_t>(rows);
    // Tells close_window whether there is an earlier status line to bring back.
    entry->flags = static_cast<uint8_t>(flags | (status ? 0 : WINDOW_NO_STATUS));
  }
  if (flags & WINDOW_SHADOW) {
    // For 44 x 8 cells at column 19, row 9, the right strip is columns 61-62 of rows 10-16 and the
    // bottom strip columns 21-60 of row 16. look_of repeats this geometry and must change with it.
    paint_rect(x + cols - 2, y + 1, 2, rows - 1, 0x08);
    paint_rect(x + 2, y + rows - 1, cols - 4, 1, 0x08);
  }
  if (entry) {
    ui_screen.origin_x = static_cast<uint8_t>(x + 1);
    ui_screen.origin_y = static_cast<uint8_t>(y + 1);
    ui_windows.menus_enabled = !(flags & WINDOW_MODAL);
    // Read before the window's own status line is drawn, so that it is the one to return to.
    entry->saved_status = ui_status.current_status;
    if (status) draw_status_line(status);
    entry->saved_help_topic = ui_help.help_topic;
    // BIOS function 03h returns the cursor position in DX and its shape in CX; both are read
    // before the cursor is hidden.
    Registers r;
    r.set_ah(0x03);
    int10(r);
    entry->saved_cursor_pos = r.dx;
    entry->saved_cursor_shape = r.cx;
    cursor_hide();
    ++ui_windows.window_depth;
  }
  // Relative coordinates are on afterwards, whatever the setting was on entry.
  ui_screen.relative_coords = true;
}

void open_centred_window(int width, int height, const char* title, uint8_t style, const StatusLine* status) {
  open_window(width, height, 0, 0, title, ui_colours[COLOUR_CLOSE_BOX], ui_colours[COLOUR_TITLE],
              ui_colours[COLOUR_FRAME], ui_colours[COLOUR_INTERIOR], style, status);
}

WindowScope::WindowScope(int width, int height, const char* title, uint8_t style, const StatusLine* status)
    : depth_(ui_windows.window_depth) {
  open_centred_window(width, height, title, style, status);
  // open_window returns nothing, so a risen depth is the sign of success.
  opened_ = ui_windows.window_depth > depth_;
}

WindowScope::WindowScope(int x, int y, int w, int h, const char* title, uint8_t style, const StatusLine* status)
    : depth_(ui_windows.window_depth) {
  open_window(x, y, w, h, title, ui_colours[COLOUR_CLOSE_BOX], ui_colours[COLOUR_TITLE], ui_colours[COLOUR_FRAME],
              ui_colours[COLOUR_INTERIOR], style, status);
  opened_ = ui_windows.window_depth > depth_;
}

void WindowScope::close() {
  if (!open_) return;
  // Cleared first, so the destructor does nothing after an explicit close.
  open_ = false;
  if (opened_) {
    // Only after an unwinding is anything left above this window.
    while (ui_windows.window_depth > depth_ + 1) {
      // A leftover refusal count would make close_window use up the count instead of closing the
      // window.
      ui_windows.refused_opens[ui_windows.window_depth] = 0;
      close_window();
    }
    ui_windows.refused_opens[depth_ + 1] = 0;
  }
  close_window();
}

void close_window() {
  // With the stack full at depth 5, one refused open sets refused_opens[5] to 1; the next close
  // only takes that back, and the one after closes the top window.
  uint8_t& refused = ui_windows.refused_opens[ui_windows.window_depth];
  if (refused) {
    --refused;
    return;
  }
  if (ui_windows.window_depth <= 1) return;
  ui_screen.relative_coords = false;
  // The lowered depth is the index of the window being closed.
  const uint8_t depth = --ui_windows.window_depth;
  const Window& w = ui_windows.stack[depth];
  restore_rect(w.x, w.y, w.cols, w.rows, w.save_buffer);
  const Window& below = ui_windows.stack[depth - 1];
  if (depth == 1) {
    ui_screen.origin_x = ui_screen.origin_y = 0;
  } else {
    ui_screen.origin_x = static_cast<uint8_t>(below.x + 1);
    ui_screen.origin_y = static_cast<uint8_t>(below.y + 1);
  }
  ui_windows.menus_enabled = !(below.flags & WINDOW_MODAL);
  if (!(w.flags & WINDOW_NO_STATUS)) draw_status_line(w.saved_status);
  ui_help.help_topic = w.saved_help_topic;
  Registers r;
  r.set_ah(0x01);
  r.cx = w.saved_cursor_shape;
  int10(r);
  r = Registers{};
  r.set_ah(0x02);
  r.set_bh(0);
  r.dx = w.saved_cursor_pos;
  int10(r);
  // The request or click that ended this window must not act on the one below.
  ui_windows.close_requested = false;
  ui_status.status_clicked = -1;
  ui_screen.relative_coords = true;
}

namespace {

// How a cell of a window's saved area looks while the window is open.
enum class CellLook { OWN, SHADOW, BACKGROUND };

// In a 44 x 8 window with a shadow, columns 42-43 of row 0 and columns 0-1 of row 7 show the
// background; the rest of columns 42-43 and of row 7 is shadow.
CellLook look_of(const Window& w, int col, int row) {
  if (!(w.flags & WINDOW_SHADOW)) return CellLook::OWN;
  const bool right = col >= w.cols - 2, bottom = row == w.rows - 1;
  if ((right && row == 0) || (bottom && col < 2)) return CellLook::BACKGROUND;  // the shadow's offset
  if (right || bottom) return CellLook::SHADOW;
  return CellLook::OWN;
}

// The window's cells as they are on the screen, without the pointer.
void take_window_cells(const Window& w, uint8_t* out) {
  const bool pointer = ui_mouse.pointer_drawn && !ui_mouse.text_mouse && !ui_mouse.no_mouse;
  if (pointer) hide_pointer();
  save_rect(w.x, w.y, w.cols, w.rows, out);
  if (pointer) show_pointer();
}

}  // namespace

void run_command(void (*command)()) {
  if (!command) return;
  const uint8_t depth = ui_windows.window_depth;
  const Window& w = ui_windows.stack[depth - 1];
  // Without a window on top, under a modal one or with a pull-down open, the command runs with no
  // repair afterwards.
  if (depth <= 1 || (w.flags & WINDOW_MODAL) || ui_menu.pull_down_open) {
    command();
    return;
  }
  uint8_t shown[WINDOW_SAVE_BYTES], after[WINDOW_SAVE_BYTES];  // commands can nest
  // A copy, because the command may close this window and reuse its stack entry.
  const Window before = w;
  {
    // The window's position is in screen coordinates. The block ends before the command, which
    // thus runs with the caller's coordinate mode.
    AbsoluteCoords abs;
    take_window_cells(before, shown);
  }
  command();
  const Window& now = ui_windows.stack[depth - 1];
  // A command that left other windows open, or closed this one, owns the screen.
  if (ui_windows.window_depth != depth || now.x != before.x || now.y != before.y || now.cols != before.cols ||
      now.rows != before.rows)
    return;
  AbsoluteCoords abs;
  take_window_cells(before, after);
  bool painted = false;
  for (int row = 0; row < before.rows; ++row) {
    for (int col = 0; col < before.cols; ++col) {
      // Two bytes a cell, character then attribute: row 1, column 3 of a 44-column window is at
      // (44 + 3) * 2 = 94.
      const int i = (row * before.cols + col) * 2;
      if (after[i] == shown[i] && after[i + 1] == shown[i + 1]) continue;
      painted = true;
      before.save_buffer[i] = after[i];  // the command drew the desktop here
      before.save_buffer[i + 1] = after[i + 1];
      switch (look_of(before, col, row)) {
        // shown keeps the window's own cell, which the final restore puts back over the command's
        // drawing.
        case CellLook::OWN: break;
        case CellLook::SHADOW:
          shown[i] = after[i];
          shown[i + 1] = 0x08;
          break;
        case CellLook::BACKGROUND:
          shown[i] = after[i];
          shown[i + 1] = after[i + 1];
          break;
      }
    }
  }
  if (!painted) return;
  const bool pointer = ui_mouse.pointer_drawn && !ui_mouse.text_mouse && !ui_mouse.no_mouse;
  if (pointer) hide_pointer();
  restore_rect(before.x, before.y, before.cols, before.rows, shown);
  if (pointer) show_pointer();
}

void message_box(const char* title, const char* message) {
  Button ok = {.x = 0, .y = 3, .text = "   OK   ", .hot = 3, .help_line = "Accept the message in this dialog box.",
               .help_topic = HELP_OK_BUTTON};
  const DialogItem items[] = {&ok};
  const Dialog dialog{items};
  char text[BOX_TEXT_MAX + 1];
  message = box_text(message, text);
  // Two blank columns on each side of the text, which starts at column 2.
  const int w = static_cast<int>(std::strlen(message)) + 4;
  // The button is 8 cells wide: a message of 20 characters gives w = 24 and column 8.
  ok.x = static_cast<uint8_t>((w - 8) / 2);
  WindowScope window(w, 5, title);
  put_string(2, 1, message, 0x70);
  draw_dialog(dialog);
  run_dialog(dialog, 0);
}

bool confirm_yes_no(const char* title, const char* question) {
  Button yes = {.x = 0, .y = 3, .text = " Yes ", .hot = 1, .help_line = "I agree!", .help_topic = HELP_DIALOGS};
  Button no = {.x = 0, .y = 3, .text = " No ", .hot = 1, .help_line = "No, don't do that!",
               .help_topic = HELP_DIALOGS};
  const DialogItem items[] = {&yes, &no};
  // Right then Enter means No, as it looks: the answer is often a file.
  Dialog dialog{items};
  dialog.side_by_side = true;
  char text[BOX_TEXT_MAX + 1];
  question = box_text(question, text);
  const int w = static_cast<int>(std::strlen(question)) + 4;
  // A question of 20 characters gives w = 24 and half = 12, so Yes starts at column 5 and No at
  // 14.
  const int half = w / 2;
  yes.x = static_cast<uint8_t>(half >= 7 ? half - 7 : 0);  // a very short question keeps Yes inside
  no.x = static_cast<uint8_t>(half + 2);
  WindowScope window(w, 5, title);
  put_string(2, 1, question, 0x70);
  draw_dialog(dialog);
  const uint8_t answer = run_dialog(dialog, 0);
  // DIALOG_CANCELLED is ruled out before the answer is used as an index into the items.
  return answer != DIALOG_CANCELLED && dialog.items[answer].control == &yes;
}

}  // namespace kv
