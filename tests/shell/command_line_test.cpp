/*
 * Checks how start-up arguments become settings, and how names of emergency copies are built and
 * read back. A table of argument lists runs through the parser, which returns whether the line is
 * valid and leaves its findings in the global kv::startup, so each case starts by resetting it.
 * The copy-name tests go both ways: from a module name and number to a copy's name, and from a
 * copy's name back to the module's. The last tests cover the help and version requests and the
 * wording of the usage text.
 */
#include <gtest/gtest.h>

#include "shell/command_line.h"
#include "support/test_support.h"

namespace {

// Rows are filled by position. A rejected row stops after ok, and the remaining members become
// false or empty.
struct Case {
  const char* name;
  std::vector<std::string> args;
  bool ok;
  // This order must match the table: in "dash nomouse" the fifth flag after ok is the true one, so
  // it sets no_mouse.
  bool charset, text_mouse, eight_bg, gray, no_mouse, named;
  std::string module;
};

class CommandLine : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLine, ParsesOptionsAndModule) {
  const Case& c = GetParam();
  // Without this, an option set by an earlier case would still be on in the next.
  kv::startup = {};
  EXPECT_EQ(kv::parse_command_line(c.args), c.ok);
  // For a rejected line only the return value is checked, not what the parser left in startup.
  if (!c.ok) return;
  EXPECT_EQ(kv::startup.opt_normal_charset, c.charset);
  EXPECT_EQ(kv::startup.opt_text_mouse, c.text_mouse);
  EXPECT_EQ(kv::startup.opt_eight_backgrounds, c.eight_bg);
  EXPECT_EQ(kv::startup.opt_gray, c.gray);
  EXPECT_EQ(kv::startup.opt_no_mouse, c.no_mouse);
  EXPECT_EQ(kv::startup.module_named, c.named);
  EXPECT_EQ(kv::startup.command_line_module, c.module);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        Case{"nothing", {}, true, false, false, false, false, false, false, ""},
        Case{"dash nomouse", {"-nomouse"}, true, false, false, false, false, true, false, ""},
        Case{"slash NoMouse", {"/NoMouse"}, true, false, false, false, false, true, false, ""},
        Case{"four options", {"-NCHARS", "-NMOUSE", "-NHBACKGR", "-GRAY"}, true, true, true, true, true, false, false,
             ""},
        // The module may stand before or after the options; the last one wins,
        // and its path keeps its case.
        Case{"module before an option", {"Songs/Tune.mod", "-gray"}, true, false, false, false, true, false, true,
             "Songs/Tune.mod"},
        Case{"last module wins", {"-gray", "a.MOD", "b/Second.Mod"}, true, false, false, false, true, false, true,
             "b/Second.Mod"},
        Case{"another extension", {"song.xm"}, false},
        Case{"no extension", {"mod"}, false},
        Case{"only the extension", {".mod"}, true, false, false, false, false, false, true, ".mod"},
        Case{"unknown option", {"-nchars", "-fast"}, false},
        Case{"name too long", {std::string(5000, 'a') + ".mod"}, false},
        // An emergency copy opens as the module it holds.
        Case{"emergency copy", {"-gray", "Songs/Tune.MOD.save"}, true, false, false, false, true, false, true,
             "Songs/Tune.MOD.save"},
        Case{"numbered emergency copy", {"song.mod.save.12"}, true, false, false, false, false, false, true,
             "song.mod.save.12"},
        Case{"copy of another kind", {"notes.txt.save"}, false},
        Case{"a bare save", {"song.save"}, false}),
    [](const ::testing::TestParamInfo<Case>& i) { return kvtest::case_name(i.param.name); });

