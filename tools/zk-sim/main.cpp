// zk-sim: serves a terminal fixture on loopback until stdin closes or a
// signal arrives. Prints {"listening":ADDRESS,"port":N} as its first line.
#include "zk_sim.hpp"

#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

int usage() {
  std::fprintf(stderr,
               "usage: zk-sim --fixture FILE [--address 127.0.0.1] [--port 0] [--log FILE|-] [--state FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string fixture_path, address = "127.0.0.1", log_path, state_path;
  int port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    const std::string value = argv[++i];
    if (arg == "--fixture") fixture_path = value;
    else if (arg == "--address") address = value;
    else if (arg == "--port") port = std::stoi(value);
    else if (arg == "--log") log_path = value;
    else if (arg == "--state") state_path = value;
    else return usage();
  }
  if (fixture_path.empty()) return usage();
  std::ifstream in(fixture_path);
  if (!in) {
    std::fprintf(stderr, "zk-sim: cannot read %s\n", fixture_path.c_str());
    return 1;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string error;
  auto fixture = zksim::parse_fixture(text.str(), error);
  if (!fixture) {
    std::fprintf(stderr, "zk-sim: bad fixture: %s\n", error.c_str());
    return 1;
  }

  // SIGINT and SIGTERM stay blocked except while the main thread waits
  // below: set before the server starts its threads, which inherit the mask,
  // so a signal always ends that wait and none falls between its check of
  // the stop flag and the wait.
  struct sigaction stop_action {};
  stop_action.sa_handler = on_signal;
  sigemptyset(&stop_action.sa_mask);
  ::sigaction(SIGINT, &stop_action, nullptr);
  ::sigaction(SIGTERM, &stop_action, nullptr);
  sigset_t stop_signals;
  sigset_t waiting_mask;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  ::pthread_sigmask(SIG_BLOCK, &stop_signals, &waiting_mask);
  sigdelset(&waiting_mask, SIGINT);
  sigdelset(&waiting_mask, SIGTERM);

  zksim::Server server(std::move(*fixture));
  std::FILE* log = nullptr;
  if (log_path == "-") log = stdout;
  else if (!log_path.empty()) log = std::fopen(log_path.c_str(), "a");
  if (!log_path.empty() && !log) {
    std::fprintf(stderr, "zk-sim: cannot open log %s\n", log_path.c_str());
    return 1;
  }
  if (!server.start(address, static_cast<std::uint16_t>(port), error)) {
    std::fprintf(stderr, "zk-sim: %s\n", error.c_str());
    return 1;
  }
  if (!state_path.empty()) server.set_state_file(state_path);
  std::printf("{\"listening\":\"%s\",\"port\":%u}\n", address.c_str(), server.port());
  std::fflush(stdout);
  server.set_request_log(log);

  // Ends when stdin reaches its end, so a test that dies takes zk-sim along
  // when it was started with a pipe on stdin. A line "release" sends the
  // replies held back by "held" faults.
  const bool watch_stdin = !isatty(STDIN_FILENO);
  std::string input_line;
  while (!g_stop) {
    // The signals reach this thread only inside the wait, which they end.
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = watch_stdin ? ::ppoll(&input, 1, nullptr, &waiting_mask) : ::sigsuspend(&waiting_mask);
    if (ready <= 0 || !watch_stdin) continue;
    char buffer[256];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n == 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\n') {
        input_line += buffer[i];
        continue;
      }
      if (input_line == "release") server.release_held();
      input_line.clear();
    }
    // An input that cannot be read is no longer watched.
    if (n < 0 && errno != EINTR && errno != EAGAIN) {
      while (!g_stop) ::sigsuspend(&waiting_mask);
    }
  }
  server.stop();
  if (log && log != stdout) std::fclose(log);
  return 0;
}
