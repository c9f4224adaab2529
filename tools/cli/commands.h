#pragma once
// The sub-commands of korvelin-cli. Each gets the arguments after its name
// and returns the exit code.
#include <string>
#include <vector>

namespace kvcli {

using Args = std::vector<std::string>;

// Whether s ends with tail (lower case), in any case.
bool ends_with_nocase(const std::string& s, const char* tail);

// What a file is, by its content: a MOD of 31 or 15 samples, a Scream
// Tracker 2 module (samples inside) or song (instruments in files).
enum class FileKind { MOD31, MOD15, STM, STS };
const char* kind_name(FileKind k);
// Tells what the file is; prints the one-line reason and returns false when
// it is a folder, cannot be opened or is of a kind the program does not read.
bool identify(const std::string& path, FileKind* kind);
// Reads the file into the module (module_startup first); prints the one-line
// reason and returns false when it cannot. "-" is standard input; it, a pipe
// or a FIFO is read whole into memory at its first load (at most 64 MiB), and
// later loads read that copy.
bool load_song(const std::string& path, FileKind* kind = nullptr);
// Reads the inputs among paths that can be read only once (see load_song)
// now, so that child processes share them.
void read_stream_inputs(const std::vector<std::string>& paths);
// The song's name in the file, as its reader takes it (every kind read keeps
// it in its first 20 bytes), up to its first zero; "" when the file cannot
// be read, without a word (the load says why). A stream is read into memory
// for it, as a load reads it.
std::string song_name_of(const std::string& path);
// --instruments: where a song's instruments are (empty: as configured, else
// beside the song); and the folder the last song load looked in.
extern std::string instruments_option;
extern std::string instruments_directory_used;

// Outside text (file names, option values) as a terminal is safely shown:
// control characters escaped ("\\e", "\\t", "\\x01", "\\u009b"), bytes that
// are no UTF-8 as "\\xNN"; everything else as it is.
std::string shown(const std::string& s);
// An input as messages name it: "standard input" for "-", else the path.
std::string input_name(const std::string& path);
// "korvelin-cli: " and the message, escaped, on standard error.
void say(const std::string& message);
// What the reader had to repair or could not find in the last load, one
// sentence each.
std::vector<std::string> read_notes();
// The notes on standard error, each after the file's name.
void warn_notes(const std::string& path);

// The signal that ended the command (0: none); main raises it again with its
// default action once everything is given back.
extern int ending_signal;

int cmd_info(const Args& args);
int cmd_convert(const Args& args);
int cmd_play(const Args& args);
int cmd_render(const Args& args);
int cmd_trace(const Args& args);

}  // namespace kvcli
