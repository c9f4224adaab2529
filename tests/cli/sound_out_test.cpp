// render's output files (sound_out.h): a WAV whose length comes only at the
// end (the render stops where the song does) is the same file, byte for
// byte, as the one whose length was known first, RIFF or RF64, and gives
// back the blocks it took ahead.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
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

}  // namespace
