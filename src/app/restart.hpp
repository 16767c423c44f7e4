// Restarting into the program file after an update has replaced it. The
// program's file and arguments are read once at start (after a replacement,
// /proc/self/exe names the old, deleted file). A restart request wakes the
// event loop through a descriptor of its own rather than a signal: a pending
// signal would survive the exec and stop the new image at once. The program
// then leaves by its normal exit (calls refused and awaited, window closed,
// database sealed) and only then executes the program file again.
#pragma once

#include <string>
#include <vector>

namespace mt {

struct ProgramImage {
  std::string file;                    // empty when it could not be read
  std::vector<std::string> arguments;  // argv, the program's name first
};

// Reads the running program's file and arguments; the first call decides.
const ProgramImage& program_image();

// A descriptor that becomes readable once a restart is requested.
int restart_request_fd();
// Asks the event loop to end for a restart; from any thread.
void request_restart();
bool restart_requested();

// Marks every descriptor above 2 close-on-exec (the instance lock goes with
// the exec) and executes the program file with the same arguments. Returns
// only when that failed, after logging why.
void restart_program();

}  // namespace mt
