// Modules for the tools, told apart by what the file holds, never by its
// name: MOD files (31 samples with a four-track signature, or the old
// 15-sample layout) and Scream Tracker 2 modules and songs, each read by
// the program's own reader. A file of any other kind is refused: a guess
// would play noise for minutes.
//
// The instruments of a Scream Tracker song are looked for where --instruments
// says, else in the instruments directory of the configuration file the
// program reads, else beside the song.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "commands.h"
#include "file_names.h"
#include "module/mod_file.h"
#include "module/module.h"
#include "module/stm_file.h"
#include "platform/dos.h"
#include "platform/program_dir.h"
#include "platform/terminal_text.h"
#include "shell/config.h"

namespace kvcli {

std::string instruments_option;

bool ends_with_nocase(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[s.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

namespace {

// Enough of a file to tell what it is: a 15-sample module's header and all
// the patterns it can have.
constexpr size_t SNIFF_BYTES = kv::MOD15_HEADER_BYTES + 128 * 1024;

// More of the file's first bytes, up to limit: only what the file holds is
// touched (most songs are far shorter than the look-ahead).
void read_head(kv::DosHandle h, std::vector<uint8_t>& bytes, size_t limit) {
  while (bytes.size() < limit) {
    const size_t at = bytes.size();
    const size_t want = std::min<size_t>(limit - at, at < 4096 ? 4096 - at : 32768);
    bytes.resize(at + want);
    const int32_t got = kv::dos_read(h, bytes.data() + at, static_cast<uint16_t>(want));
    bytes.resize(at + static_cast<size_t>(std::max(got, 0)));
    if (got <= 0) break;
  }
}

// Where a file's kind shows: a Scream Tracker header, the signature at 1080.
constexpr size_t FIRST_LOOK_BYTES = 2048;

bool printable(uint8_t c) { return c >= 0x20 && c < 0x7F; }

// Scream Tracker 2: eight printable characters of the tracker's name, the
// end-of-text mark, then the type: 1 a song, 2 a module.
bool scream_tracker(const std::vector<uint8_t>& b, bool* song) {
  if (b.size() < 32 || b[28] != 0x1A || (b[29] != 1 && b[29] != 2)) return false;
  for (int i = 20; i < 28; ++i)
    if (!printable(b[i])) return false;
  *song = b[29] == 1;
  return true;
}

// The old 15-sample layout has no signature, so it must look like one: a
// played song length, pattern numbers, volumes and lengths in range, and
// the patterns the file holds made of notes of the period range with
// sample numbers up to 15. Nearly every cell must be so; real songs carry
// the odd damaged one.
bool fifteen_samples(const std::vector<uint8_t>& b) {
  if (b.size() < kv::MOD15_HEADER_BYTES) return false;
  const int length = b[470];
  if (length < 1 || length > 128) return false;
  const uint8_t* sequence = &b[472];
  int patterns = 0;
  for (int i = 0; i < 128; ++i) {
    if (sequence[i] >= 128) return false;
    if (i < length && sequence[i] + 1 > patterns) patterns = sequence[i] + 1;
  }
  for (int s = 0; s < 15; ++s) {
    const uint8_t* r = &b[20 + 30 * s];
    const unsigned words = unsigned{r[22]} << 8 | r[23];
    if (words > 32768 || (r[24] & 0xF0) != 0 || r[25] > 64) return false;
  }
  size_t cells = 0, odd = 0;
  for (int p = 0; p < patterns; ++p) {
    const size_t at = kv::MOD15_HEADER_BYTES + 1024 * size_t(p);
    if (at + 1024 > b.size()) break;  // a cut-off file: the reader's rules hold
    for (size_t c = at; c < at + 1024; c += 4) {
      const unsigned period = unsigned{b[c] & 0x0Fu} << 8 | b[c + 1];
      ++cells;
      if ((b[c] & 0xF0) != 0 || (period != 0 && (period < 28 || period > 1712))) ++odd;
    }
  }
  return odd * 64 <= cells;
}

std::string signature_at_1080(const std::vector<uint8_t>& b) {
  if (b.size() < 1084) return {};
  for (int i = 1080; i < 1084; ++i)
    if (!printable(b[i]) || b[i] == ' ') return {};
  return std::string(reinterpret_cast<const char*>(&b[1080]), 4);
}

// A 31-sample header as other trackers write it: a song length and volumes
// in range. Told apart from text that happens to have a word at 1080.
bool header_of_31(const std::vector<uint8_t>& b) {
  if (b.size() < 1084 || b[950] < 1 || b[950] > 128) return false;
  for (int s = 0; s < 31; ++s)
    if (b[20 + 30 * s + 25] > 64) return false;
  return true;
}

bool fail(const std::string& path, const std::string& why) {
  say(input_name(path) + ": " + why);
  return false;
}

// How many tracks a signature that names another number than four names;
// 0 when it does not say.
int tracks_named(const char* tag) {
  if (!std::strcmp(tag, "CD81") || !std::strcmp(tag, "OKTA") || !std::strcmp(tag, "OCTA")) return 8;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digit(tag[0])) return digit(tag[1]) ? (tag[0] - '0') * 10 + (tag[1] - '0') : tag[0] - '0';
  return digit(tag[3]) ? tag[3] - '0' : 0;
}

// Why a file the MOD reader would read as noise is refused.
std::string foreign_reason(kv::ModForeign kind, const char* tag) {
  const std::string named = tag[0] ? std::string(" (signature \"") + tag + "\")" : std::string();
  if (kind == kv::ModForeign::PACKED)
    return std::string("a packed file (") + tag + "): unpack it first; this program reads unpacked modules";
  const int tracks = tracks_named(tag);
  if (tracks == 0) return "a module of another number of tracks than four" + named + "; this program plays four";
  return "a module of " + std::to_string(tracks) + (tracks == 1 ? " track" : " tracks") + named +
         "; this program plays four tracks";
}

// The instruments directory field of a configuration file, when it names
// one.
std::string configured_instruments(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return {};
  uint8_t image[kv::CONFIG_FILE_BYTES] = {};
  const size_t n = std::fread(image, 1, sizeof image, f);
  std::fclose(f);
  constexpr size_t AT = kv::config_directory_at(kv::CONFIG_STM_INSTRUMENTS_FIELD);
  if (n < AT + kv::DIRECTORY_FIELD_BYTES || std::memcmp(image, kv::CONFIG_SIGNATURE, kv::CONFIG_SIGNATURE_BYTES) != 0)
    return {};
  return std::string(reinterpret_cast<const char*>(image + AT), strnlen(reinterpret_cast<const char*>(image + AT),
                                                                         kv::DIRECTORY_MAX_CHARS));
}

// The configuration the program would read: the current directory's, else
// the user's.
std::string instruments_from_config() {
  std::string dir = configured_instruments(kv::CONFIG_FILE_NAME);
  if (!dir.empty()) return dir;
  char user[kv::DOS_PATH_MAX];
  if (!kv::dos_user_config_directory(user, sizeof user)) return {};
  return configured_instruments(std::string(user) + kv::CONFIG_FILE_NAME);
}

}  // namespace

std::string instruments_directory_used;
// A Scream Tracker file of another version than 2 is read with the version 2
// layout all the same (as LOAD reads it); the listener is told.
std::string layout_note;
int ending_signal = 0;

std::string shown(const std::string& s) { return kv::terminal_text(s); }

std::string input_name(const std::string& path) { return path == "-" ? "standard input" : path; }

void say(const std::string& message) {
  const std::string line = "korvelin-cli: " + shown(message) + "\n";
  std::fputs(line.c_str(), stderr);
}

std::vector<std::string> read_notes() {
  std::vector<std::string> notes;
  const kv::ModReadNotes& n = kv::mod_read_notes;
  if (n.missing_bytes)
    notes.push_back("the file is " + std::to_string(n.missing_bytes) + " bytes short; the rest reads as silence");
  if (n.song_length_repaired)
    notes.push_back("song length " + std::to_string(n.stored_song_length) + " in the file, taken as " +
                    std::to_string(kv::the_module.song_length));
  if (n.sequence_repaired) notes.push_back("positions naming patterns above 127 play pattern 0");
  const kv::StmReadNotes& stm = kv::stm_read_notes;
  if (stm.truncated) notes.push_back("the file ends early; the rest reads as silence");
  if (stm.missing_count)
    notes.push_back(std::to_string(stm.missing_count) + " instruments not found in " + instruments_directory_used +
                    "; they are left empty");
  if (!layout_note.empty()) notes.push_back(layout_note);
  return notes;
}

void warn_notes(const std::string& path) {
  for (const std::string& n : read_notes()) say(input_name(path) + ": " + n);
}

const char* kind_name(FileKind k) {
  switch (k) {
    case FileKind::MOD31: return "MOD, 31 samples";
    case FileKind::MOD15: return "MOD, 15 samples";
    case FileKind::STM: return "Scream Tracker 2 module";
    case FileKind::STS: return "Scream Tracker 2 song";
  }
  return "";
}

namespace {

// Inputs that are no files (standard input as "-", a pipe, a FIFO, <(...))
// can be read only once and not sought in: each is read whole, once, into a
// file in memory, which every load of it (and every render child, which
// inherits it) then opens again. Modules are a few MiB at most.
constexpr size_t STREAM_LIMIT = 64u << 20;

struct StreamInput {
  int fd = -1;        // the bytes, in a file of their own
  std::string error;  // why it could not be read
};
std::map<std::string, StreamInput> stream_inputs;

bool is_stream(const std::string& path) {
  if (path == "-") return true;
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
}

// A file in memory for the bytes; -1 when none can be made.
int memory_file() {
  const int fd = memfd_create("korvelin-cli input", MFD_CLOEXEC);
  if (fd >= 0) return fd;
  std::FILE* f = std::tmpfile();  // an older kernel: an unnamed temporary file
  return f ? ::dup(fileno(f)) : -1;  // the dup outlives the stream's close
}

StreamInput read_stream(const std::string& path) {
  StreamInput in;
  int src = STDIN_FILENO;
  if (path == "-") {
    if (isatty(STDIN_FILENO)) {
      in.error = "is a terminal; pipe a module into it";
      return in;
    }
  } else {
    do {
      src = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);  // a FIFO waits here for its writer
    } while (src < 0 && errno == EINTR);
    if (src < 0) {
      in.error = std::string("cannot open: ") + std::strerror(errno);
      return in;
    }
  }
  const int fd = memory_file();
  if (fd < 0) {
    in.error = std::string("cannot keep the input in memory: ") + std::strerror(errno);
    if (src != STDIN_FILENO) ::close(src);
    return in;
  }
  std::vector<char> buf(1u << 16);
  size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(src, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      in.error = std::string("cannot read: ") + std::strerror(errno);
      break;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
    if (total > STREAM_LIMIT) {
      in.error = "more than " + std::to_string(STREAM_LIMIT >> 20) + " MiB: too large for a module";
      break;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        in.error = std::string("cannot keep the input in memory: ") + std::strerror(w < 0 ? errno : ENOSPC);
        break;
      }
      done += w;
    }
    if (!in.error.empty()) break;
  }
  if (src != STDIN_FILENO) ::close(src);
  if (!in.error.empty()) {
    ::close(fd);
    return in;
  }
  in.fd = fd;
  return in;
}

const StreamInput& stream_input(const std::string& path) {
  auto it = stream_inputs.find(path);
  if (it == stream_inputs.end()) it = stream_inputs.emplace(path, read_stream(path)).first;
  return it->second;
}

// The module file, open for reading; the reason said when it cannot be.
kv::DosHandle open_module(const std::string& path) {
  if (is_stream(path) || stream_inputs.count(path)) {
    const StreamInput& in = stream_input(path);
    if (in.fd < 0) {
      fail(path, in.error);
      return kv::DOS_NO_HANDLE;
    }
    // A handle of its own each time, at the start.
    const std::string again = "/proc/self/fd/" + std::to_string(in.fd);
    const kv::DosHandle h = kv::dos_open_read_only(again.c_str());
    if (h == kv::DOS_NO_HANDLE) fail(path, "cannot open the input read into memory (no /proc?)");
    return h;
  }
  const kv::DosHandle h = kv::dos_open_read_only(path.c_str());
  if (h != kv::DOS_NO_HANDLE) return h;
  if (is_folder(path)) {
    fail(path, "is a folder, not a module file");
  } else {
    char text[kv::DOS_PATH_MAX + 64];
    kv::mod_result_text(kv::ModResult::OPEN_FAILED, path.c_str(), text, sizeof text);
    say(text);
  }
  return kv::DOS_NO_HANDLE;
}

// What the open file is, from its first bytes (read from h).
bool identify_open(const std::string& path, kv::DosHandle h, FileKind* kind) {
  // Most files tell their kind in their first bytes; only the old 15-sample
  // layout, which has no signature, needs the look-ahead over its patterns.
  std::vector<uint8_t> b;
  read_head(h, b, FIRST_LOOK_BYTES);
  bool song = false;
  layout_note.clear();
  if (scream_tracker(b, &song)) {
    *kind = song ? FileKind::STS : FileKind::STM;
    if (b.size() >= 32 && b[30] != 2)
      layout_note = "made by Scream Tracker version " + std::to_string(b[30]) + "." + (b[31] < 10 ? "0" : "") +
                    std::to_string(b[31]) + ", read as a version 2 file: its patterns and order may be wrong";
    return true;
  }
  if (b.empty()) return fail(path, "the file is empty");
  // The MOD reader's own verdict: its layout, and whether the signature or
  // a packer's mark says the file is no four-track module.
  uint8_t header[kv::MOD_HEADER_BYTES] = {};  // zeros past the end, as the reader reads it
  std::memcpy(header, b.data(), std::min(b.size(), sizeof header));
  char tag[5];
  const kv::ModForeign foreign = kv::mod_foreign_kind(header, tag);
  const bool wide = kv::mod_sample_count(header + 1080) == 31;
  if (wide && foreign == kv::ModForeign::NONE) {
    *kind = FileKind::MOD31;
    return true;
  }
  if (foreign == kv::ModForeign::TRACKS || foreign == kv::ModForeign::PACKED)
    return fail(path, foreign_reason(foreign, tag));
  if (b.size() == FIRST_LOOK_BYTES) read_head(h, b, SNIFF_BYTES);
  if (!wide && fifteen_samples(b)) {
    *kind = FileKind::MOD15;
    return true;
  }
  const std::string sig = signature_at_1080(b);
  if (!sig.empty() && header_of_31(b))
    return fail(path, "a module of a kind this program does not read (signature \"" + sig + "\")");
  return fail(path, "not a module this program reads (four-track MOD or Scream Tracker 2)");
}

// The instruments folder of a Scream Tracker file; false (said) when its
// name is too long.
bool set_instruments_directory(const std::string& path, FileKind kind) {
  std::string dir = instruments_option;
  if (dir.empty() && kind == FileKind::STS) dir = instruments_from_config();
  if (dir.empty()) dir = folder_of(path);
  instruments_directory_used = dir.empty() ? "." : dir;
  if (dir.size() >= sizeof kv::stm_instruments_directory) return fail(path, "the instruments folder's name is too long");
  std::snprintf(kv::stm_instruments_directory, sizeof kv::stm_instruments_directory, "%s", dir.c_str());
  return true;
}

}  // namespace

