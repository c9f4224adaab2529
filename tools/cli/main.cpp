// korvelin-cli: the editor's module and player libraries on the command line.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "commands.h"
#include "module/mod_file.h"
#include "platform/terminal_text.h"

namespace {

// Shared by usage and by the help of play, render and trace, so a change here shows in all four.
// It is text only: the ranges are enforced by the literals in parse_options, and the default
// device comes from DEFAULT_DEVICE. A limit or device name changed in one place has to be changed
// in the other.
constexpr const char* PLAY_OPTIONS =
    "  --device NAME       speaker, da, sb, stereo-da1, stereo-da2, sbpro (default) or adlib\n"
    "  --quality 0|1|2     the device's output quality (default 0)\n"
    "  --surround 0|1|2    surround of the stereo devices (default 0)\n"
    "  --mixing-rate HZ    5000 to 65535 (default 16000)\n"
    "  --tempo N           0 to 40, ticks per second = N x 2.5 (default 20: 50 a second)\n"
    "  --loops N           how often the song may come back (default 0): a song ends when it\n"
    "                      runs out, or when it would start a position it has already\n"
    "                      started N + 1 times; so 0 plays it once through and N more\n"
    "                      plays a looping song N more times; either way its last row\n"
    "                      runs all its ticks before the sound stops\n"
    "  --start POS         begin at position POS of the song (default 0)\n"
    "  --mute LIST         tracks that play silent, as 1,3 (as Tracks & Volumes does)\n"
    "  --solo LIST         only these tracks sound, as 2 or 1,4\n"
    "  --instruments DIR   where a Scream Tracker song's instrument files are\n"
    "  --                  the end of the options: the arguments after it are files\n";

// Kept apart from PLAY_OPTIONS because parse_options refuses --time and --fade for trace, so
// trace's help must not list them.
constexpr const char* TIME_OPTIONS =
    "  --time SECONDS      stop after this long, 0.001 to 10000000 (as 90 or 12.5)\n"
    "  --fade SECONDS      fade out over the last SECONDS (0 to 3600), at the end of --time\n"
    "                      or of the last loop of a song that loops (a song that ends stays\n"
    "                      as it is)\n";

// Pairs a command word with the text that its --help prints. The text holds only what is
// particular to the command; main appends the shared option texts after it.
struct Help {
  const char* command;
  const char* text;
};

// Only the help lookup uses this table; commands are run by the separate chain of ifs in main. A
// new command needs both: without a row here its --help is handed to the command as an ordinary
// argument.
constexpr Help HELPS[] = {
    {"info",
     "usage: korvelin-cli info [--json] [--loops N] [--instruments DIR] FILE\n"
     "Reads a module and prints its format, name, positions, patterns, sequence, time,\n"
     "size, creator and samples, and what the reader had to repair.\n"
     "The time is what the player plays once through (mm:ss.mmm), found by running the\n"
     "player's sequencer over the song: the length play shows and render writes.\n"
     "  --json              the same as one JSON object: duration_ms (that time, in ms),\n"
     "                      looping (true: the song would go on; it stopped by the loop\n"
     "                      rule), loops (as given) and notes (the reader's repairs, as\n"
     "                      the text's note lines); playing_time is the editor's estimate\n"
     "                      of the Module Info window (seconds, or \"looping\"), as before\n"
     "  --loops N           the time with N more loops (see play --help)\n"
     "  --instruments DIR   where a Scream Tracker song's instrument files are\n"
     "example: korvelin-cli info --json song.mod | jq .duration_ms\n"},
    {"convert",
     "usage: korvelin-cli convert [--instruments DIR] IN OUT\n"
     "Reads a module (MOD or Scream Tracker 2) and writes it as a 31-sample MOD file.\n"
     "OUT is written beside itself and renamed into place only when it is whole. What the\n"
     "reader had to repair (a file cut short, missing instruments) is said on standard\n"
     "error; the file is still written. An OUT of - is standard output.\n"},
    {"play",
     "usage: korvelin-cli play FILE... [options]\n"
     "Plays modules through the emulated sound device on the host's audio output, one\n"
     "after another (a file that cannot be read is named and passed over).\n"
     "On a terminal it shows each song, then one status line that fits the terminal's\n"
     "width; keys:\n"
     "  Space pause/resume   q or Esc quit   Left/Right previous/next position\n"
     "  + / -  tempo up/down (as the Tempo dialog)   1-4 mute/unmute a track\n"
     "  n or >  next file    p or <  previous file\n"
     "With the song on a pipe (cat a.mod | korvelin-cli play -) the keys come from\n"
     "the terminal (/dev/tty). In the background (play a.mod &) it plays on without\n"
     "keys or status line; fg takes them.\n"
     "Without a terminal, or with -q, it prints nothing but errors.\n"
     "options:\n"
     "  -q, --quiet         no song lines, no status line, no keys\n"
     "  --shuffle           the files in a random order\n"
     "  --repeat-list       start the list again after its last file\n"},
    {"render",
     "usage: korvelin-cli render FILE -o OUT.wav|OUT.flac|- [options]\n"
     "       korvelin-cli render FILE... -o DIR [--format wav|flac] [-j N] [options]\n"
     "Writes what the device plays into a WAV or FLAC file, faster than real time. With a\n"
     "folder, one file per input named after it; the files are rendered side by side and\n"
     "each is the same, byte for byte, as a render of that file alone. A file that fails is\n"
     "reported and the others go on. A song that loops stops by the --loops rule.\n"
     "options:\n"
     "  -o, --output OUT    a .wav or .flac file, a folder, or - for standard output\n"
     "                      (a WAV, or with --format raw the bare samples, described on\n"
     "                      standard error)\n"
     "  --format wav|flac|raw  the files written into a folder (default wav); raw: -o -\n"
     "  -j, --jobs N        at most N files at once (default: every core)\n"
     "  --bits 8|16         8 (default): the device's values; 16: the same values scaled\n"
     "  --resample HZ       the file's rate (default: the device's own), always 16 bits\n"
     "  --resample-quality quick|medium|high  the rate converter (default medium)\n"
     "                      quick and medium: our own filters, high: libsoxr's; medium\n"
     "                      cannot be told from high, quick can on bright songs\n"
     "  --split-tracks      one file per track: NAME.1.wav .. NAME.4.wav, each what that\n"
     "                      track alone plays through the device\n"
     "  -n, --no-clobber    leave an existing output alone and name it (exit code 1)\n"
     "A WAV past 4 GiB is written as RF64.\n"
     "examples: korvelin-cli render song.mod -o - | aplay\n"
     "          korvelin-cli render song.mod -o - --resample 44100 | sox - song.mp3\n"
     "          korvelin-cli render song.mod --split-tracks -o stems/song.wav\n"},
    {"trace",
     "usage: korvelin-cli trace FILE [--ticks] [options]\n"
     "Prints what the player plays: one line per row (position pattern row speed, then per\n"
     "track period and volume; a muted track's volume is 0), or with --ticks one line per\n"
     "tick (position pattern row tick, then per track the period, the mixer's step and its\n"
     "volume at that tick).\n"
     "options:\n"
     "  --ticks             one line per tick\n"},
};

// The stream is a parameter because --version prints to standard output, while usage also goes to
// standard error when no command was given.
void print_version(FILE* f) {
  std::fprintf(f, "korvelin-cli %d.%d\n", kv::KORVELIN_MAJOR, kv::KORVELIN_MINOR);
}

// Asked-for help goes to standard output and ends through stdout_written; help shown because the
// command is missing goes to standard error with exit code 2, so a pipe reading the output does
// not receive it as data.
void usage(FILE* f) {
  print_version(f);
  std::fputs(
      "usage: korvelin-cli COMMAND [arguments]\n"
      "       korvelin-cli COMMAND --help    help on one command\n"
      "       korvelin-cli --version\n"
      "commands:\n"
      "  info [--json] FILE            summary of a module, with the time it plays\n"
      "  convert IN OUT                read a module and write it as a 31-sample MOD\n"
      "  play FILE... [options]        play modules, with keys on a terminal\n"
      "  render FILE -o OUT [options]  write a module to a WAV or FLAC file, or to -\n"
      "  render FILE... -o DIR         one file per module, on every core\n"
      "  trace FILE [--ticks]          one line per played row (--ticks: per tick)\n"
      "Files are told apart by content: MOD (31 samples signed M.K., M!K!, M&K!, FLT4 or\n"
      "4CHN, or 15 samples) and Scream Tracker 2 modules (.stm) and songs (.sts). A FILE\n"
      "(or IN) of - is standard input; it, a pipe or a FIFO (as <(...)) is read whole, at\n"
      "most 64 MiB.\n"
      "options of play, render and trace:\n",
      f);
  // The text is printed in pieces so that the same option strings the single commands show can
  // stand between the command list and the exit codes.
  std::fputs(PLAY_OPTIONS, f);
  std::fputs("options of play and render:\n", f);
  std::fputs(TIME_OPTIONS, f);
  std::fputs(
      "exit codes:\n"
      "  0  done (play: also ended by q or Esc)\n"
      "  1  a file could not be read, written or played (render: any of them)\n"
      "  2  bad command line: unknown command or option, missing or bad value\n"
      "  128+N  ended by signal N (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP): once the terminal\n"
      "         is given back the signal is raised again, so a shell's loop stops too\n",
      f);
}

// Matches the whole argument. main tests the first argument with it and then every argument after
// the command, wherever it stands, so a request for help wins over the other options.
bool is_help(const std::string& a) { return a == "--help" || a == "-h"; }

}  // namespace