// The file a copy was made of: the name before ".save" (and its number),
// when that is a module the program reads.
TEST(EmergencyCopyOrigin, IsTheNameBeforeSave) {
  // An empty origin means the path is not a copy. Only one ".save" is taken off, so
  // "song.mod.save.save" leaves "song.mod.save", which is no module. In "dir.mod/.save" the
  // extension belongs to the directory and does not count.
  const std::pair<const char*, const char*> cases[] = {
      {"song.mod.save", "song.mod"},
      {"/music/Song.MOD.SAVE", "/music/Song.MOD"},
      {"a.b/song.mod.save.3", "a.b/song.mod"},
      {"tune.stm.save", "tune.stm"},
      {"noname.mod.save.1", "noname.mod"},
      {"song.mod", ""},
      {"song.mod.save.", ""},
      {"song.mod.save.x1", ""},
      {"song.mod.save.save", ""},
      {"dir.mod/.save", ""},
      {".save", ""},
      {"/.mod.save", ""},
  };
  for (const auto& [path, origin] : cases) EXPECT_EQ(kv::emergency_copy_origin(path), origin) << path;
}

// Names beyond the file system's 255 bytes lose letters before their
// extension; the copy still opens as one.
TEST(EmergencyCopyName, FitsTheFileSystem) {
  // With ".mod" this makes 254 bytes, and ".save" would bring it to 259. Dropping four letters
  // gives 246 + 4 + 5 = 255; ".save.9999" takes five more, leaving 241.
  const std::string y250(250, 'y');
  const struct {
    std::string name;
    // Zero means the copy gets no number.
    int number;
    std::string copy;
  } cases[] = {
      {"song.mod", 0, "song.mod.save"},
      {"song.mod", 12, "song.mod.save.12"},
      {y250 + ".mod", 0, y250.substr(0, 246) + ".mod.save"},
      {y250 + ".mod", 9999, y250.substr(0, 241) + ".mod.save.9999"},
      {y250 + "yyyy", 0, y250.substr(0, 250) + ".save"},           // no extension
      {"a." + y250 + "yy", 0, "a." + y250.substr(0, 248) + ".save"},  // no room for it
  };
  for (const auto& c : cases) {
    const std::string copy = kv::emergency_copy_name(c.name, c.number);
    EXPECT_EQ(copy, c.copy) << c.name;
    EXPECT_LE(copy.size(), 255u);
  }
  // The origin found here is the shortened name, 244 letters and ".mod", so it differs from the
  // module's real name.
  EXPECT_FALSE(kv::emergency_copy_origin(kv::emergency_copy_name(y250 + ".mod", 3)).empty());
  EXPECT_TRUE(kv::emergency_copy_maybe_cut(kv::emergency_copy_name(y250 + ".mod", 3)));
  EXPECT_FALSE(kv::emergency_copy_maybe_cut("song.mod.save"));
}

TEST(Usage, HelpAndVersionAnswerBeforeAnythingElse) {
  using kv::InfoRequest;
  // Help wins even behind a module and ahead of an unknown option.
  EXPECT_EQ(kv::info_request({"song.mod", "--help", "-bad"}), InfoRequest::HELP);
  EXPECT_EQ(kv::info_request({"--version"}), InfoRequest::VERSION);
  // Only the Linux spelling: the DOS options are the ones folded in case.
  EXPECT_EQ(kv::info_request({"--HELP", "-help", "song.mod"}), InfoRequest::NONE);
  // --help still shows the usage text itself.
  EXPECT_EQ(kv::help_text().rfind(kv::usage_text(), 0), 0u);
}

TEST(Usage, HasTheExactLines) {
  // Matching is byte for byte, spelling included, and the newlines in the patterns pin whole
  // lines.
  const std::string& u = kv::usage_text();
  EXPECT_NE(u.find("\nusage: korvelin.exe [module.mod] [options]\ncommand line options:\n"), std::string::npos);
  EXPECT_NE(u.find("\n-NHBACKGR - no higlighted background = 8 colors for background\n"), std::string::npos);
  EXPECT_NE(u.find("\n\nnote:\nWhen VGA or EGA card is not detected, options NCHARS, NMOUSE and NHBACKGR\n"
                   "are automaticaly used.\n"),
            std::string::npos);
}

}  // namespace
