// The machine clock: timer interrupts that run the cards and hand on the
// heard device's frames, the BIOS tick count, and the real-time clock.
#include <algorithm>
#include <array>
#include <iterator>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/interrupts.h"
#include "platform/ports.h"
#include "platform/sound/hardware_internal.h"

namespace kv {

namespace {

constexpr size_t BATCH_MAX = 1024;
constexpr size_t SEGMENTS_MAX = 16;

void bios_timer_handler(Registers&, void*) { ++hw::machine().bios_ticks; }
void rtc_vector(Registers& regs, void*) { rtc_service(regs); }

uint8_t bcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

}  // namespace

void hw::clock_install_vectors() {
  if (!get_vector(TIMER_VECTOR).fn) set_vector(TIMER_VECTOR, {bios_timer_handler, nullptr});
  if (!get_vector(0x1A).fn) set_vector(0x1A, {rtc_vector, nullptr});
}

void hw::clock_power_on_vectors() {
  InterruptLock lock;
  if (machine().installed) clock_install_vectors();
}

uint32_t bios_tick_count() {
  InterruptLock lock;
  return hw::machine().bios_ticks;
}

namespace {

struct BatchRoutine {
  InterruptFn handler = nullptr;
  TimerBatchFn batch = nullptr;
};

struct Batches {
  bool allowed = true;
  BatchRoutine routines[4];
  bool quiet = false;  // the last run's interrupts all went with steady writes
};

Batches& batches() {
  static Batches b;
  return b;
}

TimerBatchFn batch_for(InterruptFn handler) {
  for (const BatchRoutine& r : batches().routines)
    if (r.handler && r.handler == handler) return r.batch;
  return nullptr;
}

using Segment = std::pair<size_t, StreamFormat>;

// The frames of one lock's hold and the formats they come in.
struct FrameRun {
  DeviceFrame* frames;
  size_t count = 0;
  Segment* segments;
  size_t nseg = 0;
};

// What follows every timer interrupt (the handler has returned): the cards
// run for one timer period and the heard device gives one frame.
void finish_interrupt(hw::Machine& m, FrameRun& run) {
  using namespace hw;
  dsp_advance(m, m.divisor);
  if (m.format_version != m.stream_version) {
    m.stream_version = m.format_version;
    StreamFormat f = current_format(m);
    if (!(f == m.stream_format)) {
      m.stream_format = f;
      // A run stops taking interrupts once SEGMENTS_MAX are used; the two
      // spare ones are what a batch may add after that, so the last branch
      // never runs: it only keeps the array's bounds whatever happens.
      if (run.segments[run.nseg - 1].first == run.count)
        run.segments[run.nseg - 1].second = f;
      else if (run.nseg < SEGMENTS_MAX + 2)
        run.segments[run.nseg++] = {run.count, f};
      else
        run.segments[run.nseg - 1].second = f;
    }
  }
  run.frames[run.count++] = heard_frame(m);
}

void begin_handler(hw::Machine& m) {
  m.in_timer_handler = true;
  m.lpt_log_count = 0;
}

void end_handler(hw::Machine& m) {
  m.in_timer_handler = false;
  if (m.lpt_log_count) hw::judge_lpt_writes(m);
}

// The machine's side of a batch: the output writes applied interrupt by
// interrupt, each interrupt's frame made before the next one's writes.
class BatchRun final : public TimerRun {
 public:
  BatchRun(hw::Machine& m, FrameRun& run) : m_(m), run_(run) {}

  void outputs(const TimerWrite* writes, unsigned count, const uint8_t* values, unsigned per_interrupt,
               uint32_t n) override {
    using namespace hw;
    enum class Kind : uint8_t { MEMORY, SPEAKER, ADLIB, OTHER, BUS };
    Kind kinds[8];
    count = std::min(count, 8u);
    for (unsigned w = 0; w < count; ++w) {
      const TimerWrite& t = writes[w];
      if (t.memory)
        kinds[w] = Kind::MEMORY;
      else if (!owns_port(t.port))
        kinds[w] = Kind::BUS;
      else if (t.port == 0x42)
        kinds[w] = Kind::SPEAKER;
      else if (t.port == 0x389 && m_.config.adlib)
        kinds[w] = Kind::ADLIB;
      else
        kinds[w] = Kind::OTHER;
    }
    if (!pending_ && n > 1 && count == 1 && per_interrupt == 1) {
      // Frames that follow from their write alone, for all but the last
      // interrupt (whose frame comes after its tick).
      uint32_t done = 0;
      if (kinds[0] == Kind::SPEAKER)
        done = speaker_frames(values, n - 1);
      else if (kinds[0] == Kind::ADLIB)
        done = adlib_frames(values, n - 1);
      values += done;
      n -= done;
    }
    const bool steady = per_interrupt == 0 && std::none_of(kinds, kinds + count, [](Kind k) { return k == Kind::BUS; });
    steady_ = steady_ && steady;
    // Writes that do the same to the machine each time leave it as it was
    // once they have settled: from there on every interrupt gives the same
    // frame, and what is left of the run is accounted for in one step.
    alignas(hw::Machine) unsigned char before[sizeof(hw::Machine)];
    bool compared = false;
    for (uint32_t i = 0; i < n; ++i, values += per_interrupt) {
      if (pending_) {
        end_handler(m_);
        finish_interrupt(m_, run_);
        begin_handler(m_);
      }
      pending_ = true;
      for (unsigned w = 0; w < count; ++w) {
        const TimerWrite& t = writes[w];
        const uint8_t v = t.source == TimerWrite::CONSTANT ? t.constant : values[t.source];
        switch (kinds[w]) {
          case Kind::MEMORY: *t.memory = v; break;
          case Kind::SPEAKER: pit_out(m_, 0x42, v); break;
          case Kind::ADLIB: adlib_out(m_, true, v); break;
          case Kind::OTHER: machine_out(m_, t.port, v); break;
          case Kind::BUS: port_out(t.port, v); break;
        }
      }
      if (!steady || i + 2 >= n || i >= STEADY_TRIES) continue;
      if (compared && settled(before, n - 1 - i)) return;
      std::memcpy(before, static_cast<const void*>(&m_), sizeof before);
      compared = true;
    }
  }
  bool ran() const { return pending_; }
  // Whether every interrupt of the run came with steady writes.
  bool steady() const { return steady_; }

