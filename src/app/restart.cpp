/*
 * Holds what a restart needs: the program's file and arguments, read once and cached, a flag, and
 * an eventfd. A request sets the flag before it makes the descriptor readable, so a loop woken by
 * the descriptor already finds the flag set. restart_program then executes the cached file, so
 * program_image has to be called before an update replaces that file.
 */
#include "app/restart.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "core/log.hpp"
#include "core/os_error.hpp"
#include "core/panic.hpp"

namespace mt {
namespace {

constexpr std::string_view kLogTarget = "app_lib";
constexpr std::string_view kRestartFailedLine = "restart after the update failed, it applies at the next start: ";

std::atomic_bool requested = false;

void log_failure(std::string_view why) {
  std::string line(kRestartFailedLine);
  line.append(why);
  log::error(kLogTarget, line);
}

ProgramImage read_program_image() {
  ProgramImage image;
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the length it returns bounds the assign; on failure
  // the name stays empty and restart_program refuses to run.
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length > 0) image.file.assign(path, static_cast<std::size_t>(length));
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  // Each argument ends in a zero byte: "app\0-x\0" gives "app" and "-x", and an empty argument
  // between two zeros is kept.
  for (std::size_t at = 0; at < all.size();) {
    const std::size_t end = all.find('\0', at);
    image.arguments.push_back(all.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return image;
}

}  // namespace

const ProgramImage& program_image() {
  static const ProgramImage image = read_program_image();
  return image;
}

int restart_request_fd() {
  static const int fd = [] {
    const int created = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (created < 0) fatal("cannot prepare the restart after updates: " + last_os_error_text());
    return created;
  }();
  return fd;
}

void request_restart() {
  requested = true;
  // An eventfd takes its increment as an eight-byte integer.
  const std::uint64_t one = 1;
  (void)::write(restart_request_fd(), &one, sizeof one);
}

bool restart_requested() { return requested; }

void restart_program() {
  const ProgramImage& image = program_image();
  if (image.file.empty() || image.arguments.empty()) {
    log_failure("the program file is not known");
    return;
  }
  std::fflush(nullptr);
  // Marking the descriptors instead of closing them keeps them usable here should execv fail.
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
    log_failure(last_os_error_text());
    return;
  }
  std::vector<char*> argv;
  for (const auto& argument : image.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  // execv needs the closing null; the other pointers borrow from the static image.
  argv.push_back(nullptr);
  ::execv(image.file.c_str(), argv.data());
  log_failure(last_os_error_text());
}

}  // namespace mt
