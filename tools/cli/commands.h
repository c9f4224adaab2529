#pragma once
// The sub-commands of korvelin-cli. Each gets the arguments after its name
// and returns the exit code.
#include <string>
#include <vector>

namespace kvcli {

using Args = std::vector<std::string>;

int cmd_info(const Args& args);
int cmd_convert(const Args& args);
int cmd_play(const Args& args);
int cmd_render(const Args& args);
int cmd_trace(const Args& args);

}  // namespace kvcli
