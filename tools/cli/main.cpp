// korvelin-cli: the editor's module and player libraries on the command line.
#include <cstdio>
#include <cstring>

#include "commands.h"

namespace {

void usage(FILE* f) {
  std::fputs(
      "usage: korvelin-cli COMMAND [arguments]\n"
      "  info [--json] FILE        summary of a module\n"
      "  convert IN OUT            read a module and write it as a 31-sample MOD\n"
      "  play FILE [options]       play a module once through\n"
      "  render FILE -o OUT [options]  write a module to a WAV or FLAC file\n"
      "  trace FILE [options]      one line per played row (--ticks: per tick)\n"
      "options of play, render and trace:\n"
      "  --device speaker|da|sb|stereo-da1|stereo-da2|sbpro|adlib   (default sbpro)\n"
      "  --quality 0|1|2  --surround 0|1|2  --mixing-rate HZ  --tempo N  --loops N\n"
      "  --resample HZ (render only)\n",
      f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "--help")) {
    usage(argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  kvcli::Args args(argv + 2, argv + argc);
  const char* cmd = argv[1];
  if (!std::strcmp(cmd, "info")) return kvcli::cmd_info(args);
  if (!std::strcmp(cmd, "convert")) return kvcli::cmd_convert(args);
  if (!std::strcmp(cmd, "play")) return kvcli::cmd_play(args);
  if (!std::strcmp(cmd, "render")) return kvcli::cmd_render(args);
  if (!std::strcmp(cmd, "trace")) return kvcli::cmd_trace(args);
  std::fprintf(stderr, "korvelin-cli: unknown command \"%s\"\n", cmd);
  usage(stderr);
  return 2;
}
