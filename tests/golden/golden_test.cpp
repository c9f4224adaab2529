// Golden traces: every corpus song, played once through by korvelin-cli
// trace --ticks, must give exactly the ticks it gave when its trace was
// written. The files hold one hash per played row (NAME.rows) and, for short
// songs, the whole text (NAME.ticks), so a difference is shown at its first
// tick. KORVELIN_GOLDEN_UPDATE=1 writes the files again (regenerate.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// The folders of the corpus that hold songs to play (broken/ holds damaged
// files, tried elsewhere).
const char* const FOLDERS[] = {"mod", "stm", "behaviour"};
// Songs of at most this many ticks keep their whole trace.
constexpr size_t FULL_TEXT_TICKS = 2000;

fs::path golden_dir() { return fs::path(KORVELIN_SOURCE_DIR) / "tests" / "golden"; }

bool updating() {
  const char* v = std::getenv("KORVELIN_GOLDEN_UPDATE");
  return v && *v && std::string(v) != "0";
}

struct Song {
  std::string folder;
  std::string file;  // the song's file name in its corpus folder
  fs::path golden(const char* ext) const { return golden_dir() / folder / (file + ext); }
  fs::path song() const { return kvtest::corpus(folder + "/" + file); }
};

void PrintTo(const Song& s, std::ostream* os) { *os << s.folder << "/" << s.file; }

// The songs with a golden trace and the songs of the corpus, each once.
std::vector<Song> all_songs() {
  std::vector<Song> songs;
  auto add = [&](const std::string& folder, const std::string& file) {
    for (const Song& s : songs)
      if (s.folder == folder && s.file == file) return;
    songs.push_back({folder, file});
  };
  std::error_code ec;
  for (const char* folder : FOLDERS) {
    for (const auto& e : fs::directory_iterator(golden_dir() / folder, ec)) {
      const fs::path p = e.path();
      if (p.extension() == ".rows") add(folder, p.stem().string());
    }
    if (kvtest::corpus_available()) {
      for (const auto& e : fs::directory_iterator(kvtest::corpus(folder), ec))
        if (e.is_regular_file()) add(folder, e.path().filename().string());
    }
  }
  std::sort(songs.begin(), songs.end(),
            [](const Song& a, const Song& b) { return a.folder + "/" + a.file < b.folder + "/" + b.file; });
  return songs;
}

std::string quoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The tool's trace of the song; false with the reason when it failed.
bool trace_of(const fs::path& song, std::string& out, std::string& why) {
  const fs::path cli = fs::path(KORVELIN_BINARY_DIR) / "korvelin-cli";
  const std::string cmd = quoted(cli.string()) + " trace --ticks " + quoted(song.string()) + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    why = "cannot run " + cli.string();
    return false;
  }
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int status = pclose(p);
  if (status != 0) {
    why = cmd + " ended with status " + std::to_string(status) + ": " + out.substr(0, 300);
    return false;
  }
  return true;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// A played row: its tick lines, the first one being its row tick.
struct Row {
  std::string where;  // "position pattern row" of its lines
  size_t first_line;  // index of its row tick in the whole trace
  size_t ticks;
  uint64_t hash;
};

uint64_t fnv1a(uint64_t h, const std::string& s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

std::vector<Row> rows_of(const std::vector<std::string>& lines) {
  std::vector<Row> rows;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::istringstream f(lines[i]);
    unsigned position = 0, pattern = 0, row = 0, tick = 0;
    f >> position >> pattern >> row >> tick;
    if (tick == 0 || rows.empty()) {
      rows.push_back({std::to_string(position) + " " + std::to_string(pattern) + " " + std::to_string(row), i, 0,
                      0xcbf29ce484222325ull});
    }
    Row& r = rows.back();
    r.hash = fnv1a(r.hash, lines[i] + "\n");
    ++r.ticks;
  }
  return rows;
}

std::string row_line(const Row& r) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(r.hash));
  return r.where + " " + std::to_string(r.ticks) + " " + hash;
}

const char ROWS_HEADER[] =
    "# korvelin-cli trace --ticks, one line per played row: position pattern row,\n"
    "# its number of ticks, and the FNV-1a 64 hash of its tick lines.\n";

std::string read_text(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << text;
  ASSERT_TRUE(f.good()) << "cannot write " << p;
}

std::string hint() { return "(tests/golden/regenerate.sh writes the traces again)"; }

class GoldenTrace : public ::testing::TestWithParam<Song> {};

TEST_P(GoldenTrace, TicksAreAsWritten) {
  KV_REQUIRE_CORPUS();
  const Song& s = GetParam();
  const fs::path rows_file = s.golden(".rows"), ticks_file = s.golden(".ticks");
  if (!fs::exists(s.song())) {
    if (updating()) {
      fs::remove(rows_file);
      fs::remove(ticks_file);
      return;
    }
    FAIL() << "a golden trace of a song the corpus does not hold: " << rows_file << " " << hint();
  }
  std::string text, why;
  ASSERT_TRUE(trace_of(s.song(), text, why)) << why;
  const std::vector<std::string> lines = lines_of(text);
  ASSERT_FALSE(lines.empty()) << s.song() << " gave no trace";
  const std::vector<Row> rows = rows_of(lines);

  if (updating()) {
    std::string out = ROWS_HEADER;
    for (const Row& r : rows) out += row_line(r) + "\n";
    write_text(rows_file, out);
    if (lines.size() <= FULL_TEXT_TICKS)
      write_text(ticks_file, text);
    else
      fs::remove(ticks_file);
    return;
  }

  ASSERT_TRUE(fs::exists(rows_file)) << "no golden trace for " << s.song() << " " << hint();
  // The whole text, where kept: the first tick that differs.
  if (fs::exists(ticks_file)) {
    const std::vector<std::string> want = lines_of(read_text(ticks_file));
    for (size_t i = 0; i < std::max(want.size(), lines.size()); ++i) {
      const std::string golden = i < want.size() ? want[i] : "(the song has ended)";
      const std::string now = i < lines.size() ? lines[i] : "(the song has ended)";
      ASSERT_EQ(now, golden) << s.song() << ": first difference at tick line " << i + 1
                      << " (position pattern row tick, then period step volume of each track) " << hint();
    }
  }
  // The hash of every played row: the first row that differs, with the
  // ticks it has now.
  std::vector<std::string> want;
  for (const std::string& l : lines_of(read_text(rows_file)))
    if (!l.empty() && l[0] != '#') want.push_back(l);
  for (size_t i = 0; i < std::max(want.size(), rows.size()); ++i) {
    const std::string w = i < want.size() ? want[i] : "(the song has ended)";
    const std::string g = i < rows.size() ? row_line(rows[i]) : "(the song has ended)";
    if (g == w) continue;
    std::string now;
    if (i < rows.size()) {
      for (size_t k = 0; k < rows[i].ticks; ++k) now += "  " + lines[rows[i].first_line + k] + "\n";
    }
    FAIL() << s.song() << ": played row " << i + 1 << " differs (position pattern row ticks hash)\n"
           << "  expected " << w << "\n  now      " << g << "\n"
           << "its ticks now (first tick line " << (i < rows.size() ? rows[i].first_line + 1 : 0) << "):\n"
           << now << hint();
  }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GoldenTrace);
INSTANTIATE_TEST_SUITE_P(Songs, GoldenTrace, ::testing::ValuesIn(all_songs()), [](const auto& info) {
  std::string n = info.param.folder + "_" + info.param.file;
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

}  // namespace
