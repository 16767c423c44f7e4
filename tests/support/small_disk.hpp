// A nearly full disk for one step of a test: a child process gets a private
// tmpfs of a given size mounted over a folder (through a user and a mount
// namespace, so no privileges are needed) and runs the step there. The
// mount is gone when the child ends. The same for a folder that shows another
// one under a second name (a bind mount), which no path resolution reveals.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace mt::testing {

// The child's exit status of `step`, or -1 when this system gives unprivileged
// processes no such mount (the caller then skips).
int run_on_small_disk(const std::string& folder, std::size_t bytes, const std::function<int()>& step);

// The same with `source` bound over `folder`.
int run_with_bind_mount(const std::string& source, const std::string& folder, const std::function<int()>& step);

}  // namespace mt::testing
