// korvelin-cli info and convert: a module's summary, and a module written
// again as a 31-sample MOD file.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands.h"
#include "module/mod_file.h"
#include "module/module.h"
#include "module/stm_file.h"
#include "platform/cp437.h"
#include "platform/terminal_text.h"
#include "song_run.h"

namespace kvcli {

namespace {

// Names are bytes of code page 437: printable ASCII stays, the upper half
// becomes its character in UTF-8, controls are escaped.
std::string json_string(const char* s, size_t max) {
  std::string out = "\"";
  // Stops at max or at a zero byte, whichever comes first, so a name that fills its whole field
  // needs no terminator.
  for (size_t i = 0; i < max && s[i]; ++i) {
    // Where char is signed, a byte from 0x80 up would be negative and be taken for a control
    // below.
    auto c = static_cast<uint8_t>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += kv::cp437_utf8(c);
    }
  }
  return out + "\"";
}

// The same bytes for a terminal: every code shows its code page 437 glyph.
std::string text_of(const char* s, size_t max) {
  std::string out;
  // Unlike json_string, controls become glyphs too, so a byte such as 0x1B in a name is shown and
  // not obeyed by the terminal.
  for (size_t i = 0; i < max && s[i]; ++i) {
    auto c = static_cast<uint8_t>(s[i]);
    if (c >= 0x20 && c < 0x7F)
      out += static_cast<char>(c);
    else
      out += kv::cp437_utf8(c);
  }
  return out;
}

// Fixed lower-case keys that scripts can compare; print_text uses kind_name instead.
const char* format_key(FileKind k) {
  switch (k) {
    case FileKind::MOD31: return "mod31";
    case FileKind::MOD15: return "mod15";
    case FileKind::STM: return "stm";
    case FileKind::STS: return "sts";
  }
  // Reached only by a value that is none of the four kinds.
  return "";
}

// What the player plays once through by the loop rule of loops.
struct Length {
  // Length of the measured run, with the extra passes that --loops asked for.
  uint64_t ms = 0;
  bool looping = false;
  // The number given with --loops, 0 without it; not a count found in the song.
  uint32_t loops = 0;
};

// Our own text (a note may name a folder): UTF-8 kept, controls and bytes
// that are no UTF-8 spelled out as on a terminal, so the JSON stays valid.
std::string json_text(const std::string& s) {
  std::string out = "\"";
  const std::string safe = shown(s);  // controls and stray bytes as \\e, \\xNN
  for (const char c : safe) {
    // shown() has put in backslashes of its own, and they are doubled here: an escape byte spelled
    // \e is written \\e, and a JSON reader gets \e back.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Reads the loaded module from kv::the_module, so load_song must have succeeded first. The object
// is built whole and written by one call; cmd_info checks the output afterwards.
void print_json(FileKind kind, const Length& length) {
  const kv::Module& m = kv::the_module;
  std::string o = "{";
  o += "\"format\":\"" + std::string(format_key(kind)) + "\"";
  o += ",\"name\":" + json_string(m.song_name, kv::SONG_NAME_CHARS);
  o += ",\"song_length\":" + std::to_string(m.song_length);
  o += ",\"pattern_count\":" + std::to_string(m.pattern_count);
  o += ",\"sequence\":[";
  for (int i = 0; i < m.song_length; ++i) {
    if (i) o += ",";
    o += std::to_string(m.sequence[i]);
  }
  o += "]";
  uint16_t t = kv::playing_time();
  // A number or the string "looping", so a reader must expect both types. It comes from
  // playing_time(), while duration_ms is from the measured run.
  o += ",\"playing_time\":" + (t == kv::LOOPING_TIME ? std::string("\"looping\"") : std::to_string(t));
  o += ",\"duration_ms\":" + std::to_string(length.ms);
  o += std::string(",\"looping\":") + (length.looping ? "true" : "false");
  o += ",\"loops\":" + std::to_string(length.loops);
  o += ",\"notes\":[";
  const std::vector<std::string> notes = read_notes();
  for (size_t i = 0; i < notes.size(); ++i) o += (i ? "," : "") + json_text(notes[i]);
  o += "]";
  o += ",\"size\":" + std::to_string(kv::module_file_size());
  if (m.creator_code == 0)
    o += ",\"creator\":null";
  else
    o += ",\"creator\":{\"code\":" + std::to_string(m.creator_code) + ",\"major\":" +
         std::to_string(m.creator_major) + ",\"minor\":" + std::to_string(m.creator_minor) + "}";
  o += ",\"samples\":[";
  // Empty slots are written too, so an entry's index in the array is its slot, counted from 0.
  for (int s = 0; s < kv::SAMPLE_COUNT; ++s) {
    const kv::SampleSlot& x = m.samples[s];
    if (s) o += ",";
    o += "{\"name\":" + json_string(x.name, kv::SAMPLE_NAME_CHARS);
    o += ",\"length\":" + std::to_string(x.length);
    o += ",\"volume\":" + std::to_string(x.volume);
    o += ",\"finetune\":" + std::to_string(x.finetune);
    o += ",\"loop_start\":" + std::to_string(x.loop_start);
    o += ",\"loop_length\":" + std::to_string(x.loop_length) + "}";
  }
  o += "]}\n";
  std::fputs(o.c_str(), stdout);
}

void print_text(const std::string& path, FileKind kind, const Length& length) {
  const kv::Module& m = kv::the_module;
  std::printf("file               : %s\n", shown(input_name(path)).c_str());
  std::printf("format             : %s\n", kind_name(kind));
  std::printf("name               : %s\n", text_of(m.song_name, kv::SONG_NAME_CHARS).c_str());
  std::printf("positions          : %d\n", m.song_length);
  std::printf("patterns           : %d\n", m.pattern_count);
  std::printf("sequence           :");
  for (int i = 0; i < m.song_length; ++i) std::printf(" %d", m.sequence[i]);
  std::printf("\n");
  std::string how;
  // A looping song gives " with --loops 2; the song loops on" or " once through; the song loops
  // on"; a song that ends, without --loops, adds nothing.
  if (length.loops) how = " with --loops " + std::to_string(length.loops);
  else if (length.looping) how = " once through";
  if (length.looping) how += "; the song loops on";
  std::printf("time               : %s%s\n", length_text(length.ms).c_str(), how.c_str());
  std::printf("size               : %u bytes\n", kv::module_file_size());
  // A creator code without a name gives a null pointer, and the line is left out.
  if (const char* c = kv::creator_name(m.creator_code))
    std::printf("created in         : %s (%d.%d)\n", c, m.creator_major, m.creator_minor);
  for (const std::string& note : read_notes()) std::printf("note               : %s\n", shown(note).c_str());
  std::printf("samples            :\n");
  std::printf("  #  name                    length  vol  fine  loop start  loop length\n");
  for (int s = 0; s < kv::SAMPLE_COUNT; ++s) {
    const kv::SampleSlot& x = m.samples[s];
    // A slot with a name but no sample data is still listed; only one with neither is passed over.
    if (x.length == 0 && x.name[0] == 0) continue;
    std::string name = text_of(x.name, kv::SAMPLE_NAME_CHARS);
    // Pad by characters shown, not by UTF-8 bytes.
    size_t shown = 0;
    // Counts the bytes that start a character: UTF-8 continuation bytes are 10xxxxxx, so a
    // two-byte character adds 1. The variable hides the function shown() in this loop.
    for (unsigned char c : name) shown += (c & 0xC0) != 0x80;
    // The test also keeps the unsigned subtraction from wrapping when the name is 22 wide or more.
    if (shown < 22) name.append(22 - shown, ' ');
    // Slots are numbered from 1 here, from 0 in the JSON array.
    std::printf("  %02d %s  %6u  %3u  %4d  %10u  %11u\n", s + 1, name.c_str(), x.length, x.volume, x.finetune,
                x.loop_start, x.loop_length);
  }
}


// The options of info and convert and their files; false after the
// message (exit code 2).
bool parse_plain(const char* command, const Args& args, bool allow_json, bool* json, uint32_t* loops,
                 std::vector<std::string>& files) {
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // A lone "-" is shorter than 2 and so counts as a file name; after "--" everything does.
    if (options_done || a.size() < 2 || a[0] != '-') {
      files.push_back(a);
      continue;
    }
    if (a == "--") {
      options_done = true;
      continue;
    }
    if (a == "--json" && allow_json) {
      *json = true;
      continue;
    }
    std::string value;
    bool has_value = false;
    // Splits "--loops=3" into name and value. Only arguments with two dashes are split.
    if (const size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = a.substr(eq + 1);
      a = a.substr(0, eq);
      has_value = true;
    }
    // allow_json lets in --loops as well as --json. With it false neither pointer is written
    // through, which is why convert can pass null for both.
    if (a != "--instruments" && !(a == "--loops" && allow_json)) {
      say("unknown option " + a + " for " + command);
      return false;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        say(a + " needs a value");
        return false;
      }
      // Takes the next argument whatever it looks like, and steps past it so that it isn't read
      // again as a file.
      value = args[++i];
    }
    // Catches "--loops=" as well as an empty argument.
    if (value.empty()) {
      say(a + " needs a value");
      return false;
    }
    if (a == "--instruments") {
      // Stored outside this function at once, so it is in place before the caller loads the song;
      // a repeated option replaces the value.
      instruments_option = value;
      continue;
    }
    char* end = nullptr;
    const unsigned long n = std::strtoul(value.c_str(), &end, 10);
    // strtoul would accept a sign or leading blanks, hence the check for digits. A number too
    // large for it comes back as ULONG_MAX and fails the range test.
    if (value.find_first_not_of("0123456789") != std::string::npos || n > 65535) {
      say("bad value \"" + value + "\" for --loops (0 to 65535)");
      return false;
    }
    *loops = static_cast<uint32_t>(n);
  }
  return true;
}

}  // namespace

