#pragma once
// The parts of a file's name the tools take apart and put together, as
// std::filesystem's path would (its library would bring the C++ locales
// and streams into every start of the program).
#include <string>

namespace kvcli {

// Whether path names a folder (a link to one counts).
bool is_folder(const std::string& path);
// The last part: "" when the path ends in a slash.
std::string file_name_of(const std::string& path);
// The path without its last part and the slashes before it: "" for a bare
// name, "/" for a name in the root.
std::string folder_of(const std::string& path);
// The last part's extension from its last dot ("" for none, for a name that
// only starts with a dot, and for "." and ".."), and the part before it.
std::string extension_of(const std::string& path);
std::string stem_of(const std::string& path);
// name in folder (a slash between them when folder needs one).
std::string joined(const std::string& folder, const std::string& name);

// Whether path names no file whose name could name an output: "-",
// /dev/stdin, and the descriptors a shell's <(...) gives (/dev/fd/63,
// /proc/self/fd/5).
bool names_no_file(const std::string& path);
// Whether output and input lead (links followed) to one existing file; an
// input "-" is standard input. Writing there would replace the module.
bool same_file(const std::string& output, const std::string& input);
// A song's name (UTF-8) made a file name: controls dropped, a slash made a
// dash, no leading dots or spaces, no trailing spaces; "" when nothing is
// left.
std::string file_name_from_title(const std::string& title);

}  // namespace kvcli
