#pragma once
// Blocks: a run of rows in one track of one pattern, marked with Ctrl-K B
// and Ctrl-K K (or the Block menu), then copied, moved, deleted or stamped
// with the active sample or command.

namespace kv {

// Ctrl-K: reads the second key and runs its command.
void block_prefix();
// A break while the prefix waits for its second key acts as C. Returns
// whether it did (the break handler calls it on every break).
bool block_break();

void mark_block_begin();
void mark_block_end();
void mark_entire_track();
void hide_block();
void copy_block();
void move_block();
void delete_block();
void set_samples_in_block();
void set_commands_in_block();

}  // namespace kv
