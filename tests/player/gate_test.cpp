// The call gate's register contract, the exposed values, hostile inputs,
// freed memory, and the batched and offline paths against the handler.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "player_fixture.h"

namespace {

using kvtest::cell;
using kvtest::fx;

class Gate : public kvtest::DriverTest {};

// Gives each register a value of its own, so a result written to the wrong register, or two
// registers exchanged, cannot pass for an untouched one.
kv::Registers sample_registers() {
  kv::Registers r;
  r.ax = 0x1111;
  r.bx = 0x2222;
  r.cx = 0x3333;
  r.dx = 0x4444;
  r.si = 0x5555;
  r.di = 0x6666;
  r.es = 0x7777;
  return r;
}

bool same(const kv::Registers& a, const kv::Registers& b) {
  return a.ax == b.ax && a.bx == b.bx && a.cx == b.cx && a.dx == b.dx && a.si == b.si && a.di == b.di &&
         a.es == b.es;
}

TEST_F(Gate, RegistersComeBackExceptTheResults) {
  for (uint8_t code : {kv::PD_SILENCE, kv::PD_RESET_SPEED, kv::PD_SET_BAR_DECAY, uint8_t{0x0C}, uint8_t{0x7F}}) {
    kv::Registers r = sample_registers();
    // The function code travels as an argument, so even AX has to come back as 0x1111.
    kv::driver_call(*d, code, r);
    EXPECT_TRUE(same(r, sample_registers())) << "function " << int{code};
  }
  kv::Registers r = sample_registers();
  kv::driver_call(*d, kv::PD_GET_ROW_POINTER, r);
  // DX:CX is the far address of the live field, not of a copy: resolving it has to give the very
  // address of row_offset.
  EXPECT_EQ(kv::far_resolve(r.dx, r.cx), reinterpret_cast<uint8_t*>(&d->row_offset));
  EXPECT_EQ(r.ax, 0x1111);
  EXPECT_EQ(r.bx, 0x2222);
  EXPECT_EQ(r.si, 0x5555);

  r = sample_registers();
  kv::driver_call(*d, kv::PD_GET_BAR_POINTERS, r);
  // One segment in BX serves both offsets, DX for bar_level[0] and CX for bar_level[2]; it is the
  // segment of the driver record itself.
  EXPECT_EQ(kv::far_resolve(r.bx, r.dx), &d->bar_level[0]);
  EXPECT_EQ(kv::far_resolve(r.bx, r.cx), &d->bar_level[2]);
  EXPECT_EQ(r.bx, kv::segment_of(d));

  r = sample_registers();
  kv::driver_call(*d, kv::PD_GET_VOLUME_POINTER, r);
  uint8_t* pairs = kv::far_resolve(r.dx, r.cx);
  ASSERT_NE(pairs, nullptr);
  EXPECT_EQ(pairs[1], 255) << "track_scale of track 1 starts at 255";
  // The far address leads to two bytes a track with track_scale second, so index 1 belongs to
  // volume[0] and 2 × 1 + 1 = 3 to volume[1]. Writing through it has to change the driver itself.
  pairs[3] = 99;
  EXPECT_EQ(d->volume[1].track_scale, 99);
}

TEST_F(Gate, ThePlayerInterruptReachesTheInstalledDriver) {
  // player_call takes no driver, so this has to come first to make d the receiver. The speed is
  // moved to 3 because a driver already at 6 would prove nothing.
  kv::driver_install(*d);
  d->speed = 3;
  kv::Registers r = sample_registers();
  kv::player_call(kv::PD_RESET_SPEED, r);
  EXPECT_EQ(d->speed, 6);
  // Here the function code is left in AH, unlike after driver_call, while BX keeps its value.
  EXPECT_EQ(r.ah(), kv::PD_RESET_SPEED);
  EXPECT_EQ(r.bx, 0x2222);
}

TEST_F(Gate, HostileArgumentsChangeNothing) {
  const kv::SampleEntry before = d->sample_table[0];
  // The first sample number beyond the table (AL 32: sample 33), an address
  // in no far block, an entry one byte over the end of its block.
  kvtest::FarBlock block(16);
  std::memset(block.data(), 0x5A, 16);
  // The block may span more than the 16 bytes asked for, so the edge cases below are measured from
  // its real span.
  const uint16_t span = static_cast<uint16_t>(kv::far_span(block.seg()));
  // Nothing in the whole record changes, also past the table's end.
  const auto record = [this] {
    const auto* p = reinterpret_cast<const uint8_t*>(d);
    return std::vector<uint8_t>(p, p + sizeof *d);
  };
  const std::vector<uint8_t> whole = record();
  kv::Registers r;
  r.set_al(32);
  r.dx = block.seg();
  kv::driver_call(*d, kv::PD_SET_SAMPLE, r);
  r.set_al(0);
  r.dx = 0;
  kv::driver_call(*d, kv::PD_SET_SAMPLE, r);
  r.dx = block.seg();
  // An entry has 16 bytes: from span - 15 its last byte would lie at offset span, the first one
  // outside. AL is still 0, so an entry wrongly taken would land in sample_table[0].
  r.cx = static_cast<uint16_t>(span - 15);
  kv::driver_call(*d, kv::PD_SET_SAMPLE, r);
  EXPECT_EQ(std::memcmp(&d->sample_table[0], &before, sizeof before), 0);
  for (const kv::SampleEntry& e : d->sample_table) EXPECT_EQ(e.segment1, 0);
  EXPECT_TRUE(record() == whole);
  // Just inside: the last sample number and the last whole entry are taken.
  r.set_al(31);
  // From span - 16 the last byte read is at span - 1. AL counts from 0, so 31 fills the last of
  // the 32 entries.
  r.cx = static_cast<uint16_t>(span - 16);
  kv::driver_call(*d, kv::PD_SET_SAMPLE, r);
  EXPECT_EQ(std::memcmp(&d->sample_table[31], block.data() + span - 16, 16), 0);

  // No rate and no tick rate would divide by zero.
  r = kv::Registers{};
  kv::driver_call(*d, kv::PD_SET_MIXING_RATE, r);
  EXPECT_EQ(d->mixing_rate, 16000);
  // BX is 0 in both calls. The mixing rate stands at 16000 and the tick rate ends at 1, which
  // gives 16000 / 1 = 16000 samples a tick.
  kv::driver_call(*d, kv::PD_SET_TICK_RATE, r);
  EXPECT_EQ(d->ticks_per_second, 1);
  EXPECT_EQ(d->samples_per_tick, 16000);

  // The first device the driver does not know (0 .. 6): no output, no start.
  r = kv::Registers{};
  r.set_al(7);
  kv::driver_call(*d, kv::PD_SELECT_OUTPUT, r);
  kv::driver_call(*d, kv::PD_OUTPUT_ON, r);
  EXPECT_EQ(d->current_output, kv::OUTPUT_NONE);
}

TEST_F(Gate, FreeingPlayingSampleDataSilencesItsTracksFirst) {
  auto block = std::make_unique<kvtest::FarBlock>(40000);
  std::memset(block->data(), 100, 40000);
  kv::SampleEntry e{};
  // The entry is built by hand so that the test owns the block and can free it in mid-play.
  // Lengths count 16-bit words: 40000 bytes make an end of 20000.
  e.segment1 = block->seg();
  e.end = 20000;
  e.volume = 64;
  set_sample(1, e);
  // Sample 2 lies in another block, so track 2 shows that only the tracks using the freed block
  // stop.
  set_sample(2, make_sample(20000, 50, 64));
  put(0, 0, cell(428, 1));
  put(0, 1, cell(428, 1));
  put(0, 2, cell(428, 2));
  put(2, 0, cell(428, 1));  // a note after the free: the entry names nothing
  select_output(kv::DEVICE_DA_MONO);
  set_row(0);
  ticks(3);
  // Kept because the block is gone when the number is checked; being nonzero, it proves that the
  // zeros below are a change.
  const kv::Segment seg = block->seg();
  block.reset();  // far_free runs the driver's hook
  EXPECT_EQ(d->mixer[0].segment1, 0);
  EXPECT_EQ(d->mixer[1].segment1, 0);
  EXPECT_NE(d->mixer[2].segment1, 0) << "other samples play on";
  EXPECT_EQ(d->sample_table[0].segment1, 0);
  EXPECT_NE(seg, 0);
  ticks(12);  // past row 2; under the address sanitizer any stale read fails here
  // Row 2 asks for sample 1 again, whose table entry now has segment 0, so track 0 has to stay
  // off.
  EXPECT_EQ(d->mixer[0].segment1, 0);
}

TEST_F(Gate, FreeingThePlayBufferLeavesEmptyRows) {
  auto other = std::make_unique<kvtest::FarBlock>(1024);
  kv::Registers r;
  r.dx = other->seg();
  kv::driver_call(*d, kv::PD_SET_PLAY_BUFFER, r);
  other.reset();
  EXPECT_EQ(d->play_buffer, 0);
  set_row(0);
  // At 16 bytes a row, 1024 bytes hold 64 rows. With six ticks a row, the speed PD_RESET_SPEED
  // gives, they last 384 ticks, so 400 ticks pass one pattern end and not a second.
  ticks(400);
  EXPECT_EQ(events.size(), 1u) << "empty rows still end the pattern";
}

// A little song on all four tracks with slides, vibrato, loops and a speed
// change, for comparing the three ways of running interrupts.
void put_song(const std::function<void(int, int, const kvtest::CellBytes&)>& put) {
  // The writer comes in as a function, so the same cells can go into a different play buffer for
  // each driver.
  put(0, 0, cell(428, 1, 0x0, 0x37));
  put(0, 1, cell(214, 2, 0x4, 0x46));
  put(0, 2, cell(320, 1, 0xA, 0x02));
  put(0, 3, cell(160, 2, 0x1, 0x03));
  put(2, 0, fx(0xF, 0x03));
  put(4, 1, cell(190, 1, 0x3, 0x04));
  put(6, 2, cell(500, 2, 0xE, 0x92));
  put(9, 3, fx(0xD, 0x00));
}

class Paths : public kvtest::DriverTest {
 protected:
  // Sets a driver up through gate calls alone, in the same order each time, so that drivers
  // prepared this way start equal. The output is selected before it is switched on, and the row is
  // set last, once samples and cells are in place.
  void prepare(kv::PlayerDriver& x, kvtest::FarBlock& buf, uint8_t device) {
    kv::Registers r;
    r.dx = buf.seg();
    kv::driver_call(x, kv::PD_SET_PLAY_BUFFER, r);
    r = kv::Registers{};
    r.bx = 16000;
    kv::driver_call(x, kv::PD_SET_MIXING_RATE, r);
    r = kv::Registers{};
    r.bx = 125;  // short ticks: many rows in a short run
    kv::driver_call(x, kv::PD_SET_TICK_RATE, r);
    for (uint8_t n = 1; n <= 2; ++n) {
      std::vector<int8_t> wave(4000);
      for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int8_t>((i * (n == 1 ? 7 : 13)) & 0xFF);
      // The fixture's list keeps the wave blocks alive after this function returns, because
      // playing tracks read them. The entry block below can go at the end of each pass: the driver
      // has its 16 bytes in sample_table by then.
      auto& block = samples.emplace_back(std::make_unique<kvtest::FarBlock>(4000));
      std::memcpy(block->data(), wave.data(), wave.size());
      kv::SampleEntry e{};
      e.segment1 = block->seg();
      e.end = 2000;
      e.loop_start = n == 1 ? 0 : 500;
      e.loop_end = n == 1 ? 0 : 2000;
      e.volume = n == 1 ? 50 : 64;
      kvtest::FarBlock entry(16);
      std::memcpy(entry.data(), &e, sizeof e);
      r = kv::Registers{};
      // Cells number the samples from 1, the gate from 0.
      r.set_al(static_cast<uint8_t>(n - 1));
      r.dx = entry.seg();
      kv::driver_call(x, kv::PD_SET_SAMPLE, r);
    }
    put_song([&](int row, int track, const kvtest::CellBytes& c) {
      // Four tracks of 4 bytes make a row of 16: row 4, track 1 lies at 16 × 4 + 4 × 1 = 68.
      std::memcpy(buf.data() + 16 * row + 4 * track, c.data(), 4);
    });
    r = kv::Registers{};
    r.set_al(device);
    r.set_bl(kv::QUALITY_1BIT);
    r.set_bh(kv::SURROUND_1);
    kv::driver_call(x, kv::PD_SELECT_OUTPUT, r);
    r = kv::Registers{};
    r.cx = 0x378;
    r.dx = 0x278;
    kv::driver_call(x, kv::PD_OUTPUT_ON, r);
    r = kv::Registers{};
    kv::driver_call(x, kv::PD_SET_ROW, r);
  }
  // Everything but the sample segments, which differ from driver to driver.
  static bool same_state(const kv::PlayerDriver& a, const kv::PlayerDriver& b) {
    for (int t = 0; t < 4; ++t) {
      const kv::TrackMixer& x = a.mixer[t];
      const kv::TrackMixer& y = b.mixer[t];
      if ((x.segment1 != 0) != (y.segment1 != 0) || x.position != y.position || x.fraction != y.fraction ||
          x.end != y.end || x.loop_start != y.loop_start || x.loop_end != y.loop_end || x.step != y.step ||
          x.mix_volume != y.mix_volume) {
        return false;
      }
    }
    return std::memcmp(a.track, b.track, sizeof a.track) == 0 && a.row_offset == b.row_offset &&
           a.sample_counter == b.sample_counter && a.tick_counter == b.tick_counter &&
           std::memcmp(a.volume, b.volume, sizeof a.volume) == 0;
  }
};

TEST_F(Paths, BatchedAndOfflineRunsMatchOneInterruptAtATime) {
  // 16000 / 125 gives 128 samples a tick, so 40000 interrupts last 312 and a half ticks.
  constexpr uint32_t N = 40000;
  kvtest::FarBlock buf_b(1024), buf_c(1024);
  kv::PlayerDriver* b = kv::driver_create();
  kv::PlayerDriver* c = kv::driver_create();
  prepare(*d, buffer, kv::DEVICE_STEREO_DA_2PORTS);
  prepare(*b, buf_b, kv::DEVICE_STEREO_DA_2PORTS);
  prepare(*c, buf_c, kv::DEVICE_STEREO_DA_2PORTS);

  kv::record_ports(true);
  kv::Registers regs;
  for (uint32_t i = 0; i < N; ++i) kv::driver_timer_interrupt(regs, d);
  const std::vector<kv::PortAccess> one_by_one = kv::take_port_log();
  // 777 is no multiple of 128, so the borders of the batches fall at changing points inside a
  // tick. 51 batches make 39627, and std::min cuts the last one to 373.
  for (uint32_t done = 0; done < N; done += 777) kv::driver_run_interrupts(*b, std::min(777u, N - done));
  const std::vector<kv::PortAccess> batched = kv::take_port_log();
  kv::record_ports(false);
  EXPECT_TRUE(one_by_one == batched);
  EXPECT_TRUE(same_state(*d, *b));

  std::vector<uint8_t> out(2 * N);
  kv::driver_render(*c, out.data(), N);
  EXPECT_TRUE(same_state(*d, *c));
  std::vector<uint8_t> from_ports;
  // Only data bytes written to the two ports are kept, in the order written. That makes two an
  // interrupt, the layout driver_render has to produce.
  for (const kv::PortAccess& a : one_by_one) {
    if (a.write && (a.port == 0x378 || a.port == 0x278)) from_ports.push_back(a.value);
  }
  EXPECT_TRUE(out == from_ports);
  EXPECT_GT(events.size(), 3u);
  int loud = 0;
  // 128 is the byte of silence. More than 40000 of the 80000 bytes must differ from it, or the
  // equalities above could hold between silent runs.
  for (uint8_t v : out) loud += v != 128;
  EXPECT_GT(loud, static_cast<int>(N)) << "the song is heard";
  // b and c were created by this test and are released by it, before their play buffers go out of
  // scope; d belongs to the fixture.
  kv::driver_destroy(b);
  kv::driver_destroy(c);
}

}  // namespace
