#pragma once
// The sample view: a window over the whole desktop with a sample's
// waveform, its loop, a ruler and the playing position; zoom, scroll, a
// selection, the loop set by dragging or from the selection, and the
// operations of sample_ops.h on the selection (or the whole sample), each
// one step of the song's undo history. Opened with Alt-W from the desktop
// (the active sample), Edit Samples and Modify Sample (the selected one).
#include <cstdint>
#include <string>
#include <vector>

#include "samples/sample_ops.h"

namespace kv {

constexpr int VIEW_COLS = 78, VIEW_WAVE_ROWS = 15;
constexpr uint16_t HELP_SAMPLE_VIEW = 232;

void sample_view(uint8_t slot);
// The desktop's Alt-W: the view of the active sample.
void sample_view_of_active();

// One operation as the view makes it, on words [from, to) of the slot: the
// result stored and handed to the player, one undo step. False, with the
// reason, when it could not be done.
[[nodiscard]] bool sample_view_apply(uint8_t slot, SampleOp op, uint32_t from, uint32_t to, int percent,
                                     std::string* message);

// Undo and redo in the view may take back changes to patterns too, which
// the desktop under the view's window does not show yet: it is drawn again
// here once nothing covers it any more (the view itself, and the main loop
// after every command, call this).
void refresh_desktop_after_view();

// What cut and copy took: kept while the program runs, whatever sample is
// shown.
std::vector<int8_t>& sample_clipboard();

// The view's selection and zoom as it stands (tests).
struct SampleViewSpot {
  uint8_t slot = 0;
  uint32_t cursor = 0;               // words
  uint32_t sel_from = 0, sel_to = 0;  // words; equal: none
  uint32_t first = 0, span = 0;      // bytes at the left edge and across the view
  uint32_t playing = 0xFFFFFFFF;     // the word drawn as playing; none: all ones
};
SampleViewSpot sample_view_spot();

}  // namespace kv
