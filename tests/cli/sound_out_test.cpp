// render's output files (sound_out.h): a WAV whose length comes only at the
// end (the render stops where the song does) is the same file, byte for
// byte, as the one whose length was known first, RIFF or RF64, and gives
// back the blocks it took ahead. An output that is a link is written
// through to its target, and a replaced file keeps its mode.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "module/mod_builder.h"
#include "sound_out.h"
#include "support/test_support.h"

namespace {

struct Case {
  uint8_t channels;
  uint8_t bits;
  uint64_t frames;
  uint64_t riff_limit;  // lowered: the file is RF64
};

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
  std::fclose(f);
  return bytes;
}

// The values a case writes: a frame more than it has, so no piece reads
// past them.
std::vector<uint8_t> case_values(const Case& c) { return kvtest::noise(c.frames * c.channels + 1, 3); }

// The case's frames through SoundOut in pieces of every size, as the
// render hands them over: in place where it can, else copied.
void write_file(const std::string& path, const Case& c, bool length_known) {
  kvcli::SoundFormat f;
  f.device_rate = 1193182.0 / 74;
  f.bits = c.bits;
  f.device_frames = c.frames;
  f.length_known = length_known;
  f.riff_limit = c.riff_limit;
  kvcli::SoundOut out;
  std::string why;
  ASSERT_TRUE(out.open(path, f, &why)) << why;
  const std::vector<uint8_t> values = case_values(c);
  const size_t pieces[] = {1, 1935, 32768, 7, 4000, 20000};
  for (uint64_t at = 0, i = 0; at < c.frames; ++i) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(pieces[i % 6], c.frames - at));
    const uint8_t* from = values.data() + at * c.channels;
    if (uint8_t* to = i % 2 ? out.direct(n, c.channels) : nullptr) {
      std::copy(from, from + n * c.channels, to);
      out.direct_done(n);
    } else {
      out.write(from, n, c.channels);
    }
    at += n;
  }
  ASSERT_TRUE(out.close(&why)) << why;
}

TEST(SoundOut, TheLengthLastGivesTheFileOfTheLengthFirst) {
  const kvtest::TempDir dir;
  constexpr uint64_t RIFF = 0xFFFFFFFFull;
  const Case cases[] = {
      {1, 8, 0, RIFF},      {2, 8, 0, RIFF},      {1, 8, 1, RIFF},       {2, 8, 1, RIFF},
      {1, 8, 3, RIFF},      {1, 16, 3, RIFF},     {2, 8, 4099, RIFF},    {1, 8, 300001, RIFF},
      {2, 8, 300001, RIFF}, {2, 16, 300001, RIFF}, {1, 8, 2000000, RIFF},
      // RF64: the data moves up to make room for its header, across more
      // than one piece of the move.
      {1, 8, 3, 36}, {1, 8, 1001, 1000}, {2, 16, 300001, 1000}, {1, 8, 2500001, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.bits) + " bits, " +
                 std::to_string(c.frames) + " frames, RIFF limit " + std::to_string(c.riff_limit));
    const std::string first = (dir / "first.wav").string(), last = (dir / "last.wav").string();
    write_file(first, c, true);
    write_file(last, c, false);
    const std::vector<uint8_t> a = file_bytes(first), b = file_bytes(last);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b) << a.size() << " and " << b.size() << " bytes";
    const uint64_t data = c.frames * c.channels * (c.bits / 8);
    const bool rf64 = data + (data & 1) + 36 > c.riff_limit;
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), rf64 ? "RF64" : "RIFF");
    EXPECT_EQ(b.size(), (rf64 ? 80 : 44) + data + (data & 1));
    // The data are the values handed over, in order (8 bits: as they are;
    // 16: v - 128 in the top byte), whatever pieces the writes cut them in.
    const std::vector<uint8_t> values = case_values(c);
    const size_t header = rf64 ? 80 : 44;
    size_t wrong = 0;
    for (uint64_t i = 0; i < c.frames * c.channels && header + i * (c.bits / 8) < b.size(); ++i) {
      const uint8_t v = values[i];
      if (c.bits == 8 ? b[header + i] != v : b[header + 2 * i] != 0 || b[header + 2 * i + 1] != uint8_t(v - 128))
        ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    // The blocks taken ahead are given back: no more than the file's own.
    struct stat st{};
    ASSERT_EQ(::stat(last.c_str(), &st), 0);
    EXPECT_LE(static_cast<uint64_t>(st.st_blocks) * 512, (b.size() + 65535) / 65536 * 65536);
  }
}

