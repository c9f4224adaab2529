#pragma once
// Sound files of today's programs (WAV, AIFF, FLAC, Ogg and the others
// libsndfile reads), read into one sample slot and written from one: mixed
// to mono, 8-bit signed with dither, resampled to the rate at which the
// player sounds a sample on C-3, so that C-3 plays the recorded pitch.
//
// They follow the six formats of sample_files.h as format indices
// SAMPLE_FORMAT_WAV and up, one per browser mask; always listed, never
// filtered.
#include <cstdint>

#include "platform/dos.h"
#include "samples/sample_files.h"

namespace kv {

constexpr uint8_t SAMPLE_FORMAT_WAV = SAMPLE_FORMAT_COUNT;
constexpr int SOUND_FILE_FORMAT_COUNT = 10;
// The "Sample Format" window: the six formats, then WAV.
constexpr int SAMPLE_SAVE_FORMAT_COUNT = SAMPLE_FORMAT_COUNT + 1;

// Masks and extensions of formats SAMPLE_FORMAT_WAV + i.
struct SoundFileFormat {
  const char* mask;
  const char* extension;
};
extern const SoundFileFormat SOUND_FILE_FORMATS[SOUND_FILE_FORMAT_COUNT];
// The "Sample Format" entry and help line of WAV.
extern const char* const WAV_FORMAT_CHOICE;
extern const char* const WAV_FORMAT_HELP;

bool is_sound_file_format(uint8_t format);
// The format index of a file name's extension among all sample formats
// (the six and the sound files), without regard to case; -1 for none.
int sample_format_of_name(const char* name);
// The extension a format writes (".spl" .. ".wav").
const char* sample_format_extension(uint8_t format);

// Bytes a second at which the player sounds a sample on C-3 with fine
// tune 0, and the whole rate a WAV file is written with.
double c3_playing_rate();
uint32_t c3_file_rate();

using SoundFileLoad = SampleRead;

// Reads a sound file into slot s. The slot changes only when the whole
// sound (as much of it as the slot holds) was read: a damaged, truncated,
// empty or foreign file gives NO_SOUND and the slot as it was. The name is
// file_name without its extension. Reads no further into the file than the
// slot can hold.
[[nodiscard]] SoundFileLoad load_sound_file(DosHandle h, uint8_t s, const char* file_name);
// Writes slot s as 8-bit data at c3_file_rate() in the kind of file of the
// format, the loop as loop points. FAILED when a write failed or the kind
// cannot be written.
[[nodiscard]] FileResult write_sound_file(DosHandle h, uint8_t format, uint8_t s);
// The browser's look: the name a load would give (from file_name) and the
// file's own rate; false when the file is not one libsndfile reads.
bool probe_sound_file(DosHandle h, const char* file_name, char (&name)[23], uint32_t* rate);

}  // namespace kv
