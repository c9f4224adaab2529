#pragma once
// Small helpers shared by the test programs.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

// Path of a file of the shared module corpus, e.g. corpus("mod/cant.mod").
std::filesystem::path corpus(const std::string& rel);
// Every regular file under a corpus folder, sorted.
std::vector<std::filesystem::path> corpus_files(const std::string& folder);
std::vector<uint8_t> read_bytes(const std::filesystem::path& p);
void write_bytes(const std::filesystem::path& p, const std::vector<uint8_t>& data);

// A fresh empty directory for one test, removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

}  // namespace kvtest
