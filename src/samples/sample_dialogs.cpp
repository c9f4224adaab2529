/*
 * Loads a sample into a slot, or saves one from it, through file browser windows. Opening a window
 * records the slot, stops the music, suspends the player and sets the browser's masks; the
 * callbacks of lists, buttons and the name field then act on the recorded slot, as they are given
 * none. One lasting record holds the controls together with what the user typed and chose, so the
 * next opening finds it again. Filters, directory and delete confirmation sit behind links that
 * can be pointed elsewhere. After a load the slot is sent to the driver again, since its data may
 * have changed.
 */
#include "samples/sample_dialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "module/browser_window.h"
#include "module/module.h"
#include "module/module_settings.h"
#include "platform/program_state.h"
#include "player/player_ops.h"
#include "samples/sample_files.h"
#include "samples/sample_sound_files.h"
#include "ui/ui.h"

namespace kv {

namespace {

constexpr uint16_t T = HELP_DIALOGS;
constexpr uint16_t OWN_DIRECTORY_MAX = 60;

// What sample_links points at until the shell links its own.
struct OwnSampleLinks {
  uint8_t filters[SAMPLE_FORMAT_COUNT] = {1, 1, 1, 1, 1, 1};
  // The extra byte is for the terminator: directory_max counts characters only.
  char directory[OWN_DIRECTORY_MAX + 1] = "";
  uint8_t confirm_delete = 0;
};
OwnSampleLinks own_links;

// Declared ahead because the controls in SampleWindows name these callbacks in their initializers.
void sample_info_line(uint16_t i, char* out, size_t size);
ListAnswer on_load_enter(uint16_t i);
ListAnswer on_save_enter(uint16_t i);
ListAnswer on_save_key(uint16_t i, uint8_t key);
uint8_t load_button();
uint8_t save_button();
uint8_t format_button();
uint8_t settings_button();
void on_name_exit(KeyCode key);

// "Sample Format": the six formats keep their places, WAV follows them.
const RadioItem FORMAT_ITEMS[SAMPLE_SAVE_FORMAT_COUNT] = {
    {SAMPLE_FORMATS[0].choice, 255, SAMPLE_FORMATS[0].help_line, T},
    {SAMPLE_FORMATS[1].choice, 255, SAMPLE_FORMATS[1].help_line, T},
    {SAMPLE_FORMATS[2].choice, 255, SAMPLE_FORMATS[2].help_line, T},
    {SAMPLE_FORMATS[3].choice, 255, SAMPLE_FORMATS[3].help_line, T},
    {SAMPLE_FORMATS[4].choice, 255, SAMPLE_FORMATS[4].help_line, T},
    {SAMPLE_FORMATS[5].choice, 255, SAMPLE_FORMATS[5].help_line, T},
    {WAV_FORMAT_CHOICE, 255, WAV_FORMAT_HELP, T},
};

// SETTINGS: the check items point at a copy of the flags (shown_filters
// below), which the linked filters take over when the window closes.
extern const CheckItem FILTER_ITEMS[SAMPLE_FORMAT_COUNT];
// Writes straight into module_settings, as the sort and mix items do, so a change counts at once
// and not only when the window closes.
const CheckItem SHOW_ITEM[] = {
    {"show", 1, &module_settings.song_info, nullptr, "Enable or disable displaying information about samples", T}};
const RadioItem SORT_ITEMS[] = {{"name", 0, "Sort samples by name", T}, {"size", 2, "Sort samples by size", T}};
const CheckItem MIX_ITEM[] = {
    {"enable", 0, &module_settings.mix_songs, nullptr, "Sort by name or by name and extension", T}};

// LOAD SAMPLE, SAVE SAMPLE, "Sample Format" and SETTINGS: the controls, the
// information of the listed files, and what stays for the next opening.
struct SampleWindows {
  // Runs parallel to browser_files: entry i describes the listed file i, so both are valid only up
  // to browser.file_count.
  SampleFileInfo infos[FILE_ENTRY_COUNT] = {};
  // Used for typed names only; saving over a listed file takes that file's own type.
  uint8_t save_format = SAMPLE_FORMAT_SPL;
  // Eight characters and the terminator, matching max_length of the name field that edits it.
  char typed_name[9] = "sample";
  // Set before a window runs or a path is loaded; load_sample_entry and save_sample_entry read
  // their slot from here.
  uint8_t window_slot = 0;
  // Carries the outcome of a load out of the window, since open_sample_window returns nothing.
  bool sample_loaded = false;
  uint8_t shown_filters[SAMPLE_FORMAT_COUNT] = {};