void read_stream_inputs(const std::vector<std::string>& paths) {
  for (const std::string& p : paths)
    if (is_stream(p)) stream_input(p);
}

std::string song_name_of(const std::string& path) {
  int fd = -1;
  bool own = false;
  if (is_stream(path) || stream_inputs.count(path)) {
    fd = stream_input(path).fd;
  } else {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    own = true;
  }
  if (fd < 0) return {};
  char name[kv::SONG_NAME_CHARS];
  ssize_t n;
  do {
    n = ::pread(fd, name, sizeof name, 0);
  } while (n < 0 && errno == EINTR);
  if (own) ::close(fd);
  if (n <= 0) return {};
  return std::string(name, strnlen(name, static_cast<size_t>(n)));
}

bool identify(const std::string& path, FileKind* kind) {
  const kv::DosHandle h = open_module(path);
  if (h == kv::DOS_NO_HANDLE) return false;
  const bool known = identify_open(path, h, kind);
  kv::dos_close(h);
  return known;
}

bool load_song(const std::string& path, FileKind* kind_out) {
  // The file is opened once: told apart by its first bytes, then read whole
  // from its start by the reader, which closes it.
  const kv::DosHandle h = open_module(path);
  if (h == kv::DOS_NO_HANDLE) return false;
  FileKind kind{};
  if (!identify_open(path, h, &kind)) {
    kv::dos_close(h);
    return false;
  }
  if (kind_out) *kind_out = kind;
  if (kv::module_startup() != kv::MemoryResult::OK) {
    kv::dos_close(h);
    std::fputs("korvelin-cli: not enough memory\n", stderr);
    return false;
  }
  const bool mod = kind == FileKind::MOD31 || kind == FileKind::MOD15;
  if (!mod && !set_instruments_directory(path, kind)) {
    kv::dos_close(h);
    return false;
  }
  kv::mod_read_notes = {};
  kv::stm_read_notes = {};
  kv::new_module();
  kv::ModResult r = kv::ModResult::READ_FAILED;
  if (kv::dos_seek(h, 0, kv::SeekFrom::START) != 0) kv::dos_close(h);
  else r = mod ? kv::read_mod_file(h) : kv::read_stm_data(h, kind == FileKind::STS);
  if (r == kv::ModResult::OK) kv::the_module.work_saved = 1;
  if (r == kv::ModResult::OK) return true;
  char text[kv::DOS_PATH_MAX + 64];
  kv::mod_result_text(r, input_name(path).c_str(), text, sizeof text);
  say(text);
  return false;
}

}  // namespace kvcli
