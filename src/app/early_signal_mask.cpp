// Linked into programs that load the web engine: its library starts threads
// while it loads, before main() runs, and a thread that does not block the
// termination signals would take one with the default action (the process
// ends unsealed). The executable's pre-initialisers run before any shared
// library's initialiser, so every later thread inherits the blocked mask.
#include "app/startup.hpp"

namespace {

void block_before_libraries(int, char**, char**) { mt::block_termination_signals(); }

}  // namespace

__attribute__((section(".preinit_array"), used)) static void (*const block_early)(int, char**, char**) =
    block_before_libraries;
