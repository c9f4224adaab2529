/*
 * Shows the pages of a help file in a modal window and lets the reader move between them by links,
 * keys, mouse and status line. run_help_viewer opens the file, reads its index and then loops:
 * load_topic decodes a page, render_topic draws it and notes its links, and run_page handles input
 * until another topic or the end is chosen. The steps share ui_help_viewer and the buffers of
 * ui_help, so the index must be read before a page is loaded. The input handlers set the topic and
 * answer with a Next value; the loop does the loading.
 */
#include "ui/help_viewer.h"

#include <cstdlib>
#include <cstring>

#include "platform/frontend.h"
#include "platform/program_dir.h"
#include "platform/program_state.h"
#include "ui/dos_files.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/menu.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/window.h"

namespace kv {

HelpViewerState ui_help_viewer;

namespace {

const ProgramStateRecord ui_help_viewer_record{"ui help viewer", StateLayer::CORE, reset_help_viewer};

const StatusLine HELP_STATUS = {
    "# ~F1~ Help on help ## ~Alt-F1~ Previous topic ## ~Shift-F1~ Help index ## ~Esc~ Close help #",
    {}};

constexpr uint8_t WINDOW_HELP = WINDOW_SHADOW | WINDOW_CLOSE_BOX | WINDOW_MODAL;  // 0x13
constexpr uint8_t TEXT_COLOUR = COLOUR_HELP_TEXT, LINK_COLOUR = COLOUR_HELP_LINK,
                  CURRENT_LINK_COLOUR = COLOUR_HELP_CURRENT_LINK;

// What one pass of the page loop decided.
enum class Next : uint8_t { STAY, NEW_TOPIC, CLOSE };

// An empty out means the path did not fit; out must hold DOS_PATH_MAX bytes. The check counts the
// added slash and the closing zero: "data" with "a.hlp" needs 4 + 1 + 5 + 1 = 11 bytes. A null or
// empty directory leaves the bare name.
void join_path(char* out, const char* directory, const char* name) {
  out[0] = 0;
  const size_t d = directory ? std::strlen(directory) : 0;
  const bool slash = d > 0 && directory[d - 1] != '/';
  if (d + (slash ? 1 : 0) + std::strlen(name) + 1 > DOS_PATH_MAX) return;
  if (d) std::memcpy(out, directory, d);
  size_t n = d;
  if (slash) out[n++] = '/';
  std::strcpy(out + n, name);
}

DosHandle open_help_file() {
  DosHandle h = DOS_NO_HANDLE;
  HelpViewerState& v = ui_help_viewer;
  if (v.path[0] && open_existing_file(v.path, &h)) return h;
  if (!v.search_fallbacks) return DOS_NO_HANDLE;
  // The help file ships with the program: in the installed data folder, or
  // beside the executable in a build tree; last the current directory.
  char directory[DOS_PATH_MAX];
  char path[DOS_PATH_MAX];
  for (bool (*place)(char*, size_t) : {dos_installed_data_directory, dos_program_directory}) {
    // A place that gives no directory, or one too long for join_path, is passed over and the
    // search goes on.
    if (!place(directory, sizeof directory)) continue;
    join_path(path, directory, HELP_FILE_NAME);
    if (path[0] && open_existing_file(path, &h)) return h;
  }
  if (open_existing_file(HELP_FILE_NAME, &h)) return h;
  return DOS_NO_HANDLE;
}

// The offsets stand first in the index, 4 bytes each: topic 3 is at bytes 12 to 15. The caller
// must keep topic below HELP_TOPIC_COUNT. The top byte is widened before its shift, since as an
// int it could reach the sign bit.
uint32_t index_offset(uint16_t topic) {
  const uint8_t* p = ui_help.index_buffer + topic * 4;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The lengths follow the 1000 offsets, 2 bytes each: topic 3 is at 4000 + 6 = 4006.
uint16_t index_length(uint16_t topic) {
  const uint8_t* p = ui_help.index_buffer + HELP_TOPIC_COUNT * 4 + topic * 2;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The file must at least hold the index; a shorter one is no help file.
bool read_index() {
  HelpViewerState& v = ui_help_viewer;
  v.file_length = dos_file_length(v.file);
  if (v.file_length < HELP_INDEX_BYTES) return false;
  if (dos_seek(v.file, static_cast<int32_t>(v.file_length - HELP_INDEX_BYTES), SeekFrom::START) < 0)
    return false;
  return dos_read(v.file, ui_help.index_buffer, HELP_INDEX_BYTES) == HELP_INDEX_BYTES;
}

// The decoded text of a topic in text_buffer, zero-terminated; an entry
// that points outside the file or claims more than the buffer gives what
// could really be read.
void load_topic(uint16_t topic) {
  HelpViewerState& v = ui_help_viewer;
  uint8_t* text = ui_help.text_buffer;
  // Emptied first, so each early return below leaves a blank page and not the text of the previous
  // one.
  text[0] = 0;
  if (topic >= HELP_TOPIC_COUNT) return;
  uint32_t length = index_length(topic);
  // One byte of the buffer is kept for the closing zero.
  if (length > HELP_TEXT_BYTES - 1) length = HELP_TEXT_BYTES - 1;
  const uint32_t offset = index_offset(topic);
  if (length == 0 || offset >= static_cast<uint64_t>(v.file_length)) return;
  if (dos_seek(v.file, static_cast<int32_t>(offset), SeekFrom::START) != offset) return;
  const int32_t got = dos_read(v.file, text, static_cast<uint16_t>(length));
  const uint32_t n = got > 0 ? static_cast<uint32_t>(got) : 0;
  help_decode(text, n);
  text[n] = 0;
}

void paint_link(const HelpLink& l, uint8_t colour) {
  paint_rect(l.col, l.row, l.length, 1, ui_colours[colour]);
}

// Writes the page from row 1, column 1, keeping every cell inside the text
// area, and records its links (at most HELP_MAX_LINKS; more are shown as
// plain text).
void render_topic() {
  HelpViewerState& v = ui_help_viewer;
  fill_rect(0, 0, HELP_TEXT_COLS, HELP_TEXT_ROWS, ' ', ui_colours[TEXT_COLOUR]);
  v.link_count = 0;
  v.current_link = 0;
  // A "~" moves TEXT to NUMBER, NUMBER to LINK and LINK back to TEXT. For "~12~Files~" at column 1
  // the number grows 1, 12, the link starts with length 0, and five letters bring the length to 5
  // and col to 6. Marks and digits take no column.
  enum { TEXT, NUMBER, LINK } state = TEXT;
  uint32_t number = 0;
  HelpLink link{};
  int col = 1, row = 1;
  auto end_link = [&] {
    // A link with no visible cell, empty or wholly outside the area, is dropped.
    if (link.length > 0 && v.link_count < HELP_MAX_LINKS) v.links[v.link_count++] = link;
    state = TEXT;
  };
  for (const uint8_t* p = ui_help.text_buffer; *p; ++p) {
    const uint8_t c = *p;
    if (c == '\r') {
      // A HelpLink is one row high, so a link cannot run on past the line end.
      if (state == LINK) end_link();
      state = TEXT;
      ++row;
      col = 1;
      // The test keeps p off the closing zero, which the loop's own step would otherwise jump
      // over.
      if (p[1]) ++p;  // the LF
      continue;
    }
    if (state == NUMBER) {
      if (c == '~') {
        state = LINK;
        link = HelpLink{static_cast<uint8_t>(col), static_cast<uint8_t>(row), 0, static_cast<uint16_t>(number)};
      } else if (c >= '0' && c <= '9') {
        number = number * 10 + (c - '0');
        // Held at 65535 so the cast to uint16_t cannot wrap; 65536 would become topic 0.
        if (number > 0xFFFF) number = 0xFFFF;
      }
      continue;
    }
    if (c == '~') {
      if (state == LINK) {
        end_link();
      } else {
        state = NUMBER;
        number = 0;
      }
      continue;
    }
    if (row < HELP_TEXT_ROWS && col < HELP_TEXT_COLS) {
      put_cell(col, row, c, ui_colours[TEXT_COLOUR]);
      if (state == LINK) ++link.length;
    }
    ++col;
  }
  if (state == LINK) end_link();
  // Done after the scan, because put_cell wrote the link text in the plain text colour.
  for (int i = 0; i < v.link_count; ++i) paint_link(v.links[i], LINK_COLOUR);
}

void push_history(uint16_t topic) {
  HelpViewerState& v = ui_help_viewer;
  // history_pos is the next free slot; the modulo keeps it inside the array, so 49 is followed by
  // 0.
  v.history[v.history_pos] = topic;
  v.history_pos = static_cast<uint8_t>((v.history_pos + 1) % HELP_HISTORY_SIZE);
}

Next go_back() {
  HelpViewerState& v = ui_help_viewer;
  if (v.history_pos == 0) return Next::STAY;
  // The page being left is not stored, so there is no way forward again.
  v.topic = v.history[--v.history_pos];
  return Next::NEW_TOPIC;
}

Next follow(uint16_t target) {
  HelpViewerState& v = ui_help_viewer;
  if (target == HELP_GO_BACK) {
    // The back link: the same as Alt-F1, on the next pass.
    push_key(KEY_ALT_F1);
    return Next::STAY;
  }
  push_history(v.topic);
  v.topic = target;
  return Next::NEW_TOPIC;
}

int link_under_pointer() {
  const HelpViewerState& v = ui_help_viewer;
  for (int i = 0; i < v.link_count; ++i) {
    const HelpLink& l = v.links[i];
    if (pointer_in_rect(l.col, l.row, l.length, 1) >= 0) return i;
  }
  return -1;
}

Next on_click() {
  HelpViewerState& v = ui_help_viewer;
  // Cleared here so that one press is handled once; left set, it would end the next wait too.
  ui_mouse.left_down = false;
  if (v.link_count == 0) return Next::STAY;
  const int i = link_under_pointer();
  if (i < 0) return Next::STAY;
  // A click on another link only selects it; a click on the current one follows it. run_page
  // paints the new choice.
  if (i != v.current_link) {
    paint_link(v.links[v.current_link], LINK_COLOUR);
    v.current_link = static_cast<uint8_t>(i);
    return Next::STAY;
  }
  return follow(v.links[i].topic);
}

// Status regions 0 .. 3 act as F1, Alt-F1, Shift-F1 and Esc.
Next on_command(KeyCode key) {
  HelpViewerState& v = ui_help_viewer;
  switch (key) {
    case KEY_ESC: return Next::CLOSE;
    case KEY_ALT_F1: return go_back();
    case KEY_SHIFT_F1:
      push_history(v.topic);
      v.topic = HELP_INDEX;
      return Next::NEW_TOPIC;
    case KEY_F1:
      // Staying here keeps the page from being pushed onto its own history.
      if (v.topic == HELP_ON_HELP) return Next::STAY;
      push_history(v.topic);
      v.topic = HELP_ON_HELP;
      return Next::NEW_TOPIC;
    default: break;
  }
  // The keys below index the links; with none, last would wrap to 255.
  if (v.link_count == 0) return Next::STAY;
  const uint8_t last = static_cast<uint8_t>(v.link_count - 1);
  uint8_t& cur = v.current_link;
  switch (key) {
    case KEY_UP:
    // The old link loses its highlight before cur moves. The ends wrap: with 3 links, Up from 0
    // goes to 2.
    case KEY_LEFT: paint_link(v.links[cur], LINK_COLOUR); cur = cur == 0 ? last : cur - 1; break;
    case KEY_DOWN:
    case KEY_RIGHT: paint_link(v.links[cur], LINK_COLOUR); cur = cur == last ? 0 : cur + 1; break;
    case KEY_HOME:
    case KEY_PGUP: paint_link(v.links[cur], LINK_COLOUR); cur = 0; break;
    case KEY_END:
    case KEY_PGDN: paint_link(v.links[cur], LINK_COLOUR); cur = last; break;
    case KEY_ENTER: paint_link(v.links[cur], LINK_COLOUR); return follow(v.links[cur].topic);
    default: break;
  }
  return Next::STAY;
}

bool input_waiting() {
  return ui_mouse.left_down || ui_windows.close_requested || ui_status.status_clicked >= 0;
}

// One page: until another topic is chosen or the viewer ends.
Next run_page() {
  HelpViewerState& v = ui_help_viewer;
  for (;;) {
    // Painted on every pass, so the handlers need only take the highlight off the old link.
    if (v.link_count) paint_link(v.links[v.current_link], CURRENT_LINK_COLOUR);
    while (!input_waiting() && !key_available() && !wheel_waiting()) ui_keys.idle_hook();
    if (ui_windows.close_requested) return Next::CLOSE;
    Next next = Next::STAY;
    if (ui_status.status_clicked >= 0) {
      // The order must match the entries of HELP_STATUS from left to right.
      static const KeyCode REGION_KEYS[] = {KEY_F1, KEY_ALT_F1, KEY_SHIFT_F1, KEY_ESC};
      const int region = ui_status.status_clicked;
      // Cleared before acting, or the next pass would take the same click again.
      ui_status.status_clicked = -1;
      if (region < 4) next = on_command(REGION_KEYS[region]);
    } else if (ui_mouse.left_down) {
      next = on_click();
    } else if (wheel_waiting()) {
      // The wheel steps through the links as Up and Down do.
      const int w = take_wheel();
      for (int i = 0; i < std::abs(w) && next == Next::STAY; ++i) next = on_command(w < 0 ? KEY_UP : KEY_DOWN);
    } else {
      const KeyCode key = next_key();
      // 0 means next_key has already used the key for a menu, a hot key or a command.
      if (key) next = on_command(key);
    }
    if (next != Next::STAY) return next;
  }
}

}  // namespace

void reset_help_viewer() { reset_record(ui_help_viewer); }

void set_help_directory(const char* system_directory) {
  // A directory that is too long leaves the path empty, and open_help_file then goes straight to
  // the fallbacks, if they are on.
  join_path(ui_help_viewer.path, system_directory, HELP_FILE_NAME);
}

// Runs from the end, because each byte needs its follower already plain. Stored 03 42: 42 is
// plain, and 03 XOR 42 gives 41, the text "AB". Counts 0 and 1 change nothing.
void help_decode(uint8_t* bytes, uint32_t count) {
  for (uint32_t j = count; j-- > 1;) bytes[j - 1] ^= bytes[j];
}

namespace {

// The help file: the viewer's while it runs (the readers above find it in
// the record), closed however the viewer ends.
class HelpFile {
 public:
  // The handle lives in the shared record, so two of these must not exist at once.
  explicit HelpFile(DosHandle h) { ui_help_viewer.file = h; }
  ~HelpFile() { close(); }
  HelpFile(const HelpFile&) = delete;
  HelpFile& operator=(const HelpFile&) = delete;
  bool is_open() const { return ui_help_viewer.file != DOS_NO_HANDLE; }
  void close() {
    if (is_open()) dos_close(ui_help_viewer.file);
    // Makes a second close harmless: the destructor still runs after an early close for a bad
    // index.
    ui_help_viewer.file = DOS_NO_HANDLE;
  }
};

}  // namespace

void install_help_viewer() { set_help_viewer(run_help_viewer); }

void run_help_viewer() {
  HelpViewerState& v = ui_help_viewer;
  if (ui_help.help_open) return;
  IdleHookScope idle(nullptr);  // nothing else runs while help is shown
  // Without both buffers the file is not opened, so read_index and load_topic never write through
  // a null pointer.
  HelpFile file(ui_help.index_buffer && ui_help.text_buffer ? open_help_file() : DOS_NO_HANDLE);
  if (file.is_open() && !read_index()) file.close();
  if (!file.is_open()) {
    // Set while the box is up, so that F1 there does not make next_key call show_help again.
    ui_help.help_open = true;
    message_box("Warning", "Help not found!");
    ui_help.help_open = false;
    return;
  }

  uint8_t status_row[TEXT_COLS * 2];
  {
    AbsoluteCoords abs;
    save_rect(0, ui_status.status_row, TEXT_COLS, 1, status_row);
  }
  WindowScope window(HELP_TEXT_COLS, 18, "Help", WINDOW_HELP, &HELP_STATUS);
  if (window.opened()) {
    // While this is set, next_key hands F1 through as a plain key, which is how on_command gets
    // it.
    ui_help.help_open = true;
    v.history_pos = 0;
    v.topic = ui_help.help_topic;
    Next next = Next::NEW_TOPIC;
    while (next == Next::NEW_TOPIC) {
      load_topic(v.topic);
      render_topic();
      next = run_page();
    }
    ui_help.help_open = false;
  }
  // Closed here and not at the end of the scope, so that the saved status row goes back after the
  // window is gone.
  window.close();
  {
    AbsoluteCoords abs;
    restore_rect(0, ui_status.status_row, TEXT_COLS, 1, status_row);
  }
}

}  // namespace kv
