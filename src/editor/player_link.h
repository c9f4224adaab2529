#pragma once
// The driver values the editor reads and writes, safe to use before the
// player has started (they read as zero then).
#include <cstdint>

#include "player/player_ops.h"

namespace kv {

uint8_t link_bar_level(int track);
void link_set_bar_level(int track, uint8_t value);
uint8_t link_track_scale(int track);
void link_set_track_scale(int track, uint8_t value);

}  // namespace kv
