// The zk-sim program as tests start it: with a pipe on standard input that
// stays open, it must still end, with status 0, on SIGTERM and on SIGINT.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/temp_dir.hpp"

namespace mt {
namespace {

struct RunningSimulator {
  pid_t pid = -1;
  int stdin_pipe = -1;  // the write end, held open by the test
  std::string first_line;
};

// Starts zk-sim on an empty fixture and reads its "listening" line, so the
// signal handlers are in place when the test signals it.
RunningSimulator start_simulator(const std::string& fixture) {
  const std::string binary = std::string(MT_BINARY_ROOT) + "/tools/zk-sim/zk-sim";
  int in[2];
  int out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(out[1], STDOUT_FILENO);
    ::execl(binary.c_str(), binary.c_str(), "--fixture", fixture.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  RunningSimulator simulator{child, in[1], ""};
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') simulator.first_line += c;
  ::close(out[0]);
  return simulator;
}

// The exit status once the process has ended; -1 when it has not ended
// after a generous while (then it is killed, so the run goes on).
int exit_status_of(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 30000; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -1;
}

TEST(ZkSimProgram, EndsOnATerminationSignalWhileItsInputPipeStaysOpen) {
  testing::TempDir dir;
  const std::string fixture = dir / "fixture.json";
  testing::write_file(fixture, "{}");
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    const RunningSimulator simulator = start_simulator(fixture);
    ASSERT_GT(simulator.pid, 0);
    EXPECT_EQ(simulator.first_line.rfind("{\"listening\":\"127.0.0.1\",\"port\":", 0), 0u) << simulator.first_line;
    ASSERT_EQ(::kill(simulator.pid, signal), 0);
    EXPECT_EQ(exit_status_of(simulator.pid), 0);
    ::close(simulator.stdin_pipe);
  }
}

}  // namespace
}  // namespace mt
