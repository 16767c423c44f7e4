// How the program gives memory back to the system. Commands build large
// buffers (database images, spreadsheets, statement batches, long replies)
// on any of the dispatcher's many threads, and glibc's allocator would keep
// what they held: its threshold for giving a large block a mapping of its own
// rises to the largest block freed so far, so later blocks of that size come
// from the thread's arena, and each thread's arena keeps its highest use. So
// the threshold is fixed, the number of arenas bounded, and the free memory
// of every arena handed back whenever the last running command has ended.
// What no trim reaches is each thread's cache of small freed blocks; the
// dispatcher keeps it to few threads (dispatch/worker_pool.hpp).
#pragma once

namespace mt {

// First thing at start-up (start_desktop_program), before large buffers.
void configure_allocator();

// Returns the free pages of every arena to the system. Takes each arena's
// lock in turn: call it where nothing waits on it.
void release_free_memory();

}  // namespace mt
