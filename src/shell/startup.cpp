#include "shell/startup.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/frontend.h"
#include "platform/video.h"
#include "shell/command_line.h"
#include "shell/placeholder_desktop.h"

namespace kv {

int korvelin_main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!parse_command_line(args)) {
    std::fputs(usage_text().c_str(), stdout);
    return 1;
  }

  std::string why;
  auto fe = make_front_end("", &why);
  if (!fe) {
    std::fprintf(stderr, "korvelin: no display: %s\n", why.c_str());
    return 1;
  }
  platform_set_front_end(std::move(fe));
  video_reset();

  run_placeholder_desktop();

  platform_close_front_end();
  return 0;
}

}  // namespace kv
