/*
 * Turns the program's arguments into start-up options, and works out emergency copy names in both
 * directions. info_request only looks and changes nothing, while parse_command_line writes into
 * the shared startup record and uses emergency_copy_origin to recognise a copy as a module. The
 * naming functions work on strings alone and never touch the disk.
 */
#include "shell/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/dos.h"
#include "platform/program_state.h"

namespace kv {

StartupOptions startup;
const ProgramStateRecord startup_record{"start-up options", StateLayer::SHELL, [] { reset_record(startup); }};

const char* usage_text() {
  return "Korvelin 1.0 - music module editor and player\n"
         "usage: korvelin.exe [module.mod] [options]\n"
         "command line options:\n"
         "-NCHARS   - normal charset = disable useing of graphical windows\n"
         "-NMOUSE   - normal mouse = disable useing of graphical mouse\n"
         "-NHBACKGR - no higlighted background = 8 colors for background\n"
         "-GRAY     - convert all colors to gray scale (useful for mono VGA)\n"
         "-NOMOUSE  - disable mouse\n"
         "\n"
         "note:\n"
         "When VGA or EGA card is not detected, options NCHARS, NMOUSE and NHBACKGR\n"
         "are automaticaly used.\n";
}

// The first match wins, so "--version --help" gives VERSION. The comparison is exact: other
// spellings or upper case give NONE.
InfoRequest info_request(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--help") return InfoRequest::HELP;
    if (arg == "--version") return InfoRequest::VERSION;
  }
  return InfoRequest::NONE;
}

std::string help_text() {
  return std::string(usage_text()) +
         "\n"
         "--help    - this text;  --version - the version\n"
         "An emergency copy of unsaved work (song.mod.save) opens as a module:\n"
         "korvelin song.mod.save; F2 then saves it as song.mod unless that is newer.\n"
         "KORVELIN_DISPLAY=sdl|term|headless picks the front end, KORVELIN_AUDIO=null\n"
         "plays silently; settings: $XDG_CONFIG_HOME/korvelin; see korvelin(1).\n";
}

const char* version_text() { return "korvelin 1.0\n"; }

namespace {

// Compares the part of s before end with tail. Only s is lowered, so tail must be given in lower
// case.
bool ends_with_letters(const std::string& s, size_t end, const char* tail) {
  const size_t n = std::strlen(tail);
  if (end < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[end - n + i])) != tail[i]) return false;
  return true;
}

}  // namespace

std::string emergency_copy_origin(const std::string& path) {
  // The copy is NAME.save, or NAME.save.N when that was taken.
  size_t end = path.size();
  size_t digits = end;
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(path[digits - 1]))) --digits;
  // For "song.mod.save.3" the digits start at 14 and the dot is at 13, so end becomes 13. Digits
  // without a dot before them, as in "song.mod.save3", leave end alone and the name is then turned
  // down.
  if (digits < end && digits > 0 && path[digits - 1] == '.') end = digits - 1;
  if (!ends_with_letters(path, end, ".save")) return {};
  end -= 5;
  // With end at 0, end - 1 would wrap round and the search would cover the whole path.
  const size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
  const size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  // A file of a kind the program reads, with a name before its extension.
  if (end < name_start + 5) return {};
  for (const char* kind : {".mod", ".mds", ".nst", ".stm", ".sts"})
    if (ends_with_letters(path, end, kind)) return path.substr(0, end);
  return {};
}

namespace {

// The longest file name, and how much shorter a cut name can come out.
constexpr size_t LONGEST_NAME = DOS_NAME_MAX - 1;
// A UTF-8 character has at most four bytes, so stepping back to its first byte loses at most
// three.
constexpr size_t UTF8_BACK_OFF = 3;

}  // namespace

std::string emergency_copy_name(const std::string& name, int number) {
  const std::string tail = ".save" + (number ? "." + std::to_string(number) : std::string());
  if (name.size() + tail.size() <= LONGEST_NAME) return name + tail;
  const size_t dot = name.rfind('.');
  // A dot in first place starts a hidden file's name and not an extension.
  std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  // Keeping a (short) extension needs at least one letter before it.
  if (extension.size() + tail.size() >= LONGEST_NAME) extension.clear();
  // This branch is reached only when name and tail together are too long, so keep is below
  // name.size() and name[keep] can be read. That byte is the first one dropped: if it continues a
  // character, the cut moves back to where the character starts.
  size_t keep = LONGEST_NAME - tail.size() - extension.size();
  while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return name.substr(0, keep) + extension + tail;
}

// True also for an uncut name that happens to be within three bytes of the limit, hence "maybe".
bool emergency_copy_maybe_cut(const std::string& copy_name) {
  return copy_name.size() + UTF8_BACK_OFF >= LONGEST_NAME;
}

// Arguments are taken in order, and a later module name replaces an earlier one. On a false
// return, what the arguments before the refused one set stays in startup.
bool parse_command_line(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // Options are compared upper-cased with "/" read as "-"; the module path
    // itself is kept as typed, since upper-casing a Linux path names another file.
    std::string up = arg;
    std::transform(up.begin(), up.end(), up.begin(), [](unsigned char c) { return std::toupper(c); });
    // An absolute path is changed here too, but only in this copy: "/home/a.mod" becomes
    // "-HOME/A.MOD", which matches no option and still ends in ".MOD".
    if (!up.empty() && up[0] == '/') up[0] = '-';
    if (up == "-NCHARS") {
      startup.opt_normal_charset = true;
    } else if (up == "-NMOUSE") {
      startup.opt_text_mouse = true;
    } else if (up == "-NHBACKGR") {
      startup.opt_eight_backgrounds = true;
    } else if (up == "-GRAY") {
      startup.opt_gray = true;
    } else if (up == "-NOMOUSE") {
      startup.opt_no_mouse = true;
    } else if (((up.size() >= 4 && up.compare(up.size() - 4, 4, ".MOD") == 0) ||
                !emergency_copy_origin(arg).empty()) &&
               arg.size() <= MODULE_ARG_MAX) {
      startup.module_named = true;
      startup.command_line_module = arg;
      startup.handed_over = false;
    } else if (startup.no_terminal && arg.size() <= MODULE_ARG_MAX) {
      // Nobody would see the usage text.
      startup.module_named = true;
      startup.command_line_module = arg;
      startup.handed_over = true;
      startup.odd_argument = true;
    } else {
      // A module path longer than MODULE_ARG_MAX also ends here, with or without a terminal.
      return false;
    }
  }
  return true;
}

}  // namespace kv
