#pragma once
// Pieces of the driver shared between its source files.
#include <cstdint>

#include "platform/sound/sound.h"
#include "player/driver.h"

namespace kv {

// Mixer.
void mix_block(PlayerDriver& d, uint32_t n);
// The vector builds the mixer and the output routines may use, at most (and
// never more than the CPU runs); NONE takes the plain loops everywhere. All
// give the same values: for tests of each.
enum class MixerVectors : uint8_t { NONE, SSSE3, AVX2, AVX512 };
void mixer_allow_vectors(MixerVectors most);
// The current output routine for the n mixed samples, each followed by the
// end of interrupt, as the timer handler does it.
void output_block(PlayerDriver& d, uint32_t n);
// Whether no track adds anything to the mix: every sum stays at the middle.
bool mixer_silent(const PlayerDriver& d);
// The current output routine's writes for the n (at most MIX_BLOCK) mixed
// samples, handed to the machine as a batch; silent (mixer_silent before
// the mix): the same writes for all of them.
void output_batch(PlayerDriver& d, uint32_t n, TimerRun& run, bool silent);
// The current output routine's values for the n mixed samples into out.
void render_block(PlayerDriver& d, uint8_t* out, uint32_t n);
// mix_block and render_block of n samples while no track sounds (and no
// scope taps the tracks): every value is the middle's, made once.
void render_silent_block(PlayerDriver& d, uint8_t* out, uint32_t n);
// Routine index for a device, quality and surround; OUTPUT_NONE for a
// device the driver does not know.
uint8_t output_routine_index(uint8_t device, uint8_t quality, uint8_t surround);
uint8_t output_routine_channels(uint8_t routine);
bool device_is_stereo(uint8_t device);
void mixer_take_sample(TrackMixer& m, const SampleEntry& e);
void mixer_silence(TrackMixer& m);

// Sequencer.
void run_tick(PlayerDriver& d);
void set_step(PlayerDriver& d, int track, int32_t period);
void set_volume(PlayerDriver& d, int track, uint8_t volume);

// Devices and timer.
void program_timer(uint8_t divisor);
void device_start(PlayerDriver& d, uint8_t device);
void device_stop(PlayerDriver& d, uint8_t device);
void idle_switch_check(PlayerDriver& d);
// Status reads the DSP wait makes before it writes anyway.
constexpr uint32_t DSP_WAIT_LIMIT = 1024;
bool dsp_wait(uint16_t port);
void dsp_write(uint16_t port, uint8_t value);
void dsp_reset(uint16_t port);

}  // namespace kv
