#pragma once
// The command line: options and the module to load.
#include <string>
#include <vector>

namespace kv {

struct StartupOptions {
  bool opt_normal_charset = false;  // -NCHARS
  bool opt_text_mouse = false;      // -NMOUSE
  bool opt_eight_backgrounds = false;  // -NHBACKGR
  bool opt_gray = false;            // -GRAY
  bool opt_no_mouse = false;        // -NOMOUSE
  bool module_named = false;
  std::string command_line_module;  // as typed: a Linux path keeps its case
  bool keep_stdout = false;         // in-process runs (tests) keep standard output
  // Started without a terminal (by a desktop): set before the parse. A file
  // that cannot be opened as the command line opens it is then handed over
  // to the desktop, which opens it as LOAD would, or says why it cannot.
  bool no_terminal = false;
  bool handed_over = false;
  // An argument a terminal would refuse (neither an option nor a module
  // name) was taken as that file: refused all the same when there is no
  // window to show it in either.
  bool odd_argument = false;
};

extern StartupOptions startup;

// Longest module path taken from the command line.
constexpr size_t MODULE_ARG_MAX = 4095;

// The usage text, banner first, one line each, ending in a newline.
const char* usage_text();

// --help and --version, the Linux programs' own options, answered before
// anything starts (exit code 0).
enum class InfoRequest { NONE, HELP, VERSION };
InfoRequest info_request(const std::vector<std::string>& args);
// The usage text and what the Linux build adds to it, for --help.
std::string help_text();
// "korvelin 1.0", for --version.
const char* version_text();

// The name of the file an emergency copy was made of: "song.mod" for
// "song.mod.save" or "song.mod.save.3", in any case, the folder kept
// ("dir/song.mod.save" gives "dir/song.mod"); "" for a name that is not one
// of a module the program reads.
std::string emergency_copy_origin(const std::string& path);
// The file name of the emergency copy of file `name`: "NAME.save", or with
// a number "NAME.save.N". A name too long for the file system with that
// tail is cut before its extension ("LONG.mod" gives "LO.mod.save"), never
// inside a UTF-8 character, so the copy still opens as a module.
std::string emergency_copy_name(const std::string& name, int number);
// Whether the copy's file name is so long that emergency_copy_name may have
// cut it: the name before ".save" may then not be its file's.
bool emergency_copy_maybe_cut(const std::string& copy_name);

// Parses the arguments after the program name into `startup`. A module
// name ends in ".MOD" or is an emergency copy (emergency_copy_origin).
// Returns false when an argument is neither an option nor a module name
// (the caller prints the usage text and ends with exit code 1); without a
// terminal any such argument is the file to open, handed over to the
// desktop (and odd_argument is set).
[[nodiscard]] bool parse_command_line(const std::vector<std::string>& args);

}  // namespace kv
