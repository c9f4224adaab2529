#pragma once

#include <string>

namespace kv {

// The program: start-up, main loop, shut-down. Returns the exit code.
int korvelin_main(int argc, char** argv);

// The start-up steps once the front end, the sound hardware and the exit
// hook are in place and `startup` holds the parsed command line: toolkit,
// module, driver, the command-line module, the desktop, silent standard
// output, the break handler and the player's timer. Then main_loop runs.
void start_program();
// The shut-down steps, without ending the process.
void stop_program();

// How the program ends once main_loop has returned.
struct ProgramEnd {
  int exit_code = 0;  // 0, or 128 + the signal that ended the program
  std::string note;   // a line for standard error once the terminal is back
};
// The shut-down steps; when a signal (or the lost terminal) ended the
// program with unsaved work, the emergency copy is written first.
[[nodiscard]] ProgramEnd end_program();
// The song just read from the emergency copy `copy` (a full path) of the
// file `origin`, as work no song file holds yet: Save takes the file's name
// only where that loses nothing (the file is older than the copy, or gone,
// and the copy lies where the file was, under a name not cut short);
// otherwise F2 asks for one (as it does for a Scream Tracker file's name,
// offering a MOD of that name). A later emergency copy goes beside `origin`.
// Returns the line for the help line that says which.
std::string adopt_recovered_copy(const std::string& copy, const std::string& origin);
// Writes the whole module safely to "NAME.save" beside the file the song
// came from (loaded, saved, or named on the command line; "noname.mod.save"
// in the module folder for a song without one), or, when that folder cannot
// be written, into the user's data folder, or at last into a new private
// folder under $TMPDIR (or /tmp), removed again when the copy fails there
// too. Never over any file: when "NAME.save" is there, "NAME.save.1", ".2"
// ...; a name too long for that is cut (emergency_copy_name). The path is
// in full, "" when no copy could be written.
struct EmergencyCopy {
  std::string path;
  bool temporary = false;  // in the temporary folder
};
[[nodiscard]] EmergencyCopy write_emergency_copy();
// The one line for standard error that names the copy and how to open it.
std::string emergency_copy_note(const EmergencyCopy& copy);

}  // namespace kv
