// A simulated terminal on 127.0.0.1 for one test, and the warnings the
// protocol wrote while it ran.
#pragma once

#include "core/log.hpp"
#include "terminal/terminal.hpp"
#include "zk_sim.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace mt::terminal::testing {

// The client's time-out in these tests: far above what an honest reply takes
// on a loaded machine, so only a reply the simulator withholds ("held",
// "missing") ever reaches it, and a test that makes the client wait pays it.
inline constexpr std::chrono::milliseconds kReplyTimeout{5000};

inline zksim::Fixture small_fixture(std::uint16_t users = 3) {
  zksim::Fixture f;
  f.session_id = 4660;
  f.options = {{"~SerialNumber", "SIM0001"}, {"~Platform", "ZMM220_TFT"}, {"~DeviceName", "K40"}, {"MAC", "00:17:61:00:00:01"}};
  for (std::uint16_t uid = 1; uid <= users; ++uid) {
    zksim::User u;
    u.uid = uid;
    u.user_id = std::to_string(1000 + uid);
    u.name = "User " + std::to_string(uid);
    u.group_id = "1";
    f.users.push_back(u);
  }
  return f;
}

inline zksim::Fault fault(std::uint16_t command, std::string kind, int times = 1, int skip = 0) {
  zksim::Fault f;
  f.command = command;
  f.kind = std::move(kind);
  f.times = times;
  f.skip = skip;
  return f;
}

class SimTerminal {
 public:
  explicit SimTerminal(zksim::Fixture fixture) : server_(std::move(fixture)) {
    std::string error;
    started_ = server_.start("127.0.0.1", 0, error);
    EXPECT_TRUE(started_) << error;
    previous_sink_ = log::set_sink([this](log::Level level, std::string_view target, std::string_view message) {
      std::lock_guard lock(mutex_);
      if (level == log::Level::Warn && target == "app_lib::zk_protocol") warnings_.emplace_back(message);
    });
  }
  ~SimTerminal() {
    log::set_sink(previous_sink_);
    server_.stop();
  }

  zksim::Server& server() { return server_; }
  std::uint16_t port() const { return server_.port(); }

  Result<TerminalConnection> connect(std::uint32_t key = 0) {
    return connect_terminal("127.0.0.1", server_.port(), key, kReplyTimeout);
  }

  std::vector<std::string> warnings() {
    std::lock_guard lock(mutex_);
    return warnings_;
  }

  // Requests with `command` in arrival order.
  std::vector<zksim::LoggedRequest> requests(std::uint16_t command) const {
    std::vector<zksim::LoggedRequest> found;
    for (auto& r : server_.requests())
      if (r.command == command) found.push_back(r);
    return found;
  }

 private:
  zksim::Server server_;
  bool started_ = false;
  log::Sink previous_sink_;
  std::mutex mutex_;
  std::vector<std::string> warnings_;
};

inline std::uint32_t u32_of(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

}  // namespace mt::terminal::testing
