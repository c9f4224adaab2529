// The platform's part of the program's reset: the virtual PC as at
// power-on, with the host side (the front end, the cards fitted) left as
// the test set it up.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/bios.h"
#include "platform/dos.h"
#include "platform/far_heap.h"
#include "platform/frontend.h"
#include "platform/headless/headless.h"
#include "platform/interrupts.h"
#include "platform/mouse.h"
#include "platform/ports.h"
#include "platform/program_state.h"
#include "platform/sound/sound.h"
#include "platform/video.h"
#include "support/test_support.h"

namespace {

int handled = 0;
void program_handler(kv::Registers&, void*) { ++handled; }
void program_mouse_handler(uint16_t, uint16_t, uint16_t) { ++handled; }
void program_break_handler() { ++handled; }
void program_critical_error(uint16_t) { ++handled; }

kv::Segment aligned_segment(void* raw) {
  return kv::far_address(reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15})).seg;
}

class PlatformState : public ::testing::Test {
 protected:
  void SetUp() override {
    kv::reset_vectors();
    auto f = std::make_unique<kv::HeadlessFrontEnd>(kv::Adapter::EGA, true);
    fe = f.get();
    kv::platform_set_front_end(std::move(f));
    std::vector<uint8_t> rom14(14 * 256, 0x14), rom16(16 * 256, 0x16);
    kv::video_set_rom_fonts(rom14.data(), rom16.data());
    kv::sound_hardware_install({.lpt2 = 0});  // a machine with one parallel port
    handled = 0;
  }
  void TearDown() override {
    static const uint8_t blank[16 * 256] = {};
    kv::video_set_rom_fonts(blank, blank);
    kv::platform_close_front_end();
    kv::sound_hardware_remove();
    kv::reset_vectors();
  }
  std::string path(const std::string& name) const { return (dir / name).string(); }

  kv::HeadlessFrontEnd* fe = nullptr;
  kvtest::TempDir dir;
};

