#include "core/memory_release.hpp"

#include <malloc.h>

#include <algorithm>
#include <thread>

namespace mt {
namespace {

// glibc's own starting value; fixing it stops the rise. A block this large
// costs a mapping of its own, small beside the work that fills it.
constexpr int kOwnMappingBytes = 128 * 1024;

// Commands mostly wait on SQLite and the disk, so threads sharing an arena
// seldom meet on its lock; more arenas than processors would only hold more
// memory aside.
int arena_count() { return static_cast<int>(std::max(2u, std::thread::hardware_concurrency())); }

}  // namespace

void configure_allocator() {
  ::mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
  ::mallopt(M_ARENA_MAX, arena_count());
}

void release_free_memory() { ::malloc_trim(0); }

}  // namespace mt
