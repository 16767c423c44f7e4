/*
 * Runs a test step in a forked child that has its own user and mount namespace. The two public
 * functions supply only the mount call; the shared helper maps the user, mounts, runs the step and
 * turns the child's end into one number.
 */
#include "support/small_disk.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace mt::testing {
namespace {

// Reserved for the child: a step that returned 77 itself would be reported as -1.
constexpr int kNoMount = 77;

bool write_text(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// In a child process with mounts of its own: `mount_it` mounts, then `step`
// runs; the child's exit status, or -1 when either cannot be had.
int run_with_private_mount(const std::function<bool()>& mount_it, const std::function<int()>& step) {
  const pid_t child = ::fork();
  if (child == 0) {
    // Read before unshare, because until the maps are written the new namespace shows the overflow
    // ids instead.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(kNoMount);
    // The same user inside as outside, so files keep their owner.
    write_text("/proc/self/setgroups", "deny");
    // An unprivileged gid_map is accepted only after setgroups is denied, hence the order. User
    // 1000 writes "1000 1000 1", one id mapped to itself.
    if (!write_text("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
        !write_text("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n")) {
      ::_exit(kNoMount);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kNoMount);
    if (!mount_it()) ::_exit(kNoMount);
    ::_exit(step());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child killed by signal 9 gives 137.
  if (!WIFEXITED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status) == kNoMount ? -1 : WEXITSTATUS(status);
}

}  // namespace

int run_on_small_disk(const std::string& folder, std::size_t bytes, const std::function<int()>& step) {
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
  return run_with_private_mount(
      [&] { return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0; }, step);
}

int run_with_bind_mount(const std::string& source, const std::string& folder, const std::function<int()>& step) {
  return run_with_private_mount(
      [&] { return ::mount(source.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0; }, step);
}

}  // namespace mt::testing
