#pragma once
// The help viewer behind F1: pages of "korvelin.hlp" with links, a back
// history and the index page. Install it with install_help_viewer() once the
// toolkit is started; the shell tells it the system directory whenever the
// configuration is read or the directories change.
//
// The file: topic texts anywhere, then 1000 little-endian 32-bit offsets and
// 1000 16-bit lengths as its last 6000 bytes. A stored topic has every byte
// but the last XORed with the plain byte after it. Lines end with CR LF; a
// link reads "~" topic "~" visible text "~".
#include <cstdint>

#include "platform/dos.h"

namespace kv {

constexpr const char* HELP_FILE_NAME = "korvelin.hlp";
constexpr int HELP_TOPIC_COUNT = 1000;
constexpr int HELP_HISTORY_SIZE = 50;
constexpr int HELP_MAX_LINKS = 20;
constexpr int HELP_TEXT_COLS = 70, HELP_TEXT_ROWS = 17;  // row 0 and column 0 stay empty

struct HelpLink {
  uint8_t col, row;  // first visible cell, interior coordinates
  uint8_t length;    // visible cells
  uint16_t topic;
};

struct HelpViewerState {
  char path[DOS_PATH_MAX] = "korvelin.hlp";  // system directory + HELP_FILE_NAME
  // Also look in the installed data folder, beside the executable and in
  // the current directory when the configured path has no help file (tests
  // turn it off).
  bool search_fallbacks = true;
  DosHandle file = DOS_NO_HANDLE;
  int64_t file_length = 0;
  uint16_t topic = 0;  // the page shown
  uint16_t history[HELP_HISTORY_SIZE] = {};
  uint8_t history_pos = 0;
  HelpLink links[HELP_MAX_LINKS] = {};
  uint8_t link_count = 0;
  uint8_t current_link = 0;
};
extern HelpViewerState ui_help_viewer;
// Everything back to the start; the path becomes "korvelin.hlp" (the
// current directory) and the fallbacks are on.
void reset_help_viewer();

// Path = directory + "korvelin.hlp"; a "/" is put between when the
// directory does not end with one. Empty: the current directory.
void set_help_directory(const char* system_directory);

// The viewer, run by show_help (ui/help.h) for F1.
void run_help_viewer();
// set_help_viewer(run_help_viewer).
void install_help_viewer();

// Undoes the XOR chain of a stored topic in place.
void help_decode(uint8_t* bytes, uint32_t count);

}  // namespace kv