TEST_F(PlatformState, TheResetPowersTheMachineOnAgainAndKeepsWhatTheHostSetUp) {
  // The program has used every part of the machine.
  kv::bios_store_key('a', 0x1E);
  kv::set_bios_byte(kv::BDA_SHIFT_FLAGS, kv::SHIFT_CTRL);
  kv::Registers r;
  r.ax = 0x0007;  // mode 7
  kv::int10(r);
  r.ax = 0x0200;
  r.dx = 0x0510;  // cursor at row 5, column 16
  kv::int10(r);
  kv::video().text[0] = 'X';
  kv::video_install_ports();
  kv::port_out(0x3C4, 2);
  kv::port_out(0x3C5, 4);
  kv::port_out(0x3CE, 4);
  kv::port_out(0x3CF, 2);
  ASSERT_TRUE(kv::video().font_plane_open);
  r.ax = 0x0000;
  kv::int33(r);
  r.ax = 0x0001;
  kv::int33(r);
  r.ax = 0x000C;
  r.cx = 0xFF;
  kv::int33(r);
  kv::set_mouse_handler(program_mouse_handler);
  kv::mouse_host_motion(10, 3, 4, 4);
  kv::set_vector(kv::PLAYER_INT, {program_handler, nullptr});
  kv::set_vector(kv::TIMER_VECTOR, {program_handler, nullptr});
  kv::record_ports(true);
  kv::port_out(0x21, 0xFF);  // every line masked
  kv::select_heard_device({kv::HeardDevice::DA_MONO, 0x378, 0});
  kv::set_far_heap_budget(0);
  const kv::DosHandle h = kv::dos_create(path("open.bin").c_str());
  ASSERT_GE(h, 3);
  kv::dos_set_write_limit(0);
  kv::set_critical_error_hook(program_critical_error);
  EXPECT_EQ(kv::dos_open(path("missing").c_str()), kv::DOS_NO_HANDLE);
  kv::set_break_handler(program_break_handler);
  kv::platform_note_break();
  kv::platform_note_quit(15);
  kv::platform_note_close();
  handled = 0;

  kv::reset_program_state();

  // The BIOS data area and the adapter as at power-on...
  EXPECT_FALSE(kv::bios_key_waiting());
  EXPECT_EQ(kv::bios_byte(kv::BDA_SHIFT_FLAGS), 0);
  EXPECT_EQ(kv::bios_word(kv::BDA_LPT_PORTS), 0x378);
  kv::VideoState& v = kv::video();
  EXPECT_EQ(v.mode, 3);
  EXPECT_EQ(kv::bios_byte(kv::BDA_VIDEO_MODE), 3);
  EXPECT_EQ(v.cursor_row, 0);
  EXPECT_EQ(v.cursor_col, 0);
  EXPECT_EQ(v.text[0], ' ');
  EXPECT_FALSE(v.font_plane_open);
  kv::port_out(0x3CF, 2);  // the map mask is back at its power-on value: plane 2 stays shut
  EXPECT_FALSE(v.font_plane_open);
  // ...but it is still the adapter the front end reported, with its own font.
  EXPECT_EQ(v.adapter, kv::Adapter::EGA);
  EXPECT_EQ(v.char_height, 14);
  EXPECT_EQ(v.font['A' * 32], 0x14);
  EXPECT_EQ(kv::platform_front_end(), fe);

  // The mouse driver forgot the program, not the mouse.
  EXPECT_TRUE(kv::mouse().present);
  EXPECT_FALSE(kv::mouse_text_cursor_visible());
  EXPECT_EQ(kv::mouse().x, 320);
  kv::mouse_host_motion(1, 1, 1, 1);
  EXPECT_EQ(handled, 0);

  // The program's vectors are gone; the BIOS's own are back.
  EXPECT_EQ(kv::get_vector(kv::PLAYER_INT).fn, nullptr);
  EXPECT_NE(kv::get_vector(kv::TIMER_VECTOR).fn, nullptr);
  EXPECT_NE(kv::get_vector(kv::TIMER_VECTOR).fn, &program_handler);
  r = kv::Registers{};
  r.ax = 0x0200;
  EXPECT_TRUE(kv::raise_interrupt(0x1A, r));
  EXPECT_FALSE(r.carry);

  // The cards fitted are still there, each at power-on.
  EXPECT_EQ(kv::port_in(0x21), 0xB8);
  EXPECT_EQ(kv::heard_device(), kv::HeardSelection{});
  EXPECT_EQ(kv::port_in(0x27A), 0xFF);  // still no second parallel port
  EXPECT_TRUE(kv::take_port_log().empty());

  // The heap has the machine's memory again.
  void* block = kv::far_alloc(1000);
  EXPECT_NE(block, nullptr);
  kv::far_free(block);

  // DOS: the program's files are closed, its hook and the write limit gone.
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_NONE);
  EXPECT_EQ(kv::critical_error_hook(), nullptr);
  EXPECT_EQ(kv::dos_read(h, &handled, 1), -1);
  EXPECT_EQ(kv::dos_last_error(), kv::DOS_ERR_INVALID_HANDLE);
  const kv::DosHandle again = kv::dos_create(path("again.bin").c_str());
  EXPECT_EQ(again, 3);  // the first handle after the standard ones again
  EXPECT_EQ(kv::dos_write(again, "12345", 5), 5);
  kv::dos_close(again);

  // Requests noted before the reset do not reach the program after it.
  EXPECT_FALSE(kv::platform_quit_requested());
  EXPECT_FALSE(kv::platform_take_close());
  kv::platform_poll(0);
  EXPECT_EQ(handled, 0);
}

TEST_F(PlatformState, TheHeapKeepsLiveBlocksAndNumbersFromOneOnceAllAreBack) {
  void* kept = kv::far_alloc(100);
  ASSERT_NE(kept, nullptr);
  const kv::Segment seg = aligned_segment(kept);
  void* other = kv::far_alloc(100);
  kv::far_free(other);
  kv::set_far_heap_budget(0);

  // A block whose owner still holds it is not freed behind its back.
  kv::reset_program_state();
  EXPECT_NE(kv::far_resolve(seg), nullptr);
  void* more = kv::far_alloc(100);
  EXPECT_NE(more, nullptr);  // the budget is back
  kv::far_free(more);

  kv::far_free(kept);
  kv::reset_program_state();
  void* first = kv::far_alloc(100);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(aligned_segment(first), 1);  // whatever ran before
  kv::far_free(first);
}

}  // namespace
