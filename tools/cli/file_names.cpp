/*
 * Takes paths apart and puts them together as plain text; only is_folder and same_file ask the
 * file system, and a failed stat there simply gives false. extension_of and stem_of cut the last
 * part at the same point, so stem plus extension gives that part back. No state is kept between
 * calls.
 */
#include "file_names.h"

#include <sys/stat.h>

namespace kvcli {

namespace {

bool only_slashes(const std::string& path) {
  return !path.empty() && path.find_first_not_of('/') == std::string::npos;
}

// Where the extension of a last part starts (npos: none).
size_t extension_at(const std::string& name) {
  if (name == "." || name == "..") return std::string::npos;
  const size_t dot = name.rfind('.');
  // A name without a dot passes rfind's npos straight through.
  return dot == 0 ? std::string::npos : dot;
}

}  // namespace

bool is_folder(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string file_name_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_of(const std::string& path) {
  if (only_slashes(path)) return path;
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  // Steps back over doubled slashes: "a//b" gives "a", while "//b" reaches 0 and gives "/".
  size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  return end == 0 ? std::string("/") : path.substr(0, end);
}

std::string extension_of(const std::string& path) {
  const std::string name = file_name_of(path);
  const size_t at = extension_at(name);
  return at == std::string::npos ? std::string() : name.substr(at);
}

std::string stem_of(const std::string& path) {
  const std::string name = file_name_of(path);
  const size_t at = extension_at(name);
  return at == std::string::npos ? name : name.substr(0, at);
}

std::string joined(const std::string& folder, const std::string& name) {
  // The empty test also guards back() below and keeps a bare name from landing in the root.
  if (folder.empty() || (!name.empty() && name[0] == '/')) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool names_no_file(const std::string& path) {
  if (path == "-" || path == "/dev/stdin") return true;
  const std::string name = file_name_of(path);
  const std::string folder = folder_of(path);
  const bool descriptor = !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
  // The size test keeps size() - 3 from wrapping around on a short folder.
  return descriptor && (folder == "fd" || (folder.size() > 3 && folder.compare(folder.size() - 3, 3, "/fd") == 0));
}

std::string file_name_from_title(const std::string& title) {
  std::string out;
  for (const char c : title) {
    // Unsigned, or UTF-8 bytes from 0x80 up could compare as negative and be dropped as controls.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    // Tests out, not the title, so "../a" becomes "-a".
    if (out.empty() && (c == '.' || c == ' ')) continue;
    out += c == '/' ? '-' : c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool same_file(const std::string& output, const std::string& input) {
  struct stat out{}, in{};
  if (::stat(output.c_str(), &out) != 0) return false;
  const int got = input == "-" ? ::fstat(0, &in) : ::stat(input.c_str(), &in);
  // Inode numbers are unique only within one device, so both must match.
  return got == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino;
}

}  // namespace kvcli
