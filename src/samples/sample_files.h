#pragma once
// Single sample files: ".spl" (own record, "SPL1.0:"), signed raw ".sam",
// unsigned raw ".smp", Creative ".voc", Amiga ".iff" (8SVX) and ".mac".
// The format is the index of the browser mask that found the file; the
// contents are then checked against the format's signature. Indices from
// SAMPLE_FORMAT_WAV on are the sound files of sample_sound_files.h, which
// read_sample_file and write_sample_file hand on there.
#include <cstddef>
#include <cstdint>

#include "platform/dos.h"

namespace kv {

constexpr uint8_t SAMPLE_FORMAT_SPL = 0, SAMPLE_FORMAT_SAM = 1, SAMPLE_FORMAT_SMP = 2, SAMPLE_FORMAT_VOC = 3,
                  SAMPLE_FORMAT_IFF = 4, SAMPLE_FORMAT_MAC = 5;
constexpr int SAMPLE_FORMAT_COUNT = 6;

struct SampleFormat {
  const char* mask;       // "*.spl"
  const char* extension;  // ".spl"
  const char* choice;     // the entry of the "Sample Format" window
  const char* help_line;
};
extern const SampleFormat SAMPLE_FORMATS[SAMPLE_FORMAT_COUNT];

constexpr const char* SPL_SIGNATURE = "SPL1.0:";
constexpr uint32_t SPL_HEADER_BYTES = 37;
constexpr uint32_t VOC_HEADER_BYTES = 32;
constexpr uint32_t IFF_HEADER_BYTES = 64;
constexpr uint32_t MAC_HEADER_BYTES = 73;
// Data beyond this many bytes of a file are not read (65,535 words).
constexpr uint32_t SAMPLE_DATA_MAX_BYTES = 131070;

// NO_SOUND: the file holds no sample data at all (a VOC file without a sound
// block, an IFF file without "8SVX" or BODY, a file too short for one word);
// the slot is left exactly as it was and the caller says so. NO_MEMORY: the
// slot is empty. NOT_LOADED: there is no such slot.
enum class [[nodiscard]] SampleLoad : uint8_t { LOADED = 0, NOT_LOADED = 1, NO_SOUND = 2, NO_MEMORY = 3 };

// What a load did besides filling the slot: how much of a file too long for
// a slot was left off (seconds of the file; 0 when nothing was), and what
// that did to the file's loop.
enum class LoopCut : uint8_t {
  NONE,       // no loop, or the loop is all there
  SHORTENED,  // the loop ends where the sample was cut
  LOST,       // the loop lay in the part cut off
};
struct SampleRead {
  SampleLoad result;
  double seconds_cut;
  LoopCut loop_cut = LoopCut::NONE;
};

// Reads the open file into slot s, releasing what the slot held once the
// file is known to hold sound (the caller closes the file and hands the slot
// to the player). Shows nothing: the caller tells what happened
// (sample_read_title). file_name names a slot that got no name from the
// file. Every length and offset is checked against the file's real length:
// a short or hostile file gives a shorter sample or NO_SOUND, never a read
// outside the file or a slot's blocks. IFF files are read in the standard
// chunk layout and in the one of this program's earlier versions (NAME and
// BODY without sizes); they are written in the standard one.
[[nodiscard]] SampleRead read_sample_file(DosHandle h, uint8_t format, uint8_t s, const char* file_name);
// The message box a read calls for (a memory failure, a sound file cut to
// what a slot holds): its title, nullptr when there is nothing to tell
// beyond the result; and its text.
const char* sample_read_title(const SampleRead& r);
void sample_read_text(const SampleRead& r, char* out, size_t size);

// Writes slot s in a format to an open file; FAILED when a write failed.
// Memory is as it was afterwards (the sign flips of the unsigned formats
// are undone).
[[nodiscard]] FileResult write_sample_file(DosHandle h, uint8_t format, uint8_t s);
// The same through a safe save: the old file at path is replaced only when
// the whole sample was written (FAILED: nothing changed on disk).
[[nodiscard]] FileResult save_sample_file(const char* path, uint8_t format, uint8_t s);

// The browser's quick look at an open file: name (at most 22 characters,
// "???" when the file names none) and rate in Hz (0 = none).
void probe_sample_file(DosHandle h, uint8_t format, char (&name)[23], uint16_t* rate);

}  // namespace kv
