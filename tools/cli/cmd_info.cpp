// korvelin-cli info and convert: a module's summary, and a module written
// again as a 31-sample MOD file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "commands.h"
#include "module/mod_file.h"
#include "module/module.h"
#include "module/stm_file.h"
#include "platform/cp437.h"

namespace kvcli {

namespace {

// Names are bytes of code page 437: printable ASCII stays, the upper half
// becomes its character in UTF-8, controls are escaped.
std::string json_string(const char* s, size_t max) {
  std::string out = "\"";
  for (size_t i = 0; i < max && s[i]; ++i) {
    // Where char is signed, a byte such as 0xE1 would be negative and pass for a control code in
    // the tests below.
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
  // Same limits as json_string, but with nothing escaped: control codes and 0x7F go through
  // cp437_utf8 instead of reaching the terminal raw.
  std::string out;
  for (size_t i = 0; i < max && s[i]; ++i) {
    auto c = static_cast<uint8_t>(s[i]);
    if (c >= 0x20 && c < 0x7F)
      out += static_cast<char>(c);
    else
      out += kv::cp437_utf8(c);
  }
  return out;
}

// Keys for programs that read the JSON; the text output uses kind_name instead. The return after
// the switch covers a value outside the enumeration.
const char* format_key(FileKind k) {
  switch (k) {
    case FileKind::MOD31: return "mod31";
    case FileKind::MOD15: return "mod15";
    case FileKind::STM: return "stm";
    case FileKind::STS: return "sts";
  }
  return "";
}

// Describes the_module, so load_song must have succeeded first. The object is built as one string
// and written in one go.
void print_json(FileKind kind) {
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
  // Readers must expect two types here: a number of seconds, or the string "looping" for a song
  // without an end.
  o += ",\"playing_time\":" + (t == kv::LOOPING_TIME ? std::string("\"looping\"") : std::to_string(t));
  o += ",\"size\":" + std::to_string(kv::module_file_size());
  if (m.creator_code == 0)
    o += ",\"creator\":null";
  else
    o += ",\"creator\":{\"code\":" + std::to_string(m.creator_code) + ",\"major\":" +
         std::to_string(m.creator_major) + ",\"minor\":" + std::to_string(m.creator_minor) + "}";
  o += ",\"samples\":[";
  // Every slot is written, empty ones too, so the index in the array is the slot number less one.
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

// Also works on the_module after a load. The note lines appear only where the read notes recorded
// something, and the creator line only when creator_name knows the code.
void print_text(const std::string& path, FileKind kind) {
  const kv::Module& m = kv::the_module;
  const kv::ModReadNotes& n = kv::mod_read_notes;
  std::printf("file               : %s\n", path.c_str());
  std::printf("format             : %s\n", kind_name(kind));
  std::printf("name               : %s\n", text_of(m.song_name, kv::SONG_NAME_CHARS).c_str());
  std::printf("positions          : %d\n", m.song_length);
  std::printf("patterns           : %d\n", m.pattern_count);
  std::printf("sequence           :");
  for (int i = 0; i < m.song_length; ++i) std::printf(" %d", m.sequence[i]);
  std::printf("\n");
  uint16_t t = kv::playing_time();
  if (t == kv::LOOPING_TIME)
    std::printf("time               : looping\n");
  else
    std::printf("time               : %02d:%02d\n", t / 60, t % 60);
  std::printf("size               : %u bytes\n", kv::module_file_size());
  if (const char* c = kv::creator_name(m.creator_code))
    std::printf("created in         : %s (%d.%d)\n", c, m.creator_major, m.creator_minor);
  if (n.missing_bytes)
    std::printf("note               : the file is %u bytes short; the rest reads as silence\n",
                n.missing_bytes);
  if (n.song_length_repaired)
    std::printf("note               : song length %d in the file, taken as %d\n", n.stored_song_length,
                m.song_length);
  if (n.sequence_repaired)
    std::printf("note               : positions naming patterns above 127 play pattern 0\n");
  const kv::StmReadNotes& stm = kv::stm_read_notes;
  if (stm.truncated) std::printf("note               : the file ends early; the rest reads as silence\n");
  if (stm.missing_count)
    std::printf("note               : %d instruments not found in %s; they are left empty\n",
                stm.missing_count, instruments_directory_used.c_str());
  std::printf("samples            :\n");
  std::printf("  #  name                    length  vol  fine  loop start  loop length\n");
  for (int s = 0; s < kv::SAMPLE_COUNT; ++s) {
    const kv::SampleSlot& x = m.samples[s];
    // An empty slot with a name is still listed, since names often carry the song's text. Skipped
    // slots leave gaps in the numbering, because s + 1 is the slot's own number.
    if (x.length == 0 && x.name[0] == 0) continue;
    std::string name = text_of(x.name, kv::SAMPLE_NAME_CHARS);
    // Pad by characters shown, not by UTF-8 bytes.
    size_t shown = 0;
    // Counts the bytes that do not continue a UTF-8 character, those not of the form 10xxxxxx. A
    // name of 3 characters in 4 bytes counts as 3 and gets 19 blanks; a printf width would count
    // the bytes.
    for (unsigned char c : name) shown += (c & 0xC0) != 0x80;
    if (shown < 22) name.append(22 - shown, ' ');
    std::printf("  %02d %s  %6u  %3u  %4d  %10u  %11u\n", s + 1, name.c_str(), x.length, x.volume, x.finetune,
                x.loop_start, x.loop_length);
  }
}


// Takes "--instruments DIR" (or "--instruments=DIR") out of args; false
// after its message when the value is missing.
bool take_instruments(Args& args) {
  // Goes through all arguments, so with the option given twice the last one wins. The folder goes
  // to the shared instruments_option, and what stays in args is for the caller to parse.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i].rfind("--instruments=", 0) == 0) {
      // 14 is the length of "--instruments=".
      instruments_option = args[i].substr(14);
    } else if (args[i] == "--instruments") {
      if (i + 1 >= args.size()) {
        std::fputs("korvelin-cli: --instruments needs a value\n", stderr);
        return false;
      }
      instruments_option = args[i + 1];
      // The value goes first, while i still points at the option, which the shared erase below
      // removes.
      args.erase(args.begin() + static_cast<long>(i + 1));
    } else {
      continue;
    }
    // Catches both forms: nothing after the equals sign, and an empty next argument.
    if (instruments_option.empty()) {
      std::fputs("korvelin-cli: --instruments needs a value\n", stderr);
      return false;
    }
    args.erase(args.begin() + static_cast<long>(i));
    // The next argument has moved into this place and must be looked at too. At i = 0 the unsigned
    // index wraps round, and the loop's ++i brings it back to 0.
    --i;
  }
  return true;
}

}  // namespace

// Returns 2 for a bad command line, 1 when loading or the final flush fails, and 0 otherwise. The
// arguments are copied because take_instruments removes entries.
int cmd_info(const Args& given) {
  Args args = given;
  if (!take_instruments(args)) return 2;
  bool json = false;
  std::string path;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "korvelin-cli: unknown option %s for info\n", a.c_str());
      return 2;
    } else if (path.empty()) {
      path = a;
    } else {
      std::fprintf(stderr, "korvelin-cli: info takes one FILE (\"%s\" is a second)\n", a.c_str());
      return 2;
    }
  }
  if (path.empty()) {
    std::fputs("korvelin-cli: usage: korvelin-cli info [--json] [--instruments DIR] FILE\n", stderr);
    return 2;
  }
  FileKind kind{};
  if (!load_song(path, &kind)) return 1;
  if (json)
    print_json(kind);
  else
    print_text(path, kind);
  // Output still in the buffer is written here, so a failure at this point becomes the exit code.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

