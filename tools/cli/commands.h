#pragma once
// The sub-commands of korvelin-cli. Each gets the arguments after its name
// and returns the exit code.
#include <string>
#include <vector>

namespace kvcli {

using Args = std::vector<std::string>;

// Whether s ends with tail (lower case), in any case.
bool ends_with_nocase(const std::string& s, const char* tail);

// What a file is, by its name: a MOD (".mod", ".nst", ".mds" or anything
// else), a Scream Tracker module (".stm") or song (".sts").
enum class FileKind { MOD, STM, STS };
FileKind file_kind(const std::string& path);
// Reads the file into the module (module_startup first); prints the one-line
// reason and returns false when it cannot.
bool load_song(const std::string& path);

int cmd_info(const Args& args);
int cmd_convert(const Args& args);
int cmd_play(const Args& args);
int cmd_render(const Args& args);
int cmd_trace(const Args& args);

}  // namespace kvcli
