#pragma once

namespace kv {

// A plain framed screen that waits for Alt-X, so the front ends can be tried
// before the real desktop exists.
void run_placeholder_desktop();

}  // namespace kv
