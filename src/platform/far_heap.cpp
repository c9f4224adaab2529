#include "platform/far_heap.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/interrupts.h"
#include "platform/program_state.h"

namespace kv {

namespace {

struct Entry {
  uint8_t* raw = nullptr;
  uint8_t* aligned = nullptr;
  uint32_t bytes = 0;  // from aligned to the block's end
};

// Zero at start in static storage: the pages of segments never used are
// never touched (a new'ed table would be cleared page by page at start-up).
std::array<Entry, 65536> entry_table;

constexpr uint64_t DEFAULT_BUDGET = 64ull << 20;

struct Heap {
  std::array<Entry, 65536>& table = entry_table;
  std::vector<Segment> free_ids;
  Segment next_id = 1;
  std::map<const uint8_t*, Segment> by_raw;  // raw address -> segment, ordered for lookups
  uint64_t budget = DEFAULT_BUDGET;
  uint64_t used = 0;
  std::vector<std::pair<FarFreeHook, void*>> hooks;
};

Heap& heap() {
  static Heap* h = new Heap();  // never destroyed: the audio thread may outlive statics
  return *h;
}

// The program's reset: the machine's memory size again. Blocks and free
// hooks belong to their owners in the layers above, whose resets run first
// and give them back; the heap frees nothing behind an owner's back (one not
// reset yet would be left pointing at freed memory). Once every block is
// back, segment numbers start again from 1, so they do not depend on what
// ran before.
void far_heap_reset() {
  InterruptLock lock;
  Heap& h = heap();
  h.budget = DEFAULT_BUDGET;
  if (h.by_raw.empty()) {
    h.free_ids.clear();
    h.next_id = 1;
    h.used = 0;
  }
}
const ProgramStateRecord far_heap_record{"far heap", StateLayer::PLATFORM, far_heap_reset};

}  // namespace

void* far_alloc(uint32_t bytes) {
  InterruptLock lock;
  Heap& h = heap();
  if (bytes > FAR_BLOCK_MAX) return nullptr;
  uint64_t cost = bytes ? bytes : 1;
  if (h.used + cost > h.budget) return nullptr;
  Segment id;
  if (!h.free_ids.empty()) {
    id = h.free_ids.back();
    h.free_ids.pop_back();
  } else if (h.next_id != 0) {
    id = h.next_id++;
  } else {
    return nullptr;  // every segment number is in use
  }
  // Over-allocate by 16 so the aligned area always holds bytes - 16 or more,
  // whatever malloc's own alignment is.
  auto* raw = static_cast<uint8_t*>(std::malloc(cost + 16));
  if (!raw) {
    h.free_ids.push_back(id);
    return nullptr;
  }
  auto addr = reinterpret_cast<uintptr_t>(raw);
  auto* aligned = reinterpret_cast<uint8_t*>((addr + 15) & ~uintptr_t{15});
  h.table[id] = Entry{raw, aligned, static_cast<uint32_t>(raw + cost + 16 - aligned)};
  h.by_raw[raw] = id;
  h.used += cost;
  return raw;
}

void far_free(void* block) {
  if (!block) return;
  InterruptLock lock;
  Heap& h = heap();
  auto it = h.by_raw.find(static_cast<uint8_t*>(block));
  if (it == h.by_raw.end()) return;
  Segment id = it->second;
  for (auto& [hook, ctx] : h.hooks) hook(id, ctx);
  Entry& e = h.table[id];
  uint64_t cost = static_cast<uint64_t>(e.aligned + e.bytes - e.raw) - 16;
  h.used -= cost;
  std::free(e.raw);
  e = Entry{};
  h.by_raw.erase(it);
  h.free_ids.push_back(id);
}

uint64_t far_free_size() {
  InterruptLock lock;
  const Heap& h = heap();
  return h.budget > h.used ? h.budget - h.used : 0;
}

void set_far_heap_budget(uint64_t bytes) {
  InterruptLock lock;
  heap().budget = bytes;
}

FarPtr far_address(const void* p) {
  InterruptLock lock;
  Heap& h = heap();
  auto* q = static_cast<const uint8_t*>(p);
  auto it = h.by_raw.upper_bound(q);
  if (it == h.by_raw.begin()) return {};
  --it;
  const Entry& e = h.table[it->second];
  if (q < e.aligned || q >= e.aligned + e.bytes || q - e.aligned > 0xFFFF) return {};
  return {it->second, static_cast<uint16_t>(q - e.aligned)};
}

uint8_t* far_resolve(Segment seg, uint16_t off) {
  if (seg == 0) return nullptr;
  const Entry& e = heap().table[seg];
  if (!e.aligned || off >= e.bytes) return nullptr;
  return e.aligned + off;
}

uint32_t far_span(Segment seg) {
  if (seg == 0) return 0;
  return heap().table[seg].bytes;
}

void add_far_free_hook(FarFreeHook hook, void* context) {
  InterruptLock lock;
  heap().hooks.emplace_back(hook, context);
}

void remove_far_free_hook(FarFreeHook hook, void* context) {
  InterruptLock lock;
  auto& v = heap().hooks;
  v.erase(std::remove(v.begin(), v.end(), std::make_pair(hook, context)), v.end());
}

}  // namespace kv
