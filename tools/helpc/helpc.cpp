// korvelin-helpc: compiles the help pages (help/NNN-name.txt) into the
// program's help file.
//
//   korvelin-helpc <page folder> <output file>
//
// Every page is checked against what the viewer can show (16 lines of 69
// characters, 20 links, a stored length below 2000 bytes, links to pages
// that exist), so a page that would be cut or a dead link stops the build
// instead of showing up on the screen.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int TOPICS = 1000;
// One past the highest topic number a file name can give, so the stored link number ~1000~ cannot
// clash with a page.
constexpr int GO_BACK = 1000;
// MAX_STORED counts CR LF pairs and link markup as well as visible text, and keeps a length well
// inside its two-byte table entry.
constexpr size_t MAX_LINES = 16, MAX_COLS = 69, MAX_LINKS = 20, MAX_STORED = 1999;
constexpr int REQUIRED[] = {0, 1};  // F1 and Shift-F1 inside the viewer

struct Page {
  int topic = 0;
  std::string name;
  fs::path file;
  std::vector<std::string> lines;
};

// Shared tally: build() compares it before and after a page, and main() writes nothing unless it
// is still zero.
int errors = 0;

void error(const fs::path& file, size_t line, const std::string& message) {
  std::fprintf(stderr, "%s:%zu: %s\n", file.string().c_str(), line, message.c_str());
  ++errors;
}

// Takes the name without its extension. "007-keys" gives topic 7 and name "keys"; "1234-keys"
// fails because reading stops after three digits and finds '4' instead of '-'. The outputs are set
// only on success.
bool parse_file_name(const std::string& base, int* topic, std::string* name) {
  size_t i = 0;
  int n = 0;
  while (i < base.size() && i < 3 && base[i] >= '0' && base[i] <= '9') n = n * 10 + (base[i++] - '0');
  if (i == 0 || i >= base.size() || base[i] != '-' || i + 1 == base.size()) return false;
  for (size_t k = i + 1; k < base.size(); ++k) {
    const char c = base[k];
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  *topic = n;
  *name = base.substr(i + 1);
  return true;
}

bool read_page(const fs::path& file, Page& page) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error(file, 0, "cannot read");
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  std::string text = all.str();
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // The file is opened in binary mode, so CR LF endings leave a CR here; dropping it keeps it
    // out of the column count and the printable check.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    page.lines.push_back(line);
  }
  while (!page.lines.empty() && page.lines.back().empty()) page.lines.pop_back();
  return true;
}

// A link target: a topic number, a page name, or "back".
int resolve(const std::string& target, const std::map<std::string, int>& names) {
  if (target == "back") return GO_BACK;
  // All-digit targets of up to four characters are taken as topic numbers before page names are
  // tried, and the size limit keeps stoi within range. An unknown name gives -1.
  if (!target.empty() && target.find_first_not_of("0123456789") == std::string::npos && target.size() <= 4)
    return std::stoi(target);
  auto it = names.find(target);
  return it == names.end() ? -1 : it->second;
}

// The page as the viewer reads it (CR LF lines, numeric links), or empty
// after reporting what is wrong.
std::string build(const Page& page, const std::map<std::string, int>& names,
                  const std::map<int, const Page*>& topics) {
  std::string out;
  // Checking goes on after an error so that one run reports as many problems as possible; a
  // changed count at the end makes the result empty.
  const int before = errors;
  size_t links = 0;
  if (page.lines.size() > MAX_LINES)
    error(page.file, MAX_LINES + 1, "more than " + std::to_string(MAX_LINES) + " lines");
  for (size_t n = 0; n < page.lines.size(); ++n) {
    const std::string& line = page.lines[n];
    size_t visible = 0;
    for (size_t i = 0; i < line.size();) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      if (c == '~') {
        // In "See ~keys~the keys~." i is 4, mid 9 and end 18, so the target is "keys" and the text
        // "the keys". If keys is topic 12, "See ~12~the keys~." is stored, with 13 visible
        // characters.
        const size_t mid = line.find('~', i + 1);
        // When mid is npos it is passed on as it is, since npos + 1 wraps to 0 and the search
        // would find earlier tildes.
        const size_t end = mid == std::string::npos ? mid : line.find('~', mid + 1);
        if (end == std::string::npos) {
          error(page.file, n + 1, "unclosed link (write ~target~text~)");
          break;
        }
        const std::string target = line.substr(i + 1, mid - i - 1);
        const std::string shown = line.substr(mid + 1, end - mid - 1);
        const int topic = resolve(target, names);
        if (topic < 0 || (topic != GO_BACK && !topics.count(topic)))
          error(page.file, n + 1, "link to a page that does not exist: " + target);
        if (shown.empty()) error(page.file, n + 1, "link without visible text");
        ++links;
        visible += shown.size();
        // The 0 for an unresolved target is only a filler: the error already reported makes
        // build() discard this text.
        out += "~" + std::to_string(topic < 0 ? 0 : topic) + "~" + shown + "~";
        i = end + 1;
        continue;
      }
      if (c < 32 || c > 126) {
        error(page.file, n + 1, "only printable ASCII characters, no tabs");
        break;
      }
      out += static_cast<char>(c);
      ++visible;
      ++i;
    }
    if (visible > MAX_COLS) error(page.file, n + 1, "line longer than " + std::to_string(MAX_COLS) + " characters");
    // CR LF separates lines, so none follows the last one.
    if (n + 1 < page.lines.size()) out += "\r\n";
  }
  if (links > MAX_LINKS) error(page.file, 0, "more than " + std::to_string(MAX_LINKS) + " links");
  if (out.size() > MAX_STORED) error(page.file, 0, "page longer than " + std::to_string(MAX_STORED) + " bytes");
  if (errors != before) return {};
  return out;
}

