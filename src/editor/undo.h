#pragma once
// Undo and redo of every change to the song.
//
// The history keeps a copy of the song as it last saw it. A checkpoint
// compares the module with that copy and turns whatever differs (patterns,
// name and sequence, sample slots) into one step, holding the parts before
// and after. So a command needs only a checkpoint once it has changed the
// module (mark_changed makes one), and the main loop makes one after every
// command for those that change the module some other way. A step marks
// the song changed; an edit that leaves it as it was makes none. Undo and
// redo put the parts of a step back, hand the changed samples to the player
// and set the changed mark from whether the song is back at its saved state.
//
// Copies of patterns and sample data are shared between neighbouring steps
// and the history's own copy, so a step costs only what it changed. A New
// or a load (a new song stamp) starts the history again.
#include <cstddef>
#include <cstdint>

namespace kv {

// Steps kept, and bytes of pattern and sample copies held; the oldest
// steps drop off first when either is passed (the newest step stays).
constexpr size_t UNDO_STEPS = 1000;
constexpr size_t UNDO_BYTES = size_t{64} << 20;

// What the desktop shows after an undo or a redo.
enum class UndoView : uint8_t {
  SHOW_CHANGE,  // the changed pattern and cell under the cursor, desktop redrawn
  KEEP,         // nothing moved or drawn (the trace draws its own view)
};

// Records the changes since the last checkpoint as one step.
void undo_checkpoint();
// The same for an edit the editor made: when the song differs from the
// last checkpoint it becomes a step and the song is marked changed; false
// (nothing marked, no step) when the edit left the song as it was.
bool undo_record_change();
// What an undo or a redo did.
enum class UndoDone : uint8_t {
  DONE,
  NOTHING,    // no step to take back / put again
  NO_MEMORY,  // memory ran out for what the step puts back: the song is as it was
};
struct [[nodiscard]] UndoResult {
  UndoDone what;
  // The message box the caller shows (NO_MEMORY); nullptr when none.
  const char* title = nullptr;
  const char* text = nullptr;
  [[nodiscard]] bool done() const { return what == UndoDone::DONE; }
};
// Take back the last step / put the next one again. The help line says
// what was done ("Undo: ...", "Nothing to undo") until the next key. A
// pattern that plays and is gone with the step stops the playing (and a
// trace of it).
UndoResult undo_last(UndoView view = UndoView::SHOW_CHANGE);
UndoResult redo_next(UndoView view = UndoView::SHOW_CHANGE);

size_t undo_steps_available();
size_t redo_steps_available();
// Bytes of pattern and sample copies the history holds, each shared copy
// counted once.
size_t undo_memory_bytes();

// The desktop's keys: Ctrl-Z undoes, Ctrl-Y redoes.
constexpr uint16_t KEY_UNDO = 26, KEY_REDO = 25;

// An empty history that takes the song as it is at the next checkpoint.
void reset_undo_history();

}  // namespace kv
