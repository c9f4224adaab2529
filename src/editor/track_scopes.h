#pragma once
// Track scopes (Alt-Q at the desktop): four oscilloscopes in the help
// panel's place, one per track, of what each track's mixer adds to the
// output (the driver's own sums, through its scope tap), with the track's
// number, its sample's name and whether it is muted. They stay while the
// user edits, plays and traces, and are redrawn with the volume bars at
// the rate the driver mixes; a click on one mutes or unmutes its track.
#include <cstdint>

#include "ui/keyboard.h"

namespace kv {

constexpr int SCOPES_LEFT = 68, SCOPES_TOP = 5, SCOPES_COLS = 11, SCOPES_ROWS = 18;
constexpr int SCOPE_ROWS = 3;         // picture rows of one scope, under its label row
constexpr int SCOPE_SHOWN = 2 * SCOPES_COLS * 8;  // output samples across a scope

void toggle_scopes();  // the hot key: opens or closes them
bool scopes_open();
void close_scopes();
// With the volume bars: the scopes as the driver has them now. Costs a look
// at the tap's count while nothing new was mixed.
void draw_scopes();
// The desktop's key and click, offered first: true when the scopes took
// it (Esc closes them; a click on a scope toggles its track).
bool scopes_key(KeyCode key);
bool scopes_click(int col, int row);

}  // namespace kv