 private:
  static constexpr uint32_t STEADY_TRIES = 4;

  // After an interrupt's writes: whether the machine is where the one
  // before left it (apart from a DSP transfer that runs on by itself and
  // gives the same byte throughout), so the `rest` interrupts still to
  // come give the last frame again. If so they are accounted for here.
  bool settled(const unsigned char* before, uint32_t rest) {
    hw::Machine& m = m_;
    alignas(hw::Machine) unsigned char now[sizeof(hw::Machine)];
    std::memcpy(now, before, sizeof now);
    auto* was = reinterpret_cast<hw::Machine*>(now);
    const bool transfer = m.dsp.dma_on && !m.dsp.paused;
    if (transfer) {
      // Its bytes and its timing move on; nothing else may.
      const int ch = m.config.sb_dma & 3;
      std::memcpy(static_cast<void*>(&was->dsp), &m.dsp, sizeof m.dsp);
      std::memcpy(static_cast<void*>(&was->dma), &m.dma, sizeof m.dma);
      was->dma_status = m.dma_status;
      const uint8_t u = m.dsp.out_left;
      if (m.heard.device == HeardDevice::SOUND_BLASTER && m.dsp.speaker &&
          (m.dsp.out_right != u || !hw::dma_gives_only(m, ch, u)))
        return false;
      if (!hw::dsp_before_irq(m, uint64_t{rest} * m.divisor)) return false;
    }
    if (std::memcmp(now, static_cast<const void*>(&m), sizeof now) != 0) return false;
    if (transfer) hw::dsp_advance(m, rest * m.divisor);
    const DeviceFrame f = run_.frames[run_.count - 1];
    std::fill_n(run_.frames + run_.count, rest, f);
    run_.count += rest;
    return true;
  }

  // Whether a frame is made from the written value and nothing else: no
  // format change waiting, no DSP transfer playing (it would read memory and
  // raise its IRQ between frames), the writes' device heard and staying so.
  bool plain_frames(HeardDevice device) const {
    const hw::Machine& m = m_;
    return m.format_version == m.stream_version && !(m.dsp.dma_on && !m.dsp.paused) && m.heard.device == device &&
           m.heard.port1 == 0 && m.heard.port2 == 0;
  }

  // Counter 2 written with one byte per interrupt: the frame is the share of
  // the period the one-shot spends low, which ends within the period or is
  // cut short by the next write.
  uint32_t speaker_frames(const uint8_t* values, uint32_t n) {
    hw::Machine& m = m_;
    if (!plain_frames(HeardDevice::PC_SPEAKER) || m.pit_access[2] != 1 || (m.port61 & 3) != 3 ||
        m.divisor >= std::size(m.speaker_levels))
      return 0;
    const uint32_t d = m.divisor;
    hw::speaker_level(m, 0);  // the table for this divisor
    const uint8_t* levels = m.speaker_levels;
    DeviceFrame* out = run_.frames + run_.count;
    uint32_t left = 0;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t clocks = values[i] ? values[i] : 65536u;
      const uint32_t low = std::min(clocks, d);
      left = clocks - low;
      out[i] = {levels[low], levels[low]};
    }
    m.pit_reload[2] = values[n - 1];
    m.speaker_pending = 0;
    m.speaker_low_left = left;
    m.dsp.phase = 0;
    run_.count += n;
    return n;
  }

