#pragma once
// The Edit Libraries window (F7) and its small windows: New Library,
// Change Library Name, Move Sample To Other Library and Edit Sample In
// Library. Library samples are auditioned from the scratch slot, which the
// window releases when it closes.
#include <cstdint>

namespace kv {

// The sample number the player knows the scratch slot by.
constexpr uint8_t SCRATCH_SAMPLE_NUMBER = 32;

void edit_libraries();

// The library sample selected in the window, into the scratch slot and
// played at a note (quiet: no messages). Read again only when the slot
// does not hold it already.
void play_library_sample(uint8_t semitone, uint8_t octave, bool quiet);

}  // namespace kv