  ListBox load_files = browser_file_list(on_load_enter, "Select sample to load");
  ListBox save_files = browser_file_list(on_save_enter, "Select file to save sample to", on_save_key);
  // The load and the save dialog share this list and the Cancel button, so their state carries
  // over from one window to the other.
  ListBox directories = browser_directory_list();

  Button load_ok = {.x = 42, .y = 2, .text = "   Load   ", .hot = 3, .action = load_button,
                    .help_line = "Load selected sample from file", .help_topic = T};
  Button load_settings = {.x = 42, .y = 5, .text = " Settings ", .hot = 1, .action = settings_button,
                          .help_line = "Set kind of sorting, info showing, ...", .help_topic = T};
  Button cancel = {.x = 42, .y = 13, .text = "  Cancel  ", .hot = 2,
                   .help_line = "Cancel dialog window without action", .help_topic = T};

  // The field edits typed_name of this very record. A copy of the record would still point at the
  // original's buffer, so the controls have to be used in place.
  InputLine name_field = {.x = 42, .y = 1, .label = "filename:", .hot = 4, .field_x = 42, .field_y = 2,
                          .buffer = typed_name, .max_length = 8, .on_exit = on_name_exit,
                          .help_line = "Enter sample filename", .help_topic = T};
  Button save_format_b = {.x = 42, .y = 4, .text = " Format  ", .hot = 1, .action = format_button,
                          .help_line = "Select format for sample to be saved in", .help_topic = T};
  Button save_ok = {.x = 42, .y = 6, .text = "   Save   ", .hot = 3, .action = save_button,
                    .help_line = "Owerwrite selected file", .help_topic = T};
  Button save_settings = {.x = 42, .y = 8, .text = " Settings ", .hot = 3, .action = settings_button,
                          .help_line = "Set kind of sorting, displaying sample info...", .help_topic = T};

  // Choosing a radio item writes save_format directly; the OK button has nothing left to store.
  RadioGroup format_group = {.x = 1, .y = 1, .width = 29, .title = "format", .selection = &save_format,
                             .items = FORMAT_ITEMS};
  // One row below its place in the six-format window: WAV took that row.
  Button format_ok = {.x = 12, .y = 10, .text = "   OK   ", .hot = 3, .help_line = "Accept setting",
                      .help_topic = T};

