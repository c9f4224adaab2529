// korvelin-cli's own file-name parts (file_names.h) give what
// std::filesystem::path gives, on names of every shape a command line brings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "file_names.h"
#include "support/test_support.h"

namespace {

const char* const PATHS[] = {
    "", "song.mod", "SONG.MOD", "dir/song.mod", "dir//song.mod", "/song.mod", "//song.mod", "/", "//", "///",
    "dir/", "dir//", "a/b/", "./song.mod", "../song.mod", ".", "..", "dir/.", "dir/..", ".hidden", "dir/.hidden",
    "dir/.hidden.wav", "song.", "song..wav", "a.b.c", "dir.d/song", "dir.d/", "/abs/dir/out.wav",
    "out.wav/", "dir/x.y/z", " spaced name.mod", "ünïcode/ßong.mod", "-o.wav", "-", "a/b/c/d.e.f"};

TEST(FileNames, AgreeWithStdFilesystem) {
  for (const char* text : PATHS) {
    const std::string s = text;
    const std::filesystem::path p(s);
    EXPECT_EQ(kvcli::file_name_of(s), p.filename().string()) << '"' << s << '"';
    EXPECT_EQ(kvcli::folder_of(s), p.parent_path().string()) << '"' << s << '"';
    EXPECT_EQ(kvcli::extension_of(s), p.extension().string()) << '"' << s << '"';
    EXPECT_EQ(kvcli::stem_of(s), p.stem().string()) << '"' << s << '"';
    for (const char* name : {"x.wav", ".x.wav.XXXXXX", "song.flac"}) {
      EXPECT_EQ(kvcli::joined(s, name), (p / name).string()) << '"' << s << "\" / " << name;
    }
  }
}

TEST(FileNames, FoldersAndLinksToThem) {
  const kvtest::TempDir temp;
  const std::filesystem::path& dir = temp.path();
  std::filesystem::create_directories(dir / "sub");
  std::FILE* f = std::fopen((dir / "file").c_str(), "w");
  ASSERT_TRUE(f);
  std::fclose(f);
  std::filesystem::create_directory_symlink(dir / "sub", dir / "link");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  EXPECT_TRUE(kvcli::is_folder((dir / "sub").string()));
  EXPECT_TRUE(kvcli::is_folder((dir / "sub/").string()));
  EXPECT_TRUE(kvcli::is_folder((dir / "link").string()));
  EXPECT_FALSE(kvcli::is_folder((dir / "file").string()));
  EXPECT_FALSE(kvcli::is_folder((dir / "dangling").string()));
  EXPECT_FALSE(kvcli::is_folder((dir / "none").string()));
  EXPECT_FALSE(kvcli::is_folder(""));
}

}  // namespace
