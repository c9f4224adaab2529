#pragma once

namespace kv {

// Hands the player its view of the one module: play buffer, patterns,
// sequence and sample slots.
void attach_module_to_player();

}  // namespace kv
