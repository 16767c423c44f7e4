// Drives tools/mt-invoke as a child process over pipes: the program's real
// start-up, commands and exit seal, without a window.
//
//   Invoker program(temp.path());                 // data folder below it
//   json reply = program.call("backup_db", json{{"destPath", dest}});
//   EXPECT_EQ(reply, json({{"ok", ...}}));        // or {"err": ...}
//   EXPECT_EQ(program.finish(), 0);               // end of input: wait, seal
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

namespace mt::testing {

using json = nlohmann::ordered_json;

inline constexpr int kReplyTimeoutMs = 30000;
inline constexpr const char* kDataFolderName = "com.morvantatech.morvantatime";

// One mt-invoke process on its own data home.
class Invoker {
 public:
  // `environment` adds variables to the child's (e.g. {"TZ", "Asia/Tokyo"});
  // `arguments` go on its command line (e.g. {"--graph-origin", url}).
  explicit Invoker(const std::string& data_home,
                   const std::vector<std::pair<std::string, std::string>>& environment = {},
                   const std::vector<std::string>& arguments = {})
      : data_home_(data_home), environment_(environment), arguments_(arguments) {
    start();
  }

  ~Invoker() {
    if (pid_ > 0) finish();
  }

  void send(const std::string& line) {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // The next output line as JSON; null at end of output or after the time-out.
  json next() {
    for (;;) {
      const auto end = buffer_.find('\n');
      if (end != std::string::npos) {
        const std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return json::parse(line);
      }
      pollfd watched{stdout_, POLLIN, 0};
      if (::poll(&watched, 1, kReplyTimeoutMs) <= 0) return json();
      char chunk[4096];
      const ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return json();
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  json call(const std::string& command, json args = json::object()) {
    json request = json::object();
    request["cmd"] = command;
    request["args"] = std::move(args);
    send(request.dump());
    return next();
  }

  // Ends input and waits; the exit status (or 128 + signal).
  int finish() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
    while (!next().is_null()) {
    }
    char chunk[4096];
    for (ssize_t n; (n = ::read(stderr_, chunk, sizeof chunk)) > 0;) stderr_text.append(chunk, n);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ::close(stdout_);
    ::close(stderr_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  // Ends input without waiting: the program begins its exit seal.
  void end_input() {
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // Kills the program with SIGKILL wherever it is and reaps it.
  void kill_now() {
    ::kill(pid_, SIGKILL);
    end_input();
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    ::close(stdout_);
    ::close(stderr_);
  }

  // Starts the program again on the same data home, environment and
  // arguments, after finish() or kill_now().
  void restart() {
    ASSERT_EQ(pid_, -1) << "the program still runs";
    buffer_.clear();
    start();
  }

  pid_t pid() const { return pid_; }
  std::string stderr_text;

 private:
  void start() {
    std::vector<const char*> argv = {"mt-invoke"};
    for (const auto& argument : arguments_) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    int in[2], out[2], err[2];
    EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::setenv("XDG_DATA_HOME", data_home_.c_str(), 1);
      for (const auto& [name, value] : environment_) ::setenv(name.c_str(), value.c_str(), 1);
      ::execv(MT_BINARY_ROOT "/tools/mt-invoke/mt-invoke", const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
  }

  std::string data_home_;
  std::vector<std::pair<std::string, std::string>> environment_;
  std::vector<std::string> arguments_;
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  std::string buffer_;
};

}  // namespace mt::testing
