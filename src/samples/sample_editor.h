#pragma once
// The Edit Samples window (names, volumes, loops and fine tunes of the 31
// samples; loading, saving, deleting and playing them) and its Modify
// Sample window (loop sliders, volume and fine-tune lists). Every change
// reaches the player at once.
#include <cstdint>

namespace kv {

// F6 / the Edit menu's sample editor.
void edit_samples();
void modify_sample(uint8_t slot);

// The rules of the Edit Samples fields, on slot s. Each returns the value
// as stored; none hands the slot to the player.
uint8_t set_sample_volume(uint8_t s, uint16_t typed);
void set_sample_loop_start(uint8_t s, uint16_t typed);
void set_sample_loop_length(uint8_t s, uint16_t typed);
// Fine tune as typed: "-d" gives -min(d, 8), "d" gives min(d, 7), anything
// else 0.
int8_t parse_fine_tune(const char* text);

// Slider positions (0 .. 70) of a loop point in a sample of `length` words.
uint8_t loop_slider_position(uint16_t length, uint32_t point);
// The point of a slider position.
uint16_t loop_point_of_position(uint16_t length, uint8_t position);

}  // namespace kv