// Where the sound goes when -o names a link or a file that is there: the
// link stays and its target gets the sound, the old file's mode stays; with
// no_clobber anything by that name (a dangling link too) is left alone.
TEST(SoundOut, ALinkIsWrittenThroughAndTheOldModeKept) {
  namespace fs = std::filesystem;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const mode_t made = 0666 & ~mask;
  const auto file = [](const fs::path& p, mode_t mode) {
    fs::create_directories(p.parent_path());
    std::FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(::chmod(p.c_str(), mode), 0);
  };
  const auto link = [](const fs::path& at, const std::string& to) {
    fs::create_directories(at.parent_path());
    fs::create_symlink(to, at);
  };
  struct LinkCase {
    const char* what;
    std::function<void(const fs::path&)> before;
    const char* out;       // the output's name in the case's folder
    bool no_clobber;
    const char* sound_in;  // the file that holds the sound after; "": none
    mode_t mode;           // its mode
    const char* error;     // part of the failure; "": none
  };
  const LinkCase cases[] = {
      {"a link to a file", [&](const fs::path& d) { file(d / "real/out.wav", 0640); link(d / "o.wav", "real/out.wav"); },
       "o.wav", false, "real/out.wav", 0640, ""},
      {"a private file", [&](const fs::path& d) { file(d / "p.wav", 0600); }, "p.wav", false, "p.wav", 0600, ""},
      {"a file open to all", [&](const fs::path& d) { file(d / "p.wav", 0666); }, "p.wav", false, "p.wav", 0666, ""},
      {"a new file", [](const fs::path&) {}, "new.wav", false, "new.wav", made, ""},
      {"a dangling link makes its target", [&](const fs::path& d) { fs::create_directories(d / "real"); link(d / "d.wav", "real/new.wav"); },
       "d.wav", false, "real/new.wav", made, ""},
      {"a relative link in another folder",
       [&](const fs::path& d) { file(d / "real/out.wav", 0600); link(d / "sub/rel.wav", "../real/out.wav"); }, "sub/rel.wav",
       false, "real/out.wav", 0600, ""},
      {"links to a link", [&](const fs::path& d) {
         file(d / "real/out.wav", 0600);
         link(d / "mid.wav", (d / "real/out.wav").string());
         link(d / "o.wav", "mid.wav");
       }, "o.wav", false, "real/out.wav", 0600, ""},
      {"a dangling link into a missing folder", [&](const fs::path& d) { link(d / "d.wav", "nowhere/x.wav"); }, "d.wav", false,
       "", 0, "cannot create"},
      {"a link to a pipe", [&](const fs::path& d) {
         ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
         link(d / "o.wav", "pipe");
       }, "o.wav", false, "", 0, "is not a regular file"},
      {"links round in a circle", [&](const fs::path& d) { link(d / "a.wav", "b.wav"); link(d / "b.wav", "a.wav"); }, "a.wav",
       false, "", 0, "cannot create"},
      {"no_clobber and a link to a file",
       [&](const fs::path& d) { file(d / "real/out.wav", 0600); link(d / "o.wav", "real/out.wav"); }, "o.wav", true, "", 0,
       "already there"},
      {"no_clobber and a dangling link", [&](const fs::path& d) { fs::create_directories(d / "real"); link(d / "d.wav", "real/new.wav"); },
       "d.wav", true, "", 0, "already there"},
      {"no_clobber and a new file", [](const fs::path&) {}, "new.wav", true, "new.wav", made, ""},
  };
  const kvtest::TempDir dir;
  int n = 0;
  for (const LinkCase& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path d = dir / ("case" + std::to_string(n++));
    fs::create_directories(d);
    c.before(d);
    const fs::path out = d / c.out;
    const bool was_link = fs::is_symlink(out);
    const std::string link_was = was_link ? fs::read_symlink(out).string() : std::string();
    kvcli::SoundFormat f;
    f.device_rate = 1193182.0 / 74;
    f.device_frames = 1000;
    f.no_clobber = c.no_clobber;
    std::string why;
    bool ok;
    {
      kvcli::SoundOut sound;
      ok = sound.open(out.string(), f, &why);
      if (ok) {
        const std::vector<uint8_t> values(1000, 128);
        sound.write(values.data(), values.size(), 1);
        ok = sound.close(&why);
      }
    }
    EXPECT_EQ(ok, *c.error == 0) << why;
    if (*c.error) {
      EXPECT_NE(why.find(c.error), std::string::npos) << why;
    }
    if (was_link) {
      EXPECT_TRUE(fs::is_symlink(out)) << "the link was replaced";
      if (fs::is_symlink(out)) {
        EXPECT_EQ(fs::read_symlink(out).string(), link_was);
      }
    }
    if (*c.sound_in) {
      struct stat st{};
      EXPECT_EQ(::lstat((d / c.sound_in).c_str(), &st), 0) << c.sound_in << " is not there";
      EXPECT_TRUE(S_ISREG(st.st_mode));
      EXPECT_EQ(st.st_size, 44 + 1000);
      EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    // Nothing else was written: files that were there are still empty, and
    // no temporary is left.
    for (const auto& e : fs::recursive_directory_iterator(d)) {
      const std::string name = e.path().filename().string();
      EXPECT_NE(name[0], '.') << e.path();
      if (fs::is_regular_file(e.symlink_status()) && e.path() != d / c.sound_in) {
        EXPECT_EQ(e.file_size(), 0u) << e.path();
      }
    }
  }
}

}  // namespace
