#pragma once
// Playing from the editor and following the playing position ("trace"),
// with or without editing while the song plays.

namespace kv {

// Commands (Alt-P, Alt-L, Alt-F5, Ctrl-P, Ctrl-L, Ctrl-F5, Alt-T, Ctrl-T).
void play_active_pattern();
void loop_active_pattern();
void play_module_and_trace();
void play_and_trace_pattern();
void loop_and_trace_pattern();
void play_module_and_edit();
void trace_module();
void trace_module_and_edit();

// Follow whatever plays until a key or the end of playing; F8 also stops.
void trace();
void trace_with_editing();

// Row numbers and the four tracks for 18 rows from `first_row` (which may
// lie before row 0); cursor_track 4 means no cursor.
void draw_trace_view(int first_row, int cursor_track);

}  // namespace kv