  // Operator 1's total level written once per interrupt.
  uint32_t adlib_frames(const uint8_t* values, uint32_t n) {
    hw::Machine& m = m_;
    if (!plain_frames(HeardDevice::ADLIB) || m.adlib_index != 0x40) return 0;
    static const std::array<uint8_t, 256> LEVELS = [] {
      std::array<uint8_t, 256> t{};
      for (unsigned v = 0; v < 256; ++v) t[v] = static_cast<uint8_t>(((v & 0x3F) * 255 + 31) / 63);
      return t;
    }();
    DeviceFrame* out = run_.frames + run_.count;
    for (uint32_t i = 0; i < n; ++i) out[i] = {LEVELS[values[i]], LEVELS[values[i]]};
    m.adlib[0x40] = values[n - 1];
    // The one-shot runs whatever is heard: a write still waiting starts it,
    // then every frame takes a period off it.
    hw::speaker_advance(m);
    const uint64_t rest = uint64_t{m.divisor} * (n - 1);
    m.speaker_low_left = m.speaker_low_left > rest ? static_cast<uint32_t>(m.speaker_low_left - rest) : 0;
    m.dsp.phase = 0;
    run_.count += n;
    return n;
  }

  hw::Machine& m_;
  FrameRun& run_;
  bool pending_ = false;  // an interrupt whose frame is still to come
  bool steady_ = true;
};

}  // namespace

void register_timer_batch(InterruptFn handler, TimerBatchFn batch) {
  InterruptLock lock;
  Batches& b = batches();
  for (BatchRoutine& r : b.routines) {
    if (r.handler == handler || !r.handler) {
      r = {handler, batch};
      return;
    }
  }
}

void machine_allow_batches(bool on) {
  InterruptLock lock;
  batches().allowed = on;
}

void run_timer_interrupts(uint64_t n, DeviceSink* sink) {
  using namespace hw;
  DeviceFrame frames[BATCH_MAX];
  // A batch adds at most two formats: its first writes may switch the
  // heard device, and so may its tick, both seen at one frame each.
  Segment segments[SEGMENTS_MAX + 2];
  bool quiet = true;
  while (n) {
    FrameRun run{frames, 0, segments, 0};
    {
      InterruptLock lock;
      RunningMachine running;
      Machine& m = machine();
      uint64_t per_ms = std::max<uint64_t>(1, PIT_CLOCK_HZ / (static_cast<uint64_t>(m.divisor) * 1000));
      // A batched run costs a small share of its machine time, so the lock
      // may be held for more of it.
      const bool batching = batches().allowed && !port_recording() && owns_port(0x20);
      size_t batch = static_cast<size_t>(std::min<uint64_t>({n, batching ? BATCH_MAX : per_ms, BATCH_MAX}));
      if (m.stream_version != m.format_version) {
        m.stream_format = current_format(m);
        m.stream_version = m.format_version;
      }
      segments[run.nseg++] = {0, m.stream_format};
      while (run.count < batch && run.nseg < SEGMENTS_MAX) {
        if (irq_unmasked(m, 0)) {
          const InterruptVector v = get_vector(TIMER_VECTOR);
          if (TimerBatchFn fn = batching && v.fn ? batch_for(v.fn) : nullptr) {
            BatchRun br(m, run);
            begin_handler(m);
            fn(v.context, static_cast<uint32_t>(batch - run.count), br);
            quiet = quiet && br.ran() && br.steady();
            end_handler(m);
            finish_interrupt(m, run);  // the last one, after its tick; or a batch that ran none
            continue;
          }
          begin_handler(m);
          quiet = quiet && (!v.fn || v.fn == &bios_timer_handler);
          Registers regs;
          if (!v.fn)
            ++m.bios_ticks;
          else
            v.fn(regs, v.context);
          end_handler(m);
        }
        finish_interrupt(m, run);
      }
      batches().quiet = quiet;
    }
    n -= run.count;
    if (!sink) continue;
    for (size_t s = 0; s < run.nseg; ++s) {
      size_t begin = segments[s].first;
      size_t end = s + 1 < run.nseg ? segments[s + 1].first : run.count;
      if (end > begin) sink->write(segments[s].second, frames + begin, end - begin);
    }
  }
}

bool machine_quiet() {
  InterruptLock lock;
  return batches().quiet;
}

void machine_idle(uint32_t rounds) {
  InterruptLock lock;
  hw::RunningMachine running;
  hw::dsp_advance(hw::machine(), rounds);
}

void rtc_service(Registers& regs) {
  switch (regs.ah()) {
    case 0x00: {
      uint32_t t = bios_tick_count();
      regs.cx = static_cast<uint16_t>(t >> 16);
      regs.dx = static_cast<uint16_t>(t);
      regs.set_al(0);
      regs.carry = false;
      break;
    }
    case 0x02: {
      std::time_t now = std::time(nullptr);
      std::tm tm{};
      localtime_r(&now, &tm);
      regs.set_ch(bcd(tm.tm_hour));
      regs.set_cl(bcd(tm.tm_min));
      regs.set_dh(bcd(std::min(tm.tm_sec, 59)));
      regs.set_dl(0);
      regs.carry = false;
      break;
    }
    default:
      regs.carry = true;
  }
}

void dos_set_time_service(Registers& regs) {
  bool valid = regs.ch() < 24 && regs.cl() < 60 && regs.dh() < 60 && regs.dl() < 100;
  regs.set_al(valid ? 0x00 : 0xFF);
}

}  // namespace kv