// Loads IN into the_module and saves it from there as OUT, with the same exit codes as cmd_info.
// Arguments and target are checked before the load, so a bad call ends before any song is read.
int cmd_convert(const Args& given) {
  Args args = given;
  if (!take_instruments(args)) return 2;
  for (const std::string& a : args) {
    if (a.size() > 1 && a[0] == '-') {
      std::fprintf(stderr, "korvelin-cli: unknown option %s for convert\n", a.c_str());
      return 2;
    }
  }
  if (args.size() != 2) {
    std::fputs("korvelin-cli: usage: korvelin-cli convert [--instruments DIR] IN OUT\n", stderr);
    return 2;
  }
  std::error_code ec;
  // The overload with an error code does not throw. A target that does not exist yet gives false
  // and goes on to the save.
  if (std::filesystem::is_directory(args[1], ec)) {
    std::fprintf(stderr, "korvelin-cli: %s: is a folder, not a file to write\n", args[1].c_str());
    return 1;
  }
  // No kind is asked for: the conversion is the same for each format that load_song accepts.
  if (!load_song(args[0])) return 1;
  kv::ModResult r = kv::save_mod_file(args[1].c_str());
  if (r != kv::ModResult::OK) {
    char text[kv::DOS_PATH_MAX + 64];
    kv::mod_result_text(r, args[1].c_str(), text, sizeof text);
    std::fprintf(stderr, "korvelin-cli: %s\n", text);
    return 1;
  }
  return 0;
}

}  // namespace kvcli
