// The capture sink: the raw device stream, kept for tests.
#include "platform/sound/sound.h"

namespace kv {

void CaptureSink::write(const StreamFormat& format, const DeviceFrame* in, size_t count) {
  if (!count) return;
  // An entry pairs a format with the index of its first frame, so it must be recorded before the
  // frames are appended: 100 frames in one format and then 50 in another give entries at 0 and
  // 100.
  if (formats.empty() || !(formats.back().second == format)) {
    if (!formats.empty() && formats.back().first == frames.size())
      formats.back().second = format;
    else
      formats.emplace_back(frames.size(), format);
  }
  frames.insert(frames.end(), in, in + count);
}

void CaptureSink::clear() {
  frames.clear();
  formats.clear();
}

StreamFormat CaptureSink::format_at(size_t i) const {
  StreamFormat f;
  for (const auto& [first, format] : formats) {
    // write adds entries in rising order of start, so the last one not past i applies; with no
    // entries, a default StreamFormat comes back.
    if (first > i) break;
    f = format;
  }
  return f;
}

std::vector<uint8_t> CaptureSink::left() const {
  std::vector<uint8_t> out;
  out.reserve(frames.size());
  for (const DeviceFrame& f : frames) out.push_back(f.left);
  return out;
}

std::vector<uint8_t> CaptureSink::right() const {
  std::vector<uint8_t> out;
  out.reserve(frames.size());
  for (const DeviceFrame& f : frames) out.push_back(f.right);
  return out;
}

}  // namespace kv
