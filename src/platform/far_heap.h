#pragma once
// The far heap: blocks of up to 65,536 + 16 bytes, each reachable through a
// 16-bit segment number, as the player driver is handed only segments.
//
// A far address is (segment, offset): the segment names one live block, the
// offset counts from the block's first 16-byte-aligned byte. Segment 0 is
// never used. The heap has a budget (far_free_size) so that running out of
// memory can be shown and tested like on the real machine.
#include <cstddef>
#include <cstdint>

namespace kv {

using Segment = uint16_t;

struct FarPtr {
  Segment seg = 0;
  uint16_t off = 0;
};

constexpr uint32_t FAR_BLOCK_MAX = 65536 + 16;

// What a function that takes far memory for its work gave.
enum class MemoryResult : uint8_t { OK, NO_MEMORY };

// Allocates a block; returns the raw address (not necessarily aligned), or
// nullptr when the size is above FAR_BLOCK_MAX or the budget is spent.
void* far_alloc(uint32_t bytes);
// Frees a block by the address far_alloc returned. Runs the free hooks first,
// under the interrupt lock, so nothing that plays from the block reads it
// after this returns. nullptr is ignored.
void far_free(void* block);
// Bytes that can still be allocated.
uint64_t far_free_size();
// Sets the heap's budget (default 64 MiB); used by tests to run out.
void set_far_heap_budget(uint64_t bytes);

// The far address of a host address inside a live block (at or after the
// block's aligned start); {0, 0} when it is not inside one.
FarPtr far_address(const void* p);
// Segment of a 16-byte-aligned address that starts a block's aligned area.
inline Segment segment_of(const void* aligned) { return far_address(aligned).seg; }
// Host address of seg:off; nullptr for segment 0 or a segment not in use.
// Safe to call from the audio thread while it holds the interrupt lock.
uint8_t* far_resolve(Segment seg, uint16_t off = 0);
// Bytes from seg:0000 to the end of the block (0 for an unknown segment).
uint32_t far_span(Segment seg);

// Hook called (interrupt lock held) just before a block goes; [begin, end)
// is the block's aligned area and seg its segment.
using FarFreeHook = void (*)(Segment seg, void* context);
void add_far_free_hook(FarFreeHook hook, void* context);
void remove_far_free_hook(FarFreeHook hook, void* context);

}  // namespace kv
