#include "shell/command_line.h"

#include <algorithm>
#include <cctype>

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
         "KORVELIN_DISPLAY=sdl|term|headless picks the front end, KORVELIN_AUDIO=null\n"
         "plays silently; settings: $XDG_CONFIG_HOME/korvelin; see korvelin(1).\n";
}

const char* version_text() { return "korvelin 1.0\n"; }

bool parse_command_line(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    // Options are compared upper-cased with "/" read as "-"; the module path
    // itself is kept as typed, since upper-casing a Linux path names another file.
    std::string up = arg;
    std::transform(up.begin(), up.end(), up.begin(), [](unsigned char c) { return std::toupper(c); });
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
    } else if (up.size() >= 4 && up.compare(up.size() - 4, 4, ".MOD") == 0 && arg.size() <= MODULE_ARG_MAX) {
      startup.module_named = true;
      startup.command_line_module = arg;
      startup.handed_over = false;
    } else if (startup.no_terminal && arg.size() <= MODULE_ARG_MAX) {
      // Nobody would see the usage text.
      startup.module_named = true;
      startup.command_line_module = arg;
      startup.handed_over = true;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace kv