  CheckList filters_list = {.x = 1, .y = 1, .width = 12, .title = "filter", .items = FILTER_ITEMS};
  CheckList info_list = {.x = 1, .y = 9, .width = 12, .title = "sample info", .items = SHOW_ITEM};
  RadioGroup sort_group = {.x = 20, .y = 1, .width = 12, .title = "sort by", .selection = &module_settings.sort_by,
                           .items = SORT_ITEMS};
  CheckList mix_list = {.x = 20, .y = 5, .width = 12, .title = "mix samples", .items = MIX_ITEM};
  Button settings_ok = {.x = 26, .y = 9, .text = "   OK   ", .hot = 3, .help_line = "Accept these settings",
                        .help_topic = T};
};
SampleWindows sample_windows;
const ProgramStateRecord sample_windows_record{"sample windows", StateLayer::FEATURES, reset_sample_dialogs};


// Defined only here because it needs the address of sample_windows, while that record's filter
// list needs this array. The extern declaration further up breaks the circle.
const CheckItem FILTER_ITEMS[SAMPLE_FORMAT_COUNT] = {
    {"*.spl", 2, &sample_windows.shown_filters[0], nullptr, "Toggle showing amiga module samples (.spl)", T},
    {"*.sam", 3, &sample_windows.shown_filters[1], nullptr, "Toggle showing signed raw samples (.sam)", T},
    {"*.smp", 3, &sample_windows.shown_filters[2], nullptr, "Toggle showing unsigned raw samples (.smp)", T},
    {"*.voc", 2, &sample_windows.shown_filters[3], nullptr, "Toggle showing creative voice files (.voc)", T},
    {"*.iff", 2, &sample_windows.shown_filters[4], nullptr, "Toggle showing amiga sound iff format files (.iff)", T},
    {"*.mac", 4, &sample_windows.shown_filters[5], nullptr, "Toggle showing mac format files (.mac)", T},
};

constexpr DialogItem LOAD_ITEMS[] = {&sample_windows.load_files, &sample_windows.directories, &sample_windows.load_ok,
                                     &sample_windows.load_settings, &sample_windows.cancel};
const Dialog LOAD_DIALOG{LOAD_ITEMS};
constexpr DialogItem SAVE_ITEMS[] = {&sample_windows.save_files, &sample_windows.directories,
                                     &sample_windows.name_field, &sample_windows.save_format_b,
                                     &sample_windows.save_ok,    &sample_windows.save_settings,
                                     &sample_windows.cancel};
const Dialog SAVE_DIALOG{SAVE_ITEMS};
constexpr DialogItem FORMAT_DIALOG_ITEMS[] = {&sample_windows.format_group, &sample_windows.format_ok};
const Dialog FORMAT_DIALOG{FORMAT_DIALOG_ITEMS};
constexpr DialogItem SETTINGS_ITEMS[] = {&sample_windows.filters_list, &sample_windows.info_list,
                                         &sample_windows.sort_group, &sample_windows.mix_list,
                                         &sample_windows.settings_ok};
const Dialog SETTINGS_DIALOG{SETTINGS_ITEMS};

void sample_info_line(uint16_t i, char* out, size_t size) {
  format_sample_info_line(sample_windows.infos[i], out, size);
}

// A failed load keeps the window open, so the user can pick another file after the message.
ListAnswer on_load_enter(uint16_t i) { return load_sample_entry(i) ? ListAnswer::ACCEPT : ListAnswer::STAY; }
ListAnswer on_save_enter(uint16_t i) { return save_sample_entry(i) ? ListAnswer::ACCEPT : ListAnswer::STAY; }
// The window opens on the file list; a name typed there goes to the field.
ListAnswer on_save_key(uint16_t, uint8_t key) { return type_into_name_field(sample_windows.name_field, key); }

// Copies the filter flags into the browser's masks, so it has to run again whenever the filters
// change, as settings_button does. It also sets the function that reads the details of the listed
// files.
void select_sample_masks() {
  static_assert(SAMPLE_FORMAT_COUNT + SOUND_FILE_FORMAT_COUNT <= BROWSER_MAX_MASKS);
  browser.mask_count = SAMPLE_FORMAT_COUNT + SOUND_FILE_FORMAT_COUNT;
  for (int i = 0; i < SAMPLE_FORMAT_COUNT; ++i)
    browser.masks[i] = {SAMPLE_FORMATS[i].mask, sample_links.filters[i]};
  // The sound files have no filter flag of their own: always listed.
  for (int i = 0; i < SOUND_FILE_FORMAT_COUNT; ++i)
    browser.masks[SAMPLE_FORMAT_COUNT + i] = {SOUND_FILE_FORMATS[i].mask, 1};
  browser.read_infos = read_sample_infos;
}

// Does what Enter on the list does, for the entry selected there; CTRL_BACK returns to the dialog
// when the load fails.
uint8_t load_button() {
  return load_sample_entry(sample_windows.load_files.selected) ? CTRL_ACCEPT : CTRL_BACK;
}
// The button goes by the typed name, while Enter on the list saves over the listed file.
uint8_t save_button() { return save_sample_entry(TYPED_ENTRY) ? CTRL_ACCEPT : CTRL_BACK; }
uint8_t format_button() {
  sample_format_window();
  return CTRL_BACK;
}

// The order matters: the window changes the filters, the masks take them over, and only then is
// the file list read again with them.
uint8_t settings_button() {
  sample_settings_window();
  select_sample_masks();
  reread_browser_files();
  return CTRL_BACK;
}

void on_name_exit(KeyCode key) {
  // Enter in the field accepts the dialog: the window closes either way.
  if (key == KEY_ENTER) (void)save_sample_entry(TYPED_ENTRY);
}

void write_directory_back() {
  // The limit leaves out the terminator: with a directory_max of 60 a path of 60 characters is
  // kept and one of 61 leaves the old directory in place.
  const size_t n = std::strlen(browser.path);
  // A cut path would name another directory: a path that does not fit is not kept.
  if (!sample_links.directory || n > sample_links.directory_max) return;
  std::memcpy(sample_links.directory, browser.path, n + 1);
}

void open_sample_window(bool saving, const char* title, uint8_t slot) {
  sample_windows.window_slot = slot;
  set_browser_path(sample_links.directory ? sample_links.directory : "");
  stop_playing();
  // Lives until this function returns, so the player stays suspended while the window is open and
  // runs again before the caller goes on.
  const PlayerSuspendScope suspended;
  select_sample_masks();
  ListBox* files = saving ? &sample_windows.save_files : &sample_windows.load_files;
  const BrowserWindow window = {title, files, saving ? &SAVE_DIALOG : &LOAD_DIALOG, sample_info_line};
  run_browser_window(window);
}

}  // namespace

SampleLinks sample_links = {own_links.filters, own_links.directory, OWN_DIRECTORY_MAX, &own_links.confirm_delete};
// The links and the storage they start on are one record.
const ProgramStateRecord sample_links_record{"sample links", StateLayer::FEATURES, reset_sample_links};

// The storage is reset as well as the links, so neither a redirected pointer nor a changed default
// survives.
void reset_sample_links() {
  reset_record(own_links);
  sample_links = {own_links.filters, own_links.directory, OWN_DIRECTORY_MAX, &own_links.confirm_delete};
}

// These are references and not copies: code outside reads and writes the same storage the windows
// use.
SampleFileInfo (&sample_infos)[FILE_ENTRY_COUNT] = sample_windows.infos;
uint8_t& sample_save_format = sample_windows.save_format;
char (&typed_sample_name)[9] = sample_windows.typed_name;

void reset_sample_dialogs() { reset_record(sample_windows); }

void format_sample_info_line(const SampleFileInfo& s, char* out, size_t size) {
  char rate[8] = "?????";
  // The cap keeps the number to six digits, which fits the 8-byte buffer with its terminator. Rate
  // 8363 is padded to five places; rate 0 means unknown and leaves the question marks.
  if (s.rate) std::snprintf(rate, sizeof rate, "%-5u", static_cast<unsigned>(std::min<uint32_t>(s.rate, 999999)));
  std::snprintf(out, size, "sample name:%-22s speed rate:%-5sHz", s.name, rate);
}

// Fills the details for the files now listed. Each entry is first set to unknown, so a file that
// cannot be opened shows question marks and not the details of the file that had this place
// before.
void read_sample_infos() {
  char path[DOS_PATH_MAX];
  for (int i = 0; i < browser.file_count; ++i) {
    SampleFileInfo& info = sample_windows.infos[i];
    std::strcpy(info.name, "???");
    info.rate = 0;
    DosHandle h = DOS_NO_HANDLE;
    if (!browser_file_path(browser_files[i].host_name, path, sizeof path) || !open_existing_file(path, &h))
      continue;
    // Owns the handle for this pass of the loop, so the files are not all held open at once.
    const DosFile file(h);
    const uint8_t type = browser_files[i].type;
    if (is_sound_file_format(type)) {
      probe_sound_file(h, browser_files[i].host_name, info.name, &info.rate);
    } else {
      // probe_sample_file writes a 16-bit rate and info.rate is wider, so the value goes through a
      // local.
      uint16_t rate = 0;
      probe_sample_file(h, type, info.name, &rate);
      info.rate = rate;
    }
  }
}

// Loads the listed file into window_slot and shows its own messages. Returns true only when the
// slot has taken the new sample; callers use that to decide whether the window may close.
bool load_sample_entry(uint16_t index) {
  // Also covers an empty list, where the selected index 0 is already out of range.
  if (index >= browser.file_count) return false;
  const FileEntry& f = browser_files[index];
  DosHandle h = DOS_NO_HANDLE;
  // The slot is emptied only once there is a file to fill it from.
  if (!open_file_entry(index, &h)) return false;
  DosFile file(h);
  const SampleRead read = read_sample_file(h, f.type, sample_windows.window_slot, f.host_name);
  // A null title means there is nothing to report about the read.
  if (const char* title = sample_read_title(read)) {
    char text[96];
    sample_read_text(read, text, sizeof text);
    message_box(title, text);
  }
  file.close();
  // Cleared so that a disk error during this load is not still pending for whatever runs next.
  ui_windows.hard_error = false;
  // The slot kept its sample: say why nothing changed.
  if (read.result == SampleLoad::NO_SOUND) show_name_message("Error", "File %s holds no sound !", f.host_name);
  if (read.result != SampleLoad::LOADED) return false;
  sample_windows.sample_loaded = true;
  return true;
}

bool save_sample_entry(uint16_t index) {
  uint8_t format;
  if (index == TYPED_ENTRY) {
    // The remainder keeps the index within the formats whatever value save_format holds.
    format = sample_windows.save_format % SAMPLE_SAVE_FORMAT_COUNT;
    // Fills the browser entry at TYPED_ENTRY with name, extension and format, so the rest of the
    // function treats typed and listed files alike.
    set_typed_entry(sample_windows.typed_name, sample_format_extension(format), format);
  } else if (index < browser.file_count) {
    // Saving over a listed file keeps its format; the choice in the format window does not apply.
    format = browser_files[index].type;
  } else {
    return false;
  }
  const char* name = browser_files[index].host_name;
  char path[DOS_PATH_MAX];
  const bool nothing_typed = index == TYPED_ENTRY && sample_windows.typed_name[0] == 0;
  // Fills path for the save below. A refusal ends here, before anything is written.
  if (!save_target_ok(index, nothing_typed, path, sizeof path)) return false;
  const bool saved = save_sample_file(path, format, sample_windows.window_slot) == FileResult::OK;
  ui_windows.hard_error = false;
  if (!saved) {
    show_name_message("Error", "Can't creat file %s !", name);
    return false;
  }
  return true;
}

// Loads without a window by presenting the path as a one-file browser list. The checks come before
// stop_playing, so a path refused for its format, slot or length leaves the music running.
bool load_sample_path(const char* path, uint8_t slot) {
  const char* slash = std::strrchr(path, '/');
  // Splits after the last slash, which stays with the directory: "a/b.voc" gives "a/" and "b.voc".
  // Without a slash the whole path is the name and the directory is empty.
  const char* name = slash ? slash + 1 : path;
  const int format = sample_format_of_name(name);
  if (format < 0 || slot >= SAMPLE_SLOT_COUNT || std::strlen(name) >= DOS_NAME_MAX) return false;
  char directory[DOS_PATH_MAX] = "";
  const size_t n = static_cast<size_t>(name - path);
  // An equal length is refused too, as the terminator needs the last byte.
  if (n >= sizeof directory) return false;
  std::memcpy(directory, path, n);
  directory[n] = 0;
  stop_playing();
  bool loaded;
  {
    const PlayerSuspendScope suspended;
    // The browser's one entry: the load of the window, with its messages.
    set_browser_path(directory);
    browser.file_count = 1;
    FileEntry& f = browser_files[0];
    // Clears what an earlier listing left in this entry before the name and type go in.
    f = FileEntry{};
    std::memcpy(f.host_name, name, std::strlen(name) + 1);
    short_name(f.host_name, false, 0, f.name);
    f.type = static_cast<uint8_t>(format);
    sample_windows.window_slot = slot;
    sample_windows.sample_loaded = false;
    loaded = load_sample_entry(0);
    // The made-up entry is no real listing, so the list is left empty and no index into it is
    // accepted.
    browser.file_count = 0;
  }
  // Sent once the suspension has ended, whether or not the load worked, so the driver's entry
  // matches what the slot holds now.
  player_set_sample(slot);
  return loaded;
}

bool load_sample_window(const char* title, uint8_t slot) {
  // Only a successful load sets this flag, so without the reset a cancelled window would report
  // the load of an earlier one.
  sample_windows.sample_loaded = false;
  open_sample_window(false, title, slot);
  player_set_sample(slot);
  // The directory is kept after a cancel as well, so the next opening starts where the user last
  // looked.
  write_directory_back();
  return sample_windows.sample_loaded;
}

// No player_set_sample here, unlike after a load: the driver keeps the entry it already has for
// the slot.
void save_sample_window(const char* title, uint8_t slot) {
  open_sample_window(true, title, slot);
  write_directory_back();
}

// The filter items edit a copy at a fixed address, because the linked flags may lie elsewhere by
// the time the window opens. The copy goes back after the window is closed, whichever way the
// dialog ended.
void sample_settings_window() {
  std::memcpy(sample_windows.shown_filters, sample_links.filters, sizeof sample_windows.shown_filters);
  // One row more than the module SETTINGS: the sample info box sits below six filters.
  {
    WindowScope window(36, 11, "SETTINGS");
    draw_dialog(SETTINGS_DIALOG);
    run_dialog(SETTINGS_DIALOG, 0);
  }
  std::memcpy(sample_links.filters, sample_windows.shown_filters, sizeof sample_windows.shown_filters);
}

void sample_format_window() {
  WindowScope window(31, 12, "Sample Format");
  draw_dialog(FORMAT_DIALOG);
  run_dialog(FORMAT_DIALOG, 0);
}

}  // namespace kv