// Settles the cases that need no module first (no command, general help, version, help on a
// command), then runs one command and turns its result, or the signal that ended it, into the way
// the process ends.
int main(int argc, char** argv) {
  // Has to come before argv[1] is made into a string, since with no arguments that entry is null.
  if (argc < 2) {
    usage(stderr);
    return 2;
  }
  const std::string cmd = argv[1];
  if (is_help(cmd)) {
    usage(stdout);
    // The exit code is whatever stdout_written returns instead of a fixed 0, so the outcome of
    // writing the text can reach the caller.
    return kv::stdout_written("korvelin-cli");
  }
  if (cmd == "--version" || cmd == "-V") {
    print_version(stdout);
    return kv::stdout_written("korvelin-cli");
  }
  // Program name and command word are left out, so index 0 is the command's first own argument.
  // With a command alone the range is empty, and the command itself reports what it lacks.
  kvcli::Args args(argv + 2, argv + argc);
  // Looks for a help request before any command runs: "render a.mod -o a.wav --help" prints the
  // help and renders nothing. If the command has no such argument the loops simply run out and
  // control goes on to the commands below.
  for (const Help& h : HELPS) {
    if (cmd != h.command) continue;
    for (const std::string& a : args) {
      if (!is_help(a)) continue;
      std::fputs(h.text, stdout);
      // Follows what parse_options accepts: play and render get both shared texts, trace only the
      // first, info and convert neither.
      if (cmd == "play" || cmd == "render" || cmd == "trace") std::fputs(PLAY_OPTIONS, stdout);
      if (cmd == "play" || cmd == "render") std::fputs(TIME_OPTIONS, stdout);
      return kv::stdout_written("korvelin-cli");
    }
  }
  // -1 stands for "no command matched". A command must therefore return 0 or more; a negative
  // result would be reported below as an unknown command.
  int rc = -1;
  if (cmd == "info") rc = kvcli::cmd_info(args);
  if (cmd == "convert") rc = kvcli::cmd_convert(args);
  if (cmd == "play") rc = kvcli::cmd_play(args);
  if (cmd == "render") rc = kvcli::cmd_render(args);
  if (cmd == "trace") rc = kvcli::cmd_trace(args);
  if (rc < 0) {
    kvcli::say("unknown command \"" + cmd + "\"");
    std::fputs("Try \"korvelin-cli --help\".\n", stderr);
    return 2;
  }
  // signal_exit_code sets ending_signal when a command stops because of a signal. It is 0
  // otherwise, which is no signal number, so ordinary endings skip this block.
  if (const int sig = kvcli::ending_signal) {
    // Ended by a signal: everything is given back, so end by it as well,
    // and a shell's loop of commands stops as it does for other programs.
    std::fflush(nullptr);
    // With the default action back in place the raise below ends the process instead of calling a
    // handler. That kind of ending does not flush stdio buffers, which is why they are flushed
    // before this.
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    // A signal mask can be inherited from the parent process. If the signal were still blocked,
    // raise would only leave it pending and the process would go on to an ordinary return.
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
  }
  // Reached on ordinary endings, and also if raise comes back; rc then still carries the 128+N
  // code, such as 130 for signal 2.
  return rc;
}
