#include "editor/undo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "editor/desktop.h"
#include "editor/editor_state.h"
#include "module/module.h"
#include "platform/interrupts.h"
#include "platform/program_state.h"
#include "player/player_ops.h"
#include "ui/window.h"

namespace kv {

namespace {

// nullptr: the slot holds no pattern / no sample blocks.
using PatternCopy = std::shared_ptr<const Pattern>;
using SampleBytes = std::shared_ptr<const std::vector<uint8_t>>;

// Bytes of every pattern and sample copy alive. Each copy subtracts its own
// bytes when its last holder lets it go, so dropping a step or starting
// again keeps the sum right; it lives outside the history for that reason.
size_t copies_bytes = 0;

struct CountedDelete {
  size_t bytes;
  template <class T>
  void operator()(const T* p) const {
    copies_bytes -= bytes;
    delete p;
  }
};

PatternCopy counted(const Pattern& p) {
  PatternCopy r(new Pattern(p), CountedDelete{sizeof(Pattern)});
  copies_bytes += sizeof(Pattern);
  return r;
}

SampleBytes counted(std::vector<uint8_t>&& bytes) {
  const size_t n = bytes.size();
  SampleBytes r(new std::vector<uint8_t>(std::move(bytes)), CountedDelete{n});
  copies_bytes += n;
  return r;
}

struct SongPart {
  char song_name[SONG_NAME_CHARS + 1];
  uint8_t sequence[SEQUENCE_AREA];
  uint8_t song_length;
  uint8_t pattern_count;
  bool operator==(const SongPart&) const = default;
};

struct SampleHeader {
  char name[SAMPLE_NAME_CHARS + 1];
  uint16_t length;
  uint8_t volume;
  int8_t finetune;
  uint16_t loop_start;
  uint16_t loop_length;
  bool operator==(const SampleHeader&) const = default;
};

// Two states are taken to hold the same data when their pointers are equal. That works because
// current_bytes hands back the known copy whenever the bytes have not changed.
struct SampleState {
  SampleHeader header{};
  SampleBytes data;     // the bytes of the blocks; nullptr = none held
  uint64_t stamp = 0;   // the slot's data_stamp when `data` was read (history's own copy only)
};

// Where the editor was before a change.
struct Place {
  uint8_t pattern, top_row, cursor_row, cursor_column, cursor_track;
};

struct PatternChange {
  uint8_t p;
  PatternCopy before, after;
};

struct SampleChange {
  uint8_t s;
  SampleState before, after;
};

struct SongChange {
  SongPart before, after;
};

// A pattern or sample slot appears at most once in a step, since the checkpoint walks each number
// once. apply counts on this when it pairs new sample blocks with their slots.
struct Step {
  Place place{};
  std::vector<PatternChange> patterns;
  std::vector<SongChange> song;  // none or one
  std::vector<SampleChange> samples;
  bool empty() const { return patterns.empty() && song.empty() && samples.empty(); }
};

struct UndoHistory {
  std::deque<Step> steps;
  // Splits the list into undo and redo: with 10 steps and applied at 7, steps[6] is undone next
  // and steps[7] is redone next.
  size_t applied = 0;       // steps[0 .. applied) are in the song
  uint64_t dropped = 0;     // steps gone from the front
  int64_t saved_at = -1;    // position of the saved song; -1 = none reachable
  bool tracking = false;    // the copy below is taken
  uint64_t song_stamp = 0;  // the song the copy belongs to

