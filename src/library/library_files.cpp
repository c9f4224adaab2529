/*
 * Keeps sample libraries as numbered files in one folder: each library has a header file with its
 * name and the list of its samples, and each listed sample has a file of its own. A sample's place
 * in the list is also its file number, so taking a sample or library out means renumbering the
 * later files. The functions that return a LibraryResult read the header afresh from disk, change
 * files, write the header back and then bring the shared `libraries` table into line. The bool
 * functions at the end wrap them with confirmation questions and message boxes.
 */
#include "library/library_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "module/module.h"
#include "platform/dos.h"
#include "platform/program_dir.h"
#include "platform/program_state.h"
#include "ui/window.h"

namespace kv {

LibraryState libraries{};
const ProgramStateRecord libraries_record{"libraries", StateLayer::FEATURES, reset_library_state};

namespace {

// The settings the links point at until the shell links its own; reset
// with the links.
struct OwnLibrarySettings {
  char directory[80] = "";
  uint8_t confirm_library = 1;
  uint8_t confirm_sample = 1;
};
OwnLibrarySettings own_settings;

}  // namespace

// The links start out on own_settings, so the pointers can be followed before anything else has
// been linked.
LibraryLinks library_links{own_settings.directory, &own_settings.confirm_library, &own_settings.confirm_sample,
                           nullptr};
const ProgramStateRecord library_links_record{"library links", StateLayer::FEATURES, reset_library_links};

namespace {

// The length field has 16 bits and counts two-byte words, so the data after the header takes at
// most 2 * 65535 = 131070 bytes.
constexpr uint32_t MAX_SAMPLE_FILE_BYTES = LIBRARY_SAMPLE_HEADER_BYTES + 2u * 65535u;

struct Message {
  const char* title;
  const char* text;
};
// Indexed by the numeric value of LibraryResult, so the rows must stand in the order of the enum.
// The assert below notices a missing or extra row, but not two swapped ones. The first row has no
// text, since show() looks nothing up for OK.
const Message MESSAGES[] = {
    {nullptr, nullptr},
    {"Error", "Can't read sample from library."},
    {"Error", "Sample seems to be corrupted. Can't load!"},
    {"Warning", "There's not enough memory to load this sample."},
    {"Error", "Can't read library header."},
    {"Error", "Can't write this sample to disk."},
    {"Warning", "Sorry. You can have only 100 samples in one library"},
    {"Warning", "Sorry, you can have only 100 libraries."},
    {"Error", "Can't creat new library"},
    {"Warning", "You can't move sample to the same library where is now."},
    {"Error", "I can't move this sample."},
    {"Error", "Can't delete this sample."},
    {"Error", "Can't delete this library!"},
    {"Error", "Can't read this sample."},
    {"Warning", "This sample seems to be corrupted."},
    {"Error", "Can't write library header."},
};
// Relies on CANT_WRITE_HEADER being the last value of the enum; a result added after it would not
// be counted and would get the fallback texts.
constexpr size_t RESULT_COUNT = static_cast<size_t>(LibraryResult::CANT_WRITE_HEADER) + 1;
static_assert(sizeof MESSAGES / sizeof MESSAGES[0] == RESULT_COUNT);

// Low byte first, whatever the machine's own order: the bytes 34 12 (hex) give 0x1234.
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put_le16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// A fixed-width name field: the text up to its first NUL, the rest zero.
void copy_name(char* out, const void* field, size_t width) {
  // strnlen stops at the width, so a field filled to its last byte needs no NUL. `out` must have
  // room for width + 1 bytes, because the memset writes at least the terminator.
  const char* f = static_cast<const char*>(field);
  const size_t n = strnlen(f, width);
  std::memcpy(out, f, n);
  std::memset(out + n, 0, width + 1 - n);
}
// The reverse of copy_name: a name as long as the field is stored without a terminator, a longer
// one is cut, and a null name leaves the field all zeros.
void put_name(uint8_t* field, const char* name, size_t width) {
  std::memset(field, 0, width);
  if (name) std::memcpy(field, name, strnlen(name, width));
}

// The libraries' folder; "" is the current directory.
const char* library_folder() {
  // A null directory link counts as an empty one, and only an empty one gives way to when_empty.
  const char* d = library_links.directory ? library_links.directory : "";
  return !d[0] && library_links.when_empty ? library_links.when_empty : d;
}

// Adds a slash only where one is needed: "lib" and "lib/" both give "lib/kvllib.00", while an
// empty folder gives plain "kvllib.00". A path that does not fit in `out` returns false, so a cut
// name is not used to reach some other file.
bool format_path(char* out, size_t size, const char* file) {
  const char* d = library_folder();
  const size_t n = strnlen(d, DOS_PATH_MAX);
  const char* sep = n > 0 && d[n - 1] != '/' ? "/" : "";
  const int w = std::snprintf(out, size, "%.*s%s%s", static_cast<int>(n), d, sep, file);
  return w > 0 && static_cast<size_t>(w) < size;
}

// A directory of that name does not count as the file.
bool exists(const char* path) {
  uint8_t a = 0;
  return dos_get_attributes(path, &a) && !(a & DOS_ATTR_DIRECTORY);
}

// Called where a failed disk step has been turned into a result code or is meant to be passed
// over, so that the flag does not outlast it.
void clear_hard_error() { ui_windows.hard_error = false; }

// At most `max` bytes of the start of a file; false when it cannot be opened.
bool read_file(const char* path, std::vector<uint8_t>& out, uint32_t max) {
  const DosFile file(dos_open_read_only(path));
  if (!file.is_open()) return false;
  const DosHandle h = file.get();
  const int64_t length = dos_file_length(h);
  // A negative length, as from a failed query, clamps to 0 and gives an empty buffer. The function
  // still returns true then, so callers have to check the size before they look at the bytes.
  out.assign(static_cast<size_t>(std::clamp<int64_t>(length, 0, max)), 0);
  size_t got = 0;
  while (got < out.size()) {
    // dos_read takes a 16-bit count, so larger files come in pieces: 100000 bytes are read as
    // 65535 and then 34465.
    const uint32_t want = static_cast<uint32_t>(std::min<size_t>(out.size() - got, 65535));
    const int32_t n = dos_read(h, out.data() + got, static_cast<uint16_t>(want));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // After an error or an early end of file only the bytes really read remain, which is how callers
  // notice a short file.
  out.resize(got);
  return true;
}

bool write_file(const char* path, const uint8_t* data, size_t bytes) {
  SafeSave save;
  if (!safe_save_begin(save, path)) return false;
  // A failed write still goes through safe_save_end, which is told the outcome and gives the final
  // result.
  const bool ok = safe_save_write(save, data, static_cast<uint32_t>(bytes));
  return safe_save_end(save, ok);
}

bool write_header(uint8_t library, const LibraryHeader& h) {
  // Starting from zeros gives the same bytes for unused parts of the header each time.
  uint8_t image[LIBRARY_HEADER_MAX_BYTES] = {};
  std::memcpy(image, LIBRARY_SIGNATURE, LIBRARY_SIGNATURE_BYTES);
  put_name(image + LIBRARY_SIGNATURE_BYTES, h.name, LIBRARY_NAME_CHARS);
  const uint8_t count = std::min<uint8_t>(h.count, MAX_LIBRARY_SAMPLES);
  image[LIBRARY_COUNT_OFFSET] = count;
  for (int k = 0; k < count; ++k)
    put_name(image + LIBRARY_NAMES_OFFSET + LIBRARY_SAMPLE_NAME_BYTES * k, h.names[k], LIBRARY_SAMPLE_NAME_BYTES);
  char path[DOS_PATH_MAX];
  if (!library_header_path(library, path, sizeof path)) return false;
  // The file ends after the last listed name, so its size depends on the count.
  // read_library_header works out the number of names held from that size, so the two must keep
  // agreeing.
  return write_file(path, image, LIBRARY_NAMES_OFFSET + LIBRARY_SAMPLE_NAME_BYTES * count);
}

// Removes one entry of a header's list, the later ones moving up.
void drop_name(LibraryHeader& h, uint8_t k) {
  if (k >= h.count) return;
  // With four names and k = 1, names 2 and 3 move to 1 and 2, the count becomes 3 and the old last
  // entry is cleared.
  for (int i = k; i + 1 < h.count; ++i) std::memcpy(h.names[i], h.names[i + 1], sizeof h.names[i]);
  --h.count;
  std::memset(h.names[h.count], 0, sizeof h.names[h.count]);
}

// Gap closing: a number that is free in the numbering may still hold a
// stray file, which must not stop the renumbering.
void move_file(const char* from, const char* to) {
  // Tested before the delete, so that a missing source does not cost the file already at the
  // target.
  if (!exists(from)) return;
  dos_delete(to);
  if (!dos_rename(from, to)) clear_hard_error();
}

void move_sample_file(uint8_t from_lib, uint8_t from_sample, uint8_t to_lib, uint8_t to_sample) {
  char from[DOS_PATH_MAX], to[DOS_PATH_MAX];
  if (library_sample_path(from_lib, from_sample, from, sizeof from) &&
      library_sample_path(to_lib, to_sample, to, sizeof to))
    move_file(from, to);
}

// Sample files i + 1 .. count - 1 take the numbers i .. count - 2.
void close_sample_gap(uint8_t library, uint8_t i, uint8_t count) {
  // The order must be upwards, because each move deletes its target: that number has just been
  // vacated by the move before. `count` is the number of samples before the removal, so callers
  // run this before drop_name. With i = 2 and count = 5, file 3 becomes 2 and file 4 becomes 3.
  for (int k = i; k + 1 < count; ++k)
    move_sample_file(library, static_cast<uint8_t>(k + 1), library, static_cast<uint8_t>(k));
}

// A deleted file that was not there is deleted all the same.
bool delete_file(const char* path) {
  if (dos_delete(path)) return true;
  // The error code is read first, before exists() makes another DOS call. A hard error is not
  // accepted as proof that the file is gone.
  const bool gone = dos_last_error() == DOS_ERR_FILE_NOT_FOUND && !ui_windows.hard_error && !exists(path);
  clear_hard_error();
  return gone;
}

// The table of the selected library follows a change of `library`.
void library_changed(uint8_t library) {
  // Other libraries have no table in memory to refresh. The selection is then pulled back into the
  // list: if sample 4 of five was selected and one is removed, the count is 4 and the selection
  // becomes 3.
  if (library == libraries.selected_library && library < libraries.library_count) read_library_samples(library);
  if (libraries.sample_count == 0)
    libraries.selected_sample = 0;
  else if (libraries.selected_sample >= libraries.sample_count)
    libraries.selected_sample = static_cast<uint8_t>(libraries.sample_count - 1);
}

// Numbers changed: what the scratch slot holds is no longer known by them.
void forget_scratch() { libraries.scratch_library = libraries.scratch_sample = NO_LIBRARY_SAMPLE; }

// Fills the fixed header in front of the sample data: name at 7, length in words at 29, volume at
// 31, finetune at 32, loop start at 33 and loop length at 35. The loader and both info functions
// use the same offsets, so a change here must be made there too.
void build_sample_file(uint8_t* head, const SampleSlot& x) {
  std::memcpy(head, LIBRARY_SAMPLE_SIGNATURE, LIBRARY_SIGNATURE_BYTES);
  put_name(head + 7, x.name, LIBRARY_SAMPLE_NAME_BYTES);
  put_le16(head + 29, x.length);
  head[31] = x.volume;
  head[32] = static_cast<uint8_t>(x.finetune);
  put_le16(head + 33, x.loop_start);
  put_le16(head + 35, x.loop_length);
}

bool write_sample_file(const char* path, uint8_t slot) {
  const SampleSlot& x = the_module.samples[slot];
  uint8_t head[LIBRARY_SAMPLE_HEADER_BYTES];
  build_sample_file(head, x);
  SafeSave save;
  if (!safe_save_begin(save, path)) return false;
  bool ok = safe_save_write(save, head, sizeof head);
  // An empty sample is stored as a header alone. One with a length but no allocated data fails the
  // save, since its header would promise data that is not there.
  if (ok && x.length > 0) ok = x.allocated && write_sample_data(save.handle, slot) == FileResult::OK;
  return safe_save_end(save, ok);
}

uint8_t clamp_volume(unsigned v) { return static_cast<uint8_t>(std::min<unsigned>(v, MAX_SAMPLE_VOLUME)); }
// The byte is taken as signed before clamping: 0xF8 stays -8, 0xF0 is -16 and becomes -8, and 0x0F
// is 15 and becomes 7.
int8_t clamp_tune(uint8_t byte) { return static_cast<int8_t>(std::clamp<int>(static_cast<int8_t>(byte), -8, 7)); }
void clamp_loop(uint16_t length, uint16_t& start, uint16_t& loop) {
  // The start is limited first because the room for the loop is counted from it. With length 100,
  // a start of 80 and a loop of 50 become 80 and 20, and a start of 120 becomes 100 with a loop of
  // 0. The subtraction therefore cannot wrap below zero.
  start = std::min(start, length);
  loop = std::min<uint16_t>(loop, static_cast<uint16_t>(length - start));
}

bool show(LibraryResult r) {
  if (r != LibraryResult::OK) message_box(library_result_title(r), library_result_text(r));
  return r == LibraryResult::OK;
}

// The default folder is made by the first library that needs it.
void make_default_folder() {
  const char* d = library_folder();
  const char* own = library_links.made_when_needed;
  // Both texts must be non-empty here, also because the lambda below looks at the last character.
  if (!d || !d[0] || !own || !own[0]) return;
  auto folder = [](const char* text) {
    std::string f = text;
    if (f.back() != '/') f += '/';
    return f;
  };
  // Only the default folder is created; another folder set by the user is left alone even when it
  // is missing. Ending both texts with a slash makes "lib" and "lib/" compare equal.
  if (folder(d) != folder(own)) return;
  uint8_t a = 0;
  if (dos_get_attributes(d, &a) && (a & DOS_ATTR_DIRECTORY)) return;
  // The attribute query may just have failed because the folder does not exist yet. The outcome of
  // making it is ignored, as the header write that follows fails by itself if there is still no
  // folder.
  clear_hard_error();
  (void)dos_make_user_directory(d);
}

bool confirmed(const uint8_t* flag, const char* question) {
  // A null or zero flag means no question is asked and the action goes ahead.
  return !(flag && *flag) || confirm_yes_no("Confirmation", question);
}

}  // namespace

void reset_library_state() {
  libraries = LibraryState{};
  // Zero is a valid library and sample number, so the scratch marks are set to NO_LIBRARY_SAMPLE
  // explicitly.
  forget_scratch();
}

void reset_library_links() {
  reset_record(own_settings);
  // Links set by the shell are dropped here and have to be made again after a reset.
  library_links = {own_settings.directory, &own_settings.confirm_library, &own_settings.confirm_sample, nullptr};
}

const char* library_result_title(LibraryResult r) {
  const size_t i = static_cast<size_t>(r);
  return i < RESULT_COUNT ? MESSAGES[i].title : "Error";
}
const char* library_result_text(LibraryResult r) {
  const size_t i = static_cast<size_t>(r);
  return i < RESULT_COUNT ? MESSAGES[i].text : "";
}

bool library_header_path(uint8_t library, char* out, size_t size) {
  if (library >= MAX_LIBRARIES) return false;
  char file[16];
  // Library 7 gives "kvllib.07".
  std::snprintf(file, sizeof file, "kvllib.%02d", library);
  return format_path(out, size, file);
}

bool library_sample_path(uint8_t library, uint8_t sample, char* out, size_t size) {
  if (library >= MAX_LIBRARIES || sample >= MAX_LIBRARY_SAMPLES) return false;
  char file[24];
  // The sample number comes first and the library is the extension: sample 3 of library 12 is
  // "kvlspl03.12".
  std::snprintf(file, sizeof file, "kvlspl%02d.%02d", sample, library);
  return format_path(out, size, file);
}

LibraryResult read_library_header(uint8_t library, LibraryHeader& out) {
  // Cleared first, so that a failed read leaves an empty header with a count of 0.
  out = LibraryHeader{};
  char path[DOS_PATH_MAX];
  std::vector<uint8_t> b;
  if (!library_header_path(library, path, sizeof path) || !read_file(path, b, LIBRARY_HEADER_MAX_BYTES) ||
      b.size() < LIBRARY_SIGNATURE_BYTES || std::memcmp(b.data(), LIBRARY_SIGNATURE, LIBRARY_SIGNATURE_BYTES) != 0)
    return LibraryResult::CANT_READ_HEADER;
  // Only the names the file really holds count.
  const size_t held = b.size() > LIBRARY_NAMES_OFFSET ? (b.size() - LIBRARY_NAMES_OFFSET) / LIBRARY_SAMPLE_NAME_BYTES : 0;
  const size_t stated = b.size() > LIBRARY_COUNT_OFFSET ? b[LIBRARY_COUNT_OFFSET] : 0;
  // Must come after `held` and `stated`, which depend on the real size; from here on the fixed
  // offsets can be read even in a short file.
  b.resize(LIBRARY_HEADER_MAX_BYTES, 0);  // a short name field reads as its bytes and zeros
  copy_name(out.name, b.data() + LIBRARY_SIGNATURE_BYTES, LIBRARY_NAME_CHARS);
  // The smallest of the three wins: a header stating 10 samples but holding three and a half name
  // fields gives 3, since the division drops the partial one.
  out.count = static_cast<uint8_t>(std::min<size_t>({stated, held, size_t{MAX_LIBRARY_SAMPLES}}));
  for (int k = 0; k < out.count; ++k)
    copy_name(out.names[k], b.data() + LIBRARY_NAMES_OFFSET + LIBRARY_SAMPLE_NAME_BYTES * k, LIBRARY_SAMPLE_NAME_BYTES);
  return LibraryResult::OK;
}

void scan_libraries() {
  libraries.library_count = 0;
  for (int l = 0; l < MAX_LIBRARIES; ++l) {
    LibraryHeader h;
    // Libraries are numbered from 0 without gaps, so the first header that cannot be read ends the
    // list. Reaching that point is the usual way out, hence the flag is cleared after the loop.
    if (read_library_header(static_cast<uint8_t>(l), h) != LibraryResult::OK || ui_windows.hard_error) break;
    copy_name(libraries.library_names[l], h.name, LIBRARY_NAME_CHARS);
    libraries.library_count = static_cast<uint8_t>(l + 1);
  }
  clear_hard_error();
}

uint8_t read_library_samples(uint8_t library) {
  // Set to 0 before reading, so a failure shows an empty list rather than the names of another
  // library. The table has no note of which library it holds; callers keep it matched to
  // selected_library.
  libraries.sample_count = 0;
  LibraryHeader h;
  if (read_library_header(library, h) != LibraryResult::OK) return 0;
  for (int k = 0; k < h.count; ++k) std::memcpy(libraries.sample_names[k], h.names[k], sizeof h.names[k]);
  libraries.sample_count = h.count;
  return h.count;
}

LibraryResult load_library_sample(uint8_t library, uint8_t sample, uint8_t slot) {
  if (slot >= SAMPLE_SLOT_COUNT) return LibraryResult::CANT_READ_SAMPLE;
  // Happens before the file is even looked up, so the slot's former sample is gone also when the
  // load fails.
  release_sample(slot);
  char path[DOS_PATH_MAX];
  if (!library_sample_path(library, sample, path, sizeof path)) return LibraryResult::CANT_READ_SAMPLE;
  DosFile file(dos_open_read_only(path));
  if (!file.is_open()) {
    clear_hard_error();
    return LibraryResult::CANT_READ_SAMPLE;
  }
  const DosHandle h = file.get();
  uint8_t head[LIBRARY_SAMPLE_HEADER_BYTES] = {};
  const int32_t got = dos_read(h, head, sizeof head);
  // Decoded before the size check below; the zeroed buffer gives a defined value after a short
  // read, and the check then rejects the file.
  const uint16_t length = le16(head + 29);
  // The data must all be there: a cut file is not taken for a shorter sample.
  if (got != static_cast<int32_t>(sizeof head) ||
      std::memcmp(head, LIBRARY_SAMPLE_SIGNATURE, LIBRARY_SIGNATURE_BYTES) != 0 ||
      dos_file_length(h) < static_cast<int64_t>(sizeof head) + 2 * int64_t{length}) {
    return LibraryResult::SAMPLE_CORRUPTED;
  }
  // An empty sample needs no memory, so allocation and the data read are both skipped for length
  // 0.
  if (length > 0 && allocate_sample_data(slot, length) != MemoryResult::OK) return LibraryResult::NO_MEMORY;
  SampleSlot& x = the_module.samples[slot];
  copy_name(x.name, head + 7, LIBRARY_SAMPLE_NAME_BYTES);
  x.length = length;
  x.volume = clamp_volume(head[31]);
  x.finetune = clamp_tune(head[32]);
  x.loop_start = le16(head + 33);
  x.loop_length = le16(head + 35);
  clamp_loop(x.length, x.loop_start, x.loop_length);
  // read_sample_data gets only the handle and the slot, so the slot's fields are filled in
  // beforehand. The handle stands just behind the header, where the data begins.
  const bool failed = length > 0 && read_sample_data(h, slot) != FileResult::OK;
  file.close();
  if (failed) {
    release_sample(slot);
    clear_hard_error();
    return LibraryResult::SAMPLE_CORRUPTED;
  }
  return LibraryResult::OK;
}

LibraryResult store_library_sample(uint8_t library, uint8_t slot) {
  LibraryHeader h;
  if (read_library_header(library, h) != LibraryResult::OK) return LibraryResult::CANT_READ_HEADER;
  if (h.count >= MAX_LIBRARY_SAMPLES) return LibraryResult::FULL;
  char path[DOS_PATH_MAX];
  // The new sample takes the number after the last listed one, h.count. Its file is written before
  // the header, so a failure here leaves the list as it was.
  if (slot >= SAMPLE_SLOT_COUNT || !library_sample_path(library, h.count, path, sizeof path) ||
      !write_sample_file(path, slot)) {
    clear_hard_error();
    return LibraryResult::CANT_WRITE_SAMPLE;
  }
  copy_name(h.names[h.count], the_module.samples[slot].name, LIBRARY_SAMPLE_NAME_BYTES);
  ++h.count;
  if (!write_header(library, h)) {
    dos_delete(path);  // not listed, so not kept
    clear_hard_error();
    return LibraryResult::CANT_WRITE_SAMPLE;
  }
  library_changed(library);
  return LibraryResult::OK;
}

LibraryResult read_library_sample_info(uint8_t library, uint8_t sample, LibrarySampleInfo& out) {
  out = LibrarySampleInfo{};
  char path[DOS_PATH_MAX];
  std::vector<uint8_t> b;
  if (!library_sample_path(library, sample, path, sizeof path) || !read_file(path, b, LIBRARY_SAMPLE_HEADER_BYTES)) {
    clear_hard_error();
    return LibraryResult::CANT_EDIT_SAMPLE;
  }
  if (b.size() < LIBRARY_SAMPLE_HEADER_BYTES ||
      std::memcmp(b.data(), LIBRARY_SAMPLE_SIGNATURE, LIBRARY_SIGNATURE_BYTES) != 0)
    return LibraryResult::EDIT_CORRUPTED;
  copy_name(out.name, b.data() + 7, LIBRARY_SAMPLE_NAME_BYTES);
  out.length = le16(&b[29]);
  // Volume and finetune travel together as stored: volume in the low byte, finetune in the high
  // one. Nothing is clamped on reading; write_library_sample_info does that when the values come
  // back.
  out.volume_word = le16(&b[31]);
  out.loop_start = le16(&b[33]);
  out.loop_length = le16(&b[35]);
  return LibraryResult::OK;
}

LibraryResult write_library_sample_info(uint8_t library, uint8_t sample, const char* name, uint16_t volume_word,
                                        uint16_t loop_start, uint16_t loop_length) {
  char path[DOS_PATH_MAX];
  std::vector<uint8_t> b;
  // The whole file is read, since saving writes it out whole: the header fields are changed in
  // memory and the sample data goes back as it was.
  if (!library_sample_path(library, sample, path, sizeof path) || !read_file(path, b, MAX_SAMPLE_FILE_BYTES)) {
    clear_hard_error();
    return LibraryResult::CANT_EDIT_SAMPLE;
  }
  if (b.size() < LIBRARY_SAMPLE_HEADER_BYTES ||
      std::memcmp(b.data(), LIBRARY_SAMPLE_SIGNATURE, LIBRARY_SIGNATURE_BYTES) != 0)
    return LibraryResult::EDIT_CORRUPTED;
  put_name(&b[7], name, LIBRARY_SAMPLE_NAME_BYTES);
  // A volume_word of 0xF820 splits into volume byte 0x20 and finetune byte 0xF8, which is -8.
  b[31] = clamp_volume(volume_word & 0xFF);
  b[32] = static_cast<uint8_t>(clamp_tune(static_cast<uint8_t>(volume_word >> 8)));
  // Checked against the length in the file, which this function does not change.
  clamp_loop(le16(&b[29]), loop_start, loop_length);
  put_le16(&b[33], loop_start);
  put_le16(&b[35], loop_length);
  if (!write_file(path, b.data(), b.size())) {
    clear_hard_error();
    return LibraryResult::CANT_EDIT_SAMPLE;
  }
  // The file now differs from a copy loaded earlier. This comes before the header step, because
  // that step can return early with the sample file already changed.
  forget_scratch();
  LibraryHeader h;
  if (read_library_header(library, h) != LibraryResult::OK || sample >= h.count)
    return LibraryResult::CANT_WRITE_HEADER;
  copy_name(h.names[sample], name ? name : "", LIBRARY_SAMPLE_NAME_BYTES);
  if (!write_header(library, h)) {
    clear_hard_error();
    return LibraryResult::CANT_WRITE_HEADER;
  }
  library_changed(library);
  return LibraryResult::OK;
}

LibraryResult move_sample_between_libraries(uint8_t library, uint8_t sample, uint8_t target) {
  if (target == library) return LibraryResult::SAME_LIBRARY;
  LibraryHeader from, to;
  // Both headers are read and checked before any file is touched, so these failures leave
  // everything in place.
  if (read_library_header(library, from) != LibraryResult::OK || sample >= from.count ||
      read_library_header(target, to) != LibraryResult::OK)
    return LibraryResult::CANT_MOVE;
  if (to.count >= MAX_LIBRARY_SAMPLES) return LibraryResult::FULL;
  const uint8_t m = to.count;
  char old_path[DOS_PATH_MAX], new_path[DOS_PATH_MAX];
  if (!library_sample_path(library, sample, old_path, sizeof old_path) ||
      !library_sample_path(target, m, new_path, sizeof new_path))
    return LibraryResult::CANT_MOVE;
  dos_delete(new_path);  // a stray file past the target's list
  // Renaming moves the sample without rewriting its data. Moving sample 2 of five into a library
  // with three makes it sample 3 there; afterwards the source's 3 and 4 become 2 and 3, and both
  // libraries hold four.
  if (!dos_rename(old_path, new_path)) {
    clear_hard_error();
    return LibraryResult::CANT_MOVE;
  }
  std::memcpy(to.names[m], from.names[sample], sizeof to.names[m]);
  ++to.count;
  // The target header goes first, while the move can still be undone with a single rename. The
  // source files are renumbered only after it succeeds.
  if (!write_header(target, to)) {
    dos_rename(new_path, old_path);  // back where the source header lists it
    clear_hard_error();
    return LibraryResult::CANT_MOVE;
  }
  forget_scratch();
  close_sample_gap(library, sample, from.count);
  drop_name(from, sample);
  const bool written = write_header(library, from);
  clear_hard_error();
  // Both tables are refreshed even when the source header could not be written, because the files
  // have already moved.
  library_changed(library);
  library_changed(target);
  return written ? LibraryResult::OK : LibraryResult::CANT_WRITE_HEADER;
}

LibraryResult remove_library_sample(uint8_t library, uint8_t sample) {
  LibraryHeader h;
  char path[DOS_PATH_MAX];
  // delete_file accepts a file that is already missing, so a list entry without a file can still
  // be removed.
  if (read_library_header(library, h) != LibraryResult::OK || sample >= h.count ||
      !library_sample_path(library, sample, path, sizeof path) || !delete_file(path))
    return LibraryResult::CANT_DELETE_SAMPLE;
  forget_scratch();
  close_sample_gap(library, sample, h.count);
  drop_name(h, sample);
  const bool written = write_header(library, h);
  clear_hard_error();
  library_changed(library);
  return written ? LibraryResult::OK : LibraryResult::CANT_WRITE_HEADER;
}

LibraryResult make_library(const char* name) {
  if (libraries.library_count >= MAX_LIBRARIES) return LibraryResult::TOO_MANY;
  // The number comes from the table in memory, so scan_libraries must have run for the current
  // folder; a stale count could pick a number already in use.
  const uint8_t l = libraries.library_count;
  LibraryHeader h{};
  copy_name(h.name, name ? name : "", LIBRARY_NAME_CHARS);
  make_default_folder();
  if (!write_header(l, h)) {
    clear_hard_error();
    return LibraryResult::CANT_CREATE;
  }
  std::memcpy(libraries.library_names[l], h.name, sizeof h.name);
  libraries.library_count = static_cast<uint8_t>(l + 1);
  return LibraryResult::OK;
}

LibraryResult write_library_name(uint8_t library, const char* name) {
  LibraryHeader h;
  if (read_library_header(library, h) != LibraryResult::OK) return LibraryResult::CANT_READ_HEADER;
  // Only the name changes; the sample list read above is written back with it.
  copy_name(h.name, name ? name : "", LIBRARY_NAME_CHARS);
  if (!write_header(library, h)) {
    clear_hard_error();
    return LibraryResult::CANT_WRITE_HEADER;
  }
  if (library < libraries.library_count) std::memcpy(libraries.library_names[library], h.name, sizeof h.name);
  return LibraryResult::OK;
}

LibraryResult remove_library(uint8_t library) {
  if (library >= libraries.library_count) return LibraryResult::CANT_DELETE;
  char path[DOS_PATH_MAX];
  // The header goes first: if it cannot be deleted, the samples and later libraries are still
  // untouched.
  if (!library_header_path(library, path, sizeof path) || !delete_file(path)) return LibraryResult::CANT_DELETE;
  forget_scratch();
  // Sample files go by library number: the deleted library's go with it and
  // every later library's move down with its header, so no library ever
  // lists another's samples.
  for (int s = 0; s < MAX_LIBRARY_SAMPLES; ++s)
    if (library_sample_path(library, static_cast<uint8_t>(s), path, sizeof path) && exists(path)) dos_delete(path);
  const uint8_t count = libraries.library_count;
  // Upwards again, so that each library moves into the number just emptied. Deleting library 1 of
  // four turns 2 into 1 and 3 into 2.
  for (int l = library + 1; l < count; ++l) {
    char from[DOS_PATH_MAX], to[DOS_PATH_MAX];
    if (library_header_path(static_cast<uint8_t>(l), from, sizeof from) &&
        library_header_path(static_cast<uint8_t>(l - 1), to, sizeof to))
      move_file(from, to);
    // Tries each possible sample number instead of reading the header; move_file skips those
    // without a file.
    for (int s = 0; s < MAX_LIBRARY_SAMPLES; ++s)
      move_sample_file(static_cast<uint8_t>(l), static_cast<uint8_t>(s), static_cast<uint8_t>(l - 1),
                       static_cast<uint8_t>(s));
  }
  clear_hard_error();
  for (int l = library; l + 1 < count; ++l)
    std::memcpy(libraries.library_names[l], libraries.library_names[l + 1], sizeof libraries.library_names[l]);
  libraries.library_count = static_cast<uint8_t>(count - 1);
  std::memset(libraries.library_names[count - 1], 0, sizeof libraries.library_names[count - 1]);
  // Only a selection that fell off the end steps back: with library 3 of four selected, a deletion
  // leaves three and selects 2.
  if (libraries.selected_library >= libraries.library_count && libraries.selected_library > 0)
    --libraries.selected_library;
  libraries.selected_sample = 0;
  if (libraries.library_count > 0)
    read_library_samples(libraries.selected_library);
  else
    libraries.sample_count = 0;
  return LibraryResult::OK;
}

bool read_library_sample(uint8_t library, uint8_t sample, uint8_t slot, bool quiet) {
  const LibraryResult r = load_library_sample(library, sample, slot);
  // Quiet or not, the caller gets the same result; only the message box is left out.
  return quiet ? r == LibraryResult::OK : show(r);
}

bool add_sample_to_library(uint8_t library, uint8_t slot) { return show(store_library_sample(library, slot)); }

bool update_library_sample(uint8_t library, uint8_t sample, const char* name, uint16_t volume_word,
                           uint16_t loop_start, uint16_t loop_length) {
  return show(write_library_sample_info(library, sample, name, volume_word, loop_start, loop_length));
}

bool move_library_sample(uint8_t library, uint8_t sample, uint8_t target) {
  return show(move_sample_between_libraries(library, sample, target));
}

bool delete_library_sample(uint8_t library, uint8_t sample) {
  // Answering no returns false without a message, so false does not by itself mean that something
  // failed.
  if (!confirmed(library_links.confirm_delete_sample, "Do you want to delete this sample ?")) return false;
  return show(remove_library_sample(library, sample));
}

bool create_library(const char* name) { return show(make_library(name)); }

bool rename_library(uint8_t library, const char* name) { return show(write_library_name(library, name)); }

bool delete_library(uint8_t library) {
  if (!confirmed(library_links.confirm_delete_library, "Do you want to delete this library ?")) return false;
  return show(remove_library(library));
}

}  // namespace kv
