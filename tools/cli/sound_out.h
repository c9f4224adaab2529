#pragma once
// Where render's sound goes: a WAV (RIFF, or RF64 past 4 GiB), FLAC or bare
// samples, into a file or to standard output, optionally converted to
// another rate. Mostly the length is known before the first byte (the
// played length), so every header is written once, at the start, and a pipe
// gets the same bytes as a file; a WAV file at the device's rate may also be
// written before its length is known, and its header is then written last.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "song_run.h"

namespace kvcli {

enum class SoundKind : uint8_t { WAV, FLAC, RAW };

struct SoundFormat {
  SoundKind kind = SoundKind::WAV;
  double device_rate = 0;   // the device's frames a second (the timer's rate)
  uint32_t rate = 0;        // the file's; 0: the device's, rounded
  Resampler quality = Resampler::MEDIUM;
  uint8_t bits = 8;         // 8 or 16; a converted rate is always 16
  uint64_t device_frames = 0;  // how many the device makes
  // false: device_frames is not known yet; the frames written are the
  // length (a WAV file at the device's rate only).
  bool length_known = true;
  bool no_clobber = false;
  // The largest size a RIFF header holds; past it the file is RF64. Only
  // tests lower it.
  uint64_t riff_limit = 0xFFFFFFFFull;
};

// Output values of the device, 8-bit unsigned, one or two channels.
class SoundOut {
 public:
  SoundOut();
  ~SoundOut();  // an unfinished file is removed
  SoundOut(const SoundOut&) = delete;
  SoundOut& operator=(const SoundOut&) = delete;
  // path "-": standard output. False and why when it cannot be started.
  bool open(const std::string& path, const SoundFormat& format, std::string* why);
  // The channels are fixed by the first call.
  void write(const uint8_t* values, size_t frames, uint8_t channels);
  // Room for frames of the device's values written in place when they go
  // to the output as they are (8-bit WAV or bare samples); nullptr
  // otherwise (then write). direct_done says they are there.
  uint8_t* direct(size_t frames, uint8_t channels);
  void direct_done(size_t frames);
  bool ok() const;
  bool started() const;  // the first frames came: the format is known
  // The file whole and in place (renamed over the target; with no_clobber
  // only when nothing is there).
  bool close(std::string* why);
  // What the output holds, for the description of bare samples.
  std::string describe() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether path exists (a dangling link counts).
bool path_exists(const std::string& path);

}  // namespace kvcli