  // The song as the history last saw it.
  PatternCopy patterns[MAX_PATTERNS];
  SongPart song{};
  SampleState samples[SAMPLE_COUNT];
  Place place{};
};

UndoHistory history;
const ProgramStateRecord undo_record{"undo history", StateLayer::FEATURES, reset_undo_history};

UndoHistory& h() { return history; }

// Counts changes since tracking began, so a position keeps its meaning when old steps drop off.
// With 1000 steps applied and none dropped it is 1000; one more change drops the oldest, giving 1
// + 1000 = 1001.
int64_t position() { return static_cast<int64_t>(h().dropped + h().applied); }

Place current_place() {
  return {editor.current_pattern, editor.top_row, editor.cursor_row, editor.cursor_column, editor.cursor_track};
}

// Whole arrays are copied, so a difference in the sequence beyond song_length, or in the name
// after its end, also counts as a change and is restored.
SongPart current_song() {
  const Module& m = the_module;
  SongPart s{};
  std::memcpy(s.song_name, m.song_name, sizeof s.song_name);
  std::memcpy(s.sequence, m.sequence, sizeof s.sequence);
  s.song_length = m.song_length;
  s.pattern_count = m.pattern_count;
  return s;
}

SampleHeader current_header(uint8_t s) {
  const SampleSlot& x = the_module.samples[s];
  SampleHeader r{};
  std::memcpy(r.name, x.name, sizeof r.name);
  r.length = x.length;
  r.volume = x.volume;
  r.finetune = x.finetune;
  r.loop_start = x.loop_start;
  r.loop_length = x.loop_length;
  return r;
}

// The slot's bytes; `like` is shared instead when it holds the same ones.
SampleBytes current_bytes(uint8_t s, const SampleBytes& like) {
  const SampleSlot& x = the_module.samples[s];
  if (!x.allocated) return nullptr;
  const uint32_t b1 = first_block_bytes(s), b2 = second_block_bytes(s);
  std::vector<uint8_t> bytes(b1 + b2, uint8_t{0});
  if (b1 && x.block1) std::memcpy(bytes.data(), x.block1, b1);
  if (b2 && x.block2) std::memcpy(bytes.data() + b1, x.block2, b2);
  if (like && *like == bytes) return like;
  return counted(std::move(bytes));
}

SampleState current_sample(uint8_t s, const SampleState& known) {
  SampleState r;
  r.header = current_header(s);
  r.stamp = the_module.samples[s].data_stamp;
  // The blocks are read again only if the stamp moved or the known copy disagrees with the slot
  // about holding data. The second test matters for start_tracking, which passes an empty state
  // with stamp 0: an allocated slot with that stamp would otherwise seem to hold nothing.
  r.data = r.stamp == known.stamp && (known.data != nullptr) == (the_module.samples[s].allocated != 0)
               ? known.data
               : current_bytes(s, known.data);
  return r;
}

PatternCopy copy_of(uint8_t p) {
  const Pattern* d = pattern_data(p);
  return d ? counted(*d) : nullptr;
}

// Two missing patterns are alike, and a missing one differs from any present one, even an empty
// one. So creating or removing a pattern is itself a change.
bool same_pattern(const Pattern* now, const PatternCopy& known) {
  if (!now || !known) return !now && !known;
  return std::memcmp(now, known.get(), PATTERN_BYTES) == 0;
}

// Takes the whole song as the starting point, so nothing done before this call can be undone. The
// reset puts position() at 0, which is why a song already saved gets saved_at 0.
void start_tracking() {
  reset_record(history);
  UndoHistory& u = h();
  for (uint8_t p = 0; p < MAX_PATTERNS; ++p) u.patterns[p] = copy_of(p);
  u.song = current_song();
  for (uint8_t s = 0; s < SAMPLE_COUNT; ++s) u.samples[s] = current_sample(s, SampleState{});
  u.place = current_place();
  u.song_stamp = the_module.song_stamp;
  u.saved_at = the_module.work_saved ? 0 : -1;
  u.tracking = true;
}

// The cell where two versions of a pattern first differ (a missing one
// reads as empty); false when they are alike.
bool first_difference(const PatternCopy& a, const PatternCopy& b, int* row, int* track) {
  static const Pattern EMPTY{};
  const Pattern& x = a ? *a : EMPTY;
  const Pattern& y = b ? *b : EMPTY;
  // Rows are the outer loop, so the topmost change wins, then the lowest track. Changes at row 4
  // track 3 and row 5 track 0 report row 4, track 3.
  for (int r = 0; r < ROWS_PER_PATTERN; ++r)
    for (int t = 0; t < TRACKS_PER_PATTERN; ++t)
      if (std::memcmp(x.cells[r][t].bytes, y.cells[r][t].bytes, sizeof(Cell)) != 0) {
        *row = r;
        *track = t;
        return true;
      }
  return false;
}

// Puts the parts of a step into the song: the state after it (forward) or
// before it. Memory is taken first, so a shortage changes nothing.
bool apply(const Step& st, bool forward) {
  UndoHistory& u = h();
  std::vector<uint8_t> taken_patterns;
  struct NewBlocks {
    uint8_t s;
    SampleBlocks blocks;
  };
  std::vector<NewBlocks> taken_blocks;
  auto give_back = [&] {
    for (NewBlocks& b : taken_blocks) free_sample_blocks(b.blocks);
    for (uint8_t p : taken_patterns) release_pattern(p);
  };
  for (const PatternChange& c : st.patterns) {
    if ((forward ? c.after : c.before) && !pattern_data(c.p)) {
      if (allocate_pattern(c.p) != MemoryResult::OK) {
        give_back();
        return false;
      }
      taken_patterns.push_back(c.p);
    }
  }
  for (const SampleChange& c : st.samples) {
    const SampleState& to = forward ? c.after : c.before;
    if (to.data && to.data != u.samples[c.s].data) {
      NewBlocks b{c.s, {}};
      if (allocate_sample_blocks(to.header.length, b.blocks) != MemoryResult::OK) {
        give_back();
        return false;
      }
      taken_blocks.push_back(b);
    }
  }

  {
    // The player reads patterns, the sequence and the counts from the
    // timer interrupt: it sees the song either before or after.
    InterruptLock lock;
    for (const PatternChange& c : st.patterns)
      if (const PatternCopy& to = forward ? c.after : c.before) std::memcpy(pattern_data(c.p), to.get(), PATTERN_BYTES);
    for (const SongChange& c : st.song) {
      const SongPart& to = forward ? c.after : c.before;
      Module& m = the_module;
      std::memcpy(m.song_name, to.song_name, sizeof m.song_name);
      std::memcpy(m.sequence, to.sequence, sizeof m.sequence);
      m.song_length = to.song_length;
      m.pattern_count = to.pattern_count;
      u.song = to;
    }
  }
  for (const PatternChange& c : st.patterns) {
    const PatternCopy& to = forward ? c.after : c.before;
    if (!to) release_pattern(c.p);
    u.patterns[c.p] = to;
  }
  for (const SampleChange& c : st.samples) {
    const SampleState& to = forward ? c.after : c.before;
    SampleState& known = u.samples[c.s];
    {
      // The player learns of the new blocks only once they are filled.
      InterruptLock lock;
      if (to.data != known.data) {
        if (to.data) {
          auto it = std::find_if(taken_blocks.begin(), taken_blocks.end(), [&](const NewBlocks& b) { return b.s == c.s; });
          take_sample_blocks(c.s, it->blocks);
          SampleSlot& x = the_module.samples[c.s];
          const uint32_t b1 = first_block_bytes_for(to.header.length), b2 = second_block_bytes_for(to.header.length);
          const std::vector<uint8_t>& bytes = *to.data;
          if (b1 && bytes.size() >= b1) std::memcpy(x.block1, bytes.data(), b1);
          if (b2 && x.block2 && bytes.size() >= b1 + b2) std::memcpy(x.block2, bytes.data() + b1, b2);
        } else {
          release_sample(c.s);
        }
      }
      SampleSlot& x = the_module.samples[c.s];
      std::memcpy(x.name, to.header.name, sizeof x.name);
      x.length = to.header.length;
      x.volume = to.header.volume;
      x.finetune = to.header.finetune;
      x.loop_start = to.header.loop_start;
      x.loop_length = to.header.loop_length;
      known = {to.header, to.data, x.data_stamp};
      player_set_sample(c.s);
    }
  }
  return true;
}

// The first and last rows where two versions of a pattern differ (a
// missing one reads as empty); false when they are alike.
bool changed_rows(const PatternCopy& a, const PatternCopy& b, int* first, int* last) {
  static const Pattern EMPTY{};
  const Pattern& x = a ? *a : EMPTY;
  const Pattern& y = b ? *b : EMPTY;
  *first = -1;
  for (int r = 0; r < ROWS_PER_PATTERN; ++r)
    if (std::memcmp(x.cells[r], y.cells[r], sizeof x.cells[r]) != 0) {
      if (*first < 0) *first = r;
      *last = r;
    }
  return *first >= 0;
}

// The first position where two versions of the song order differ; -1 when
// they are alike.
int changed_position(const SongPart& a, const SongPart& b) {
  const int length = std::max(a.song_length, b.song_length);
  for (int i = 0; i < length; ++i) {
    const int x = i < a.song_length ? a.sequence[i] : -1;
    const int y = i < b.song_length ? b.sequence[i] : -1;
    if (x != y) return i;
  }
  return -1;
}

// What a step changed, in a few words for the help line.
std::string describe(const Step& st) {
  std::string text;
  char part[64];
  auto add = [&](const char* s) {
    if (!text.empty()) text += ", ";
    text += s;
  };
  const size_t n = st.patterns.size();
  if (n == 1) {
    const PatternChange& c = st.patterns[0];
    int first = 0, last = 0;
    if (!c.before)
      std::snprintf(part, sizeof part, "new pattern %d", c.p);
    else if (!c.after)
      std::snprintf(part, sizeof part, "pattern %d deleted", c.p);
    else if (!changed_rows(c.before, c.after, &first, &last))
      std::snprintf(part, sizeof part, "pattern %d", c.p);
    else if (first != last)
      std::snprintf(part, sizeof part, "pattern %d, rows %.2d to %.2d", c.p, first, last);
    else
      std::snprintf(part, sizeof part, "pattern %d, row %.2d", c.p, first);
    add(part);
  } else if (n > 1) {
    const int a = st.patterns.front().p, b = st.patterns.back().p;
    const bool all_new = std::all_of(st.patterns.begin(), st.patterns.end(), [](const PatternChange& c) { return !c.before; });
    if (static_cast<size_t>(b - a + 1) == n)
      std::snprintf(part, sizeof part, "%s %d to %d", all_new ? "new patterns" : "patterns", a, b);
    else
      std::snprintf(part, sizeof part, "%zu patterns", n);
    add(part);
  }
  for (const SongChange& c : st.song) {
    if (std::strcmp(c.before.song_name, c.after.song_name) != 0) add("module name");
    const int at = changed_position(c.before, c.after);
    if (at >= 0) {
      std::snprintf(part, sizeof part, "pattern sequence, position %d", at);
      add(part);
    } else if (std::memcmp(c.before.sequence, c.after.sequence, sizeof c.before.sequence) != 0) {
      add("pattern sequence");
    } else if (n == 0 && c.before.pattern_count != c.after.pattern_count) {
      add("number of patterns");
    }
  }
  if (st.samples.size() == 1) {
    const SampleChange& c = st.samples[0];
    const char* name = c.after.header.name[0] ? c.after.header.name : c.before.header.name;
    std::snprintf(part, sizeof part, "sample %.2d%s%.22s", c.s + 1, name[0] ? " " : "", name);
    add(part);
  } else if (st.samples.size() > 1) {
    const int a = st.samples.front().s + 1, b = st.samples.back().s + 1;
    if (static_cast<size_t>(b - a + 1) == st.samples.size())
      std::snprintf(part, sizeof part, "samples %.2d to %.2d", a, b);
    else
      std::snprintf(part, sizeof part, "%zu samples", st.samples.size());
    add(part);
  }
  return text;
}

// The pattern and the cell a step changed, under the cursor; for a change
// made in a window, the status fields show its place: the pattern of the
// changed position of the song order, the changed sample.
void show_change(const Step& st, bool forward) {
  const Place& was = st.place;
  const PatternChange* shown = nullptr;
  for (const PatternChange& c : st.patterns) {
    if (!(forward ? c.after : c.before)) continue;  // gone with this step
    if (c.p == was.pattern) {
      shown = &c;
      break;
    }
    if (!shown) shown = &c;
  }
  if (shown) {
    int row = 0, track = 0;
    const bool differs = first_difference(shown->before, shown->after, &row, &track);
    const int was_row = was.top_row + was.cursor_row;
    if (shown->p == was.pattern && differs) {
      static const Pattern EMPTY{};
      const Cell& cb = (shown->before ? *shown->before : EMPTY).cells[was_row][was.cursor_track & 3];
      const Cell& ca = (shown->after ? *shown->after : EMPTY).cells[was_row][was.cursor_track & 3];
      if (std::memcmp(cb.bytes, ca.bytes, sizeof(Cell)) == 0) {
        // The change lies elsewhere in the pattern (a trace's row, the
        // rows below an insert): to its first cell.
        editor.current_pattern = shown->p;
        editor.cursor_track = static_cast<uint8_t>(track);
        editor.top_row = static_cast<uint8_t>(std::clamp(row - was.cursor_row, 0, int{TOP_ROW_MAX}));
        editor.cursor_row = static_cast<uint8_t>(row - editor.top_row);
      } else {
        // The cursor's own cell changed (a typed note): back to exactly
        // where the editor was.
        editor.current_pattern = was.pattern;
        editor.top_row = was.top_row;
        editor.cursor_row = was.cursor_row;
        editor.cursor_column = was.cursor_column;
        editor.cursor_track = was.cursor_track;
      }
    } else {
      editor.current_pattern = shown->p;
      if (differs) {
        editor.cursor_track = static_cast<uint8_t>(track);
        editor.top_row = static_cast<uint8_t>(std::clamp(row - editor.cursor_row, 0, int{TOP_ROW_MAX}));
        editor.cursor_row = static_cast<uint8_t>(row - editor.top_row);
      }
    }
  } else if (!st.song.empty()) {
    const SongPart& to = forward ? st.song[0].after : st.song[0].before;
    int at = changed_position(st.song[0].before, st.song[0].after);
    if (at >= to.song_length) at = to.song_length - 1;  // the last positions went
    if (at >= 0 && to.sequence[at] < the_module.pattern_count) editor.current_pattern = to.sequence[at];
  }
  if (!st.samples.empty()) editor.active_sample = static_cast<uint8_t>(st.samples.front().s + 1);
  if (editor.current_pattern >= the_module.pattern_count)
    editor.current_pattern = static_cast<uint8_t>(the_module.pattern_count ? the_module.pattern_count - 1 : 0);
  decode_pattern(editor.current_pattern);
  draw_status_panels();
  draw_track_area();
  editor.help_code = 0xFFFF;
  draw_help_panel();
  show_cursor();
}

// A pattern the player plays that the step took away: nothing would sound
// and a note typed in a trace would go nowhere.
bool playing_pattern_gone() {
  const uint16_t p = player_state.playing_pattern;
  if (p == NOT_PLAYING) return false;
  return p >= the_module.pattern_count || p >= MAX_PATTERNS || !pattern_data(static_cast<uint8_t>(p));
}

UndoResult move(bool forward, UndoView view) {
  undo_checkpoint();
  UndoHistory& u = h();
  if (forward ? u.applied >= u.steps.size() : u.applied == 0) {
    show_desktop_note(forward ? "Nothing to redo" : "Nothing to undo");
    return {UndoDone::NOTHING};
  }
  const Step& st = u.steps[forward ? u.applied : u.applied - 1];
  if (!apply(st, forward)) return {UndoDone::NO_MEMORY, "Sorry", "There's not enough memory to undo this change."};
  if (forward)
    ++u.applied;
  else
    --u.applied;
  the_module.work_saved = position() == u.saved_at ? 1 : 0;
  const bool stopped = playing_pattern_gone();
  if (stopped) stop_playing();  // also ends a trace of it
  if (view == UndoView::SHOW_CHANGE) show_change(st, forward);
  u.place = current_place();
  std::string note = (forward ? "Redo: " : "Undo: ") + describe(st);
  if (stopped) note += " - playing stopped, the pattern is gone";
  if (note.size() > TEXT_COLS - 2) note.resize(TEXT_COLS - 2);
  show_desktop_note(note.c_str());
  return {UndoDone::DONE};
}

// Records the changes since the last checkpoint as one step; true when
// there were any. A change is unsaved work, whoever made it.
bool record() {
  UndoHistory& u = h();
  if (!u.tracking || u.song_stamp != the_module.song_stamp) {
    start_tracking();
    return false;
  }
  Step step;
  step.place = u.place;
  for (uint8_t p = 0; p < MAX_PATTERNS; ++p) {
    const Pattern* now = pattern_data(p);
    if (same_pattern(now, u.patterns[p])) continue;
    PatternCopy after = copy_of(p);
    step.patterns.push_back({p, u.patterns[p], after});
    u.patterns[p] = after;
  }
  const SongPart song = current_song();
  if (!(song == u.song)) {
    step.song.push_back({u.song, song});
    u.song = song;
  }
  for (uint8_t s = 0; s < SAMPLE_COUNT; ++s) {
    SampleState now = current_sample(s, u.samples[s]);
    if (now.header == u.samples[s].header && now.data == u.samples[s].data) {
      u.samples[s].stamp = now.stamp;
      continue;
    }
    step.samples.push_back({s, u.samples[s], now});
    u.samples[s] = now;
  }
  u.place = current_place();
  if (step.empty()) {
    if (the_module.work_saved) u.saved_at = position();
    return false;
  }
  the_module.work_saved = 0;
  // A new change: the steps that were undone cannot come back.
  if (u.saved_at > position()) u.saved_at = -1;
  u.steps.resize(u.applied);
  u.steps.push_back(std::move(step));
  ++u.applied;
  // The oldest go first; the newest step stays whatever it holds.
  while (u.steps.size() > UNDO_STEPS || (copies_bytes > UNDO_BYTES && u.steps.size() > 1)) {
    u.steps.pop_front();
    --u.applied;
    ++u.dropped;
  }
  return true;
}

}  // namespace

void reset_undo_history() { reset_record(history); }

void undo_checkpoint() { record(); }

bool undo_record_change() {
  const UndoHistory& u = h();
  if (!u.tracking || u.song_stamp != the_module.song_stamp) {
    // Nothing to compare with: the edit counts.
    the_module.work_saved = 0;
    start_tracking();
    return true;
  }
  return record();
}

UndoResult undo_last(UndoView view) { return move(false, view); }
UndoResult redo_next(UndoView view) { return move(true, view); }

size_t undo_steps_available() {
  const UndoHistory& u = h();
  // A history taken from another song offers nothing, even before the next checkpoint has replaced
  // it.
  return u.tracking && u.song_stamp == the_module.song_stamp ? u.applied : 0;
}

size_t redo_steps_available() {
  const UndoHistory& u = h();
  return u.tracking && u.song_stamp == the_module.song_stamp ? u.steps.size() - u.applied : 0;
}

}  // namespace kv

namespace kv {

size_t undo_memory_bytes() {
  const UndoHistory& u = h();
  // Holds the addresses already counted; insert reports false for a repeat. Only the contents are
  // added up, not the steps or the vectors themselves.
  std::unordered_set<const void*> seen;
  size_t bytes = 0;
  auto pattern = [&](const PatternCopy& p) {
    if (p && seen.insert(p.get()).second) bytes += sizeof(Pattern);
  };
  auto sample = [&](const SampleBytes& d) {
    if (d && seen.insert(d.get()).second) bytes += d->size();
  };
  for (const PatternCopy& p : u.patterns) pattern(p);
  for (const SampleState& s : u.samples) sample(s.data);
  for (const Step& st : u.steps) {
    for (const PatternChange& c : st.patterns) {
      pattern(c.before);
      pattern(c.after);
    }
    for (const SampleChange& c : st.samples) {
      sample(c.before.data);
      sample(c.after.data);
    }
  }
  return bytes;
}

}  // namespace kv
