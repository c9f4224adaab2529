/*
 * Goes through per-track pointers in player_state: a null pointer reads as zero and drops a write,
 * and track & 3 wraps any number onto four tracks.
 */
#include "editor/player_link.h"

namespace kv {

uint8_t link_bar_level(int track) {
  const uint8_t* p = player_state.bar_level[track & 3];
  return p ? *p : 0;
}

void link_set_bar_level(int track, uint8_t value) {
  if (uint8_t* p = player_state.bar_level[track & 3]) *p = value;
}

uint8_t link_track_scale(int track) {
  const uint8_t* p = player_state.track_scale[track & 3];
  return p ? *p : 0;
}

void link_set_track_scale(int track, uint8_t value) {
  if (uint8_t* p = player_state.track_scale[track & 3]) *p = value;
}

}  // namespace kv
