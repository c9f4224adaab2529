/*
 * Builds a view whose callbacks look into the_module anew on each call, so later changes to
 * patterns, sequence or samples are seen without attaching again.
 */
#pragma once
// The player's view of the module in memory: the glue the program wires
// with player_attach_module.
#include "module/module.h"
#include "player/player_ops.h"

namespace kvtest {

inline kv::PlayerModuleView module_view() {
  kv::PlayerModuleView v;
  v.play_buffer = [] { return reinterpret_cast<uint8_t*>(kv::pattern_data(kv::SCRATCH_PATTERN)); };
  v.pattern = [](uint8_t p) -> const uint8_t* {
    // Numbers from MAX_PATTERNS on give null, so a caller has to check before reading.
    return p < kv::MAX_PATTERNS ? reinterpret_cast<const uint8_t*>(kv::pattern_data(p)) : nullptr;
  };
  v.pattern_count = [] { return kv::the_module.pattern_count; };
  v.song_length = [] { return kv::the_module.song_length; };
  v.sequence_entry = [](uint8_t position) { return kv::the_module.sequence[position]; };
  v.sample = [](uint8_t s, kv::PlayerSampleInfo& out) {
    const kv::SampleSlot& slot = kv::the_module.samples[s];
    // An empty slot returns false and leaves out as it was.
    if (!slot.allocated) return false;
    out = {slot.block1, slot.block2, slot.length, slot.loop_start, slot.loop_length, slot.volume, slot.finetune};
    return true;
  };
  return v;
}

}  // namespace kvtest
