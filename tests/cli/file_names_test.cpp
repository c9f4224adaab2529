// korvelin-cli's own file-name parts (file_names.h) give what
// std::filesystem::path gives, on names of every shape a command line brings.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "file_names.h"
#include "support/test_support.h"

namespace {

// Shapes where cutting at the last slash or dot would go wrong: "dir//song.mod" has the parent
// "dir" without a slash, ".hidden" is all stem and no extension, and "song..wav" splits into
// "song." and ".wav".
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
    // The names are all relative, because path's operator/ drops the left side for an absolute
    // one. An empty s must give the bare name, and "dir/" must not gain a second slash.
    for (const char* name : {"x.wav", ".x.wav.XXXXXX", "song.flac"}) {
      EXPECT_EQ(kvcli::joined(s, name), (p / name).string()) << '"' << s << "\" / " << name;
    }
  }
}

// Only what a shell hands over for standard input and <(...) has no name to
// give an output; a file or FIFO named with digits keeps its own.
TEST(FileNames, InputsWithoutANameOfTheirOwn) {
  for (const char* p : {"-", "/dev/stdin", "/dev/fd/63", "/proc/self/fd/5", "/proc/1234/fd/0", "fd/3"})
    EXPECT_TRUE(kvcli::names_no_file(p)) << p;
  // Each of these misses one condition: no digits after "fd/", a folder other than "fd", more than
  // digits in the name, or more than the single "-".
  for (const char* p : {"song.mod", "/dev/fd/", "/tmp/63", "63", "/dev/fd/63.mod", "songs/fdx/3", "--", "-.mod"})
    EXPECT_FALSE(kvcli::names_no_file(p)) << p;
}

TEST(FileNames, SongTitlesMadeFileNames) {
  // Slashes become dashes, control bytes go, and dots and spaces go from the front, while at the
  // end " . .x. " loses its space but keeps its dot. A title of dots alone leaves an empty name.
  // The literal with \x01 is in two pieces because the hex escape would otherwise take the "b" as
  // a digit.
  const std::pair<const char*, const char*> cases[] = {
      {"blue damage", "blue damage"},
      {"AC/DC", "AC-DC"},
      {"..hidden", "hidden"},
      {" . .x. ", "x."},
      {"a\x01" "b\x7f\tc\x1b[2J", "abc[2J"},
      {"//", "--"},
      {"\u00c4rger", "\u00c4rger"},
      {"...", ""},
      {"", ""},
  };
  for (const auto& [title, want] : cases) EXPECT_EQ(kvcli::file_name_from_title(title), want) << title;
}

TEST(FileNames, FoldersAndLinksToThem) {
  const kvtest::TempDir temp;
  const std::filesystem::path& dir = temp.path();
  std::filesystem::create_directories(dir / "sub");
  std::FILE* f = std::fopen((dir / "file").c_str(), "w");
  ASSERT_TRUE(f);
  std::fclose(f);
  // is_folder has to follow links: this one counts as a folder, while the dangling one below must
  // give false and not an error.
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
