/*
 * Checks that far-heap blocks map to segments and back, that size and budget limits refuse
 * allocations, and that a hook runs during a free.
 */
#include <gtest/gtest.h>

#include "platform/far_heap.h"
#include "platform/interrupts.h"

namespace {

TEST(FarHeap, BlocksHaveSegmentsThatResolveToTheirAlignedArea) {
  auto* raw = static_cast<uint8_t*>(kv::far_alloc(1040));
  ASSERT_NE(raw, nullptr);
  // Rounds up to a multiple of 16: an address ending in 8 moves up 8 bytes. At most 15 of the 1040
  // bytes are lost, leaving the 1024 expected below.
  auto* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t{15});
  kv::FarPtr fp = kv::far_address(aligned + 100);
  ASSERT_NE(fp.seg, 0);
  EXPECT_EQ(fp.off, 100);
  EXPECT_EQ(kv::far_resolve(fp.seg, 0), aligned);
  EXPECT_GE(kv::far_span(fp.seg), 1024u);
  kv::far_free(raw);
  EXPECT_EQ(kv::far_resolve(fp.seg, 0), nullptr);
}

TEST(FarHeap, RefusesOversizeBlocksAndHonoursTheBudget) {
  EXPECT_EQ(kv::far_alloc(kv::FAR_BLOCK_MAX + 1), nullptr);
  uint64_t before = kv::far_free_size();
  kv::set_far_heap_budget(1000);
  EXPECT_EQ(kv::far_alloc(2000), nullptr);
  kv::set_far_heap_budget(64ull << 20);
  EXPECT_EQ(kv::far_free_size(), before);
}

TEST(FarHeap, FreeHookSeesTheSegmentBeforeTheMemoryGoes) {
  struct Seen {
    kv::Segment seg = 0;
    bool readable = false;
  } seen;
  auto hook = [](kv::Segment seg, void* ctx) {
    auto* s = static_cast<Seen*>(ctx);
    s->seg = seg;
    s->readable = kv::far_resolve(seg, 0) != nullptr;
  };
  kv::add_far_free_hook(hook, &seen);
  void* raw = kv::far_alloc(64);
  // Adding 16 lands at or past the aligned start, however raw is aligned.
  kv::Segment seg = kv::far_address(static_cast<uint8_t*>(raw) + 16).seg;
  kv::far_free(raw);
  // The hook holds a pointer to a local, so it must go before the test returns.
  kv::remove_far_free_hook(hook, &seen);
  EXPECT_EQ(seen.seg, seg);
  EXPECT_TRUE(seen.readable);
}

}  // namespace