// stored[j] = plain[j] ^ plain[j + 1]; the last byte stays.
void encode(std::string& s) {
  // Going forward matters: s[j + 1] must still be plain when it is used. Bytes 41 42 43 (hex)
  // become 03 01 43, and a reader undoes this from the last byte back.
  for (size_t j = 0; j + 1 < s.size(); ++j) s[j] = static_cast<char>(s[j] ^ s[j + 1]);
}

// Low byte first: 0x1234 in two bytes is written as 34 12. Bits above the given width are dropped.
void put_le(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvelin-helpc <page folder> <output file>\n");
    return 2;
  }
  const fs::path folder = argv[1];
  const fs::path output = argv[2];
  std::error_code ec;
  std::vector<Page> pages;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file() || entry.path().extension() != ".txt") continue;
    Page page;
    page.file = entry.path();
    if (!parse_file_name(entry.path().stem().string(), &page.topic, &page.name)) {
      error(page.file, 0, "name must be NNN-name.txt (topic 0-999, then lower-case letters, digits, -)");
      continue;
    }
    if (read_page(page.file, page)) pages.push_back(std::move(page));
  }
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", folder.string().c_str(), ec.message().c_str());
    return 1;
  }

  std::map<std::string, int> names;
  // Points into pages, which must not grow or be reordered from here on.
  std::map<int, const Page*> topics;
  for (const Page& p : pages) {
    if (topics.count(p.topic)) error(p.file, 0, "topic " + std::to_string(p.topic) + " given twice");
    if (names.count(p.name)) error(p.file, 0, "page name " + p.name + " given twice");
    topics[p.topic] = &p;
    names[p.name] = p.topic;
  }
  for (int t : REQUIRED)
    if (!topics.count(t)) error(folder, 0, "no page for topic " + std::to_string(t));

  std::string file;
  // Topics without a page keep offset 0 and length 0.
  std::vector<uint32_t> offsets(TOPICS, 0), lengths(TOPICS, 0);
  // The map runs in ascending topic order, so the layout does not depend on the order in which the
  // folder is listed.
  for (const auto& [topic, page] : topics) {
    std::string text = build(*page, names, topics);
    encode(text);
    offsets[topic] = static_cast<uint32_t>(file.size());
    lengths[topic] = static_cast<uint32_t>(text.size());
    file += text;
  }
  if (errors) {
    std::fprintf(stderr, "%d error(s); %s not written\n", errors, output.string().c_str());
    return 1;
  }
  // The tables follow the page texts, so offsets count from the start of the file. They take a
  // fixed 4000 + 2000 bytes at its end.
  for (uint32_t o : offsets) put_le(file, o, 4);
  for (uint32_t l : lengths) put_le(file, l, 2);

  // Written beside and renamed, so a failed build leaves no half file.
  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    // Closing before the test flushes the buffer, so a late write failure such as a full disk is
    // noticed too.
    out.close();
    if (!out) {
      std::fprintf(stderr, "%s: cannot write\n", temporary.string().c_str());
      fs::remove(temporary, ec);
      return 1;
    }
  }
  fs::rename(temporary, output, ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", output.string().c_str(), ec.message().c_str());
    // This reuses ec, so the rename message has to be printed first.
    fs::remove(temporary, ec);
    return 1;
  }
  return 0;
}