// Returns 2 for a wrong command line and 1 when the song can't be loaded or measured.
int cmd_info(const Args& args) {
  bool json = false;
  uint32_t loops = 0;
  std::vector<std::string> files;
  if (!parse_plain("info", args, true, &json, &loops, files)) return 2;
  if (files.size() > 1) {
    say("info takes one FILE (\"" + files[1] + "\" is a second)");
    return 2;
  }
  if (files.empty()) {
    std::fputs("korvelin-cli: usage: korvelin-cli info [--json] [--loops N] [--instruments DIR] FILE\n", stderr);
    return 2;
  }
  const std::string& path = files[0];
  FileKind kind{};
  // Fills kv::the_module, which the measuring and both printers read, so it has to come first.
  if (!load_song(path, &kind)) return 1;
  Options o;
  o.device = default_device();
  o.loops = loops;
  Played played;
  if (!measure_song(o, played)) return 1;
  const Length length{played.milliseconds(), played.looping, loops};
  if (json)
    print_json(kind, length);
  else
    print_text(path, kind, length);
  // The exit code depends on whether the output could really be written, as to a full disk or a
  // closed pipe.
  return kv::stdout_written("korvelin-cli");
}

int cmd_convert(const Args& args) {
  std::vector<std::string> files;
  // Null is allowed for both results because allow_json is false.
  if (!parse_plain("convert", args, false, nullptr, nullptr, files)) return 2;
  if (files.size() != 2) {
    std::fputs("korvelin-cli: usage: korvelin-cli convert [--instruments DIR] IN OUT\n", stderr);
    return 2;
  }
  // OUT "-" is standard output, as for render: a file named "-" is never
  // what was meant.
  const bool to_stdout = files[1] == "-";
  if (to_stdout && is_tty(STDOUT_FILENO)) {
    say("standard output is a terminal: pipe it or give OUT a file name");
    return 2;
  }
  if (is_folder(files[1])) {
    say(files[1] + ": is a folder, not a file to write");
    return 1;
  }
  // Not asked for standard output, where "-" is no path. The checks on OUT all come before
  // loading, so a refused command has written nothing.
  if (!to_stdout && same_file(files[1], files[0])) {
    say(files[1] + " is the input " + input_name(files[0]) + ": give the output another name");
    return 2;
  }
  if (!load_song(files[0])) return 1;
  warn_notes(files[0]);
  // The writer only appends, so a pipe takes it as a file does.
  kv::ModResult r = to_stdout ? kv::write_mod_data(kv::DOS_STDOUT) : kv::save_mod_file(files[1].c_str());
  if (r != kv::ModResult::OK) {
    // Room for the longest path and 64 bytes for the words around it.
    char text[kv::DOS_PATH_MAX + 64];
    kv::mod_result_text(r, to_stdout ? "standard output" : files[1].c_str(), text, sizeof text);
    say(text);
    return 1;
  }
  return 0;
}

}  // namespace kvcli
