#include "shell/player_glue.h"

#include "module/module.h"
#include "player/player_ops.h"

namespace kv {

namespace {

uint8_t* view_play_buffer() {
  Pattern* p = pattern_data(SCRATCH_PATTERN);
  return p ? reinterpret_cast<uint8_t*>(p) : nullptr;
}

const uint8_t* view_pattern_bytes(uint8_t p) {
  // Only song patterns: a slot past the count may be left over from an
  // earlier song and is never played.
  if (p >= the_module.pattern_count) return nullptr;
  Pattern* d = pattern_data(p);
  return d ? reinterpret_cast<const uint8_t*>(d) : nullptr;
}

uint8_t view_pattern_count() { return the_module.pattern_count; }
uint8_t view_song_length() { return the_module.song_length; }
// The position must lie inside the sequence array.
uint8_t view_sequence_entry(uint8_t position) { return the_module.sequence[position]; }

bool view_sample(uint8_t s, PlayerSampleInfo& out) {
  if (s >= SAMPLE_SLOT_COUNT) return false;
  const SampleSlot& slot = the_module.samples[s];
  // A slot without data still has its volume and fine tune: a cell naming it
  // without a note sets that volume, and a note naming it is tuned by it.
  const bool data = slot.allocated && slot.length != 0 && slot.block1;
  out.block1 = data ? slot.block1 : nullptr;
  out.block2 = data ? slot.block2 : nullptr;
  out.length = data ? slot.length : 0;
  out.loop_start = data ? slot.loop_start : 0;
  out.loop_length = data ? slot.loop_length : 0;
  out.volume = slot.volume;
  out.fine_tune = slot.finetune;
  return true;
}

}  // namespace

void attach_module_to_player() {
  PlayerModuleView v;
  v.play_buffer = view_play_buffer;
  v.pattern = view_pattern_bytes;
  v.pattern_count = view_pattern_count;
  v.song_length = view_song_length;
  v.sequence_entry = view_sequence_entry;
  v.sample = view_sample;
  player_attach_module(v);
}

}  // namespace kv
