// The shell served over plain HTTP on 127.0.0.1, so that tests can drive the
// real interface against the real backend from a headless browser. It is
// started only by tests, never by the program. The interface's files are
// served as in the window; `POST /ipc/<name>` and the event stream
// `GET /events` (Server-Sent Events) answer only with the host's random token
// (header X-MT-Token on /ipc, query "token" on /events, where EventSource
// cannot set headers) and only to the host's own page. A body over 64 MiB or
// a Content-Length that is not a plain number is answered 413 or 400.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "core/result.hpp"

namespace mt::shell {

class Bridge;

class LoopbackHost {
 public:
  // A connection that has not sent a whole request within `idle_timeout` is
  // closed, so half-sent requests cannot hold threads forever. The event
  // stream, once open, is held without a limit.
  explicit LoopbackHost(Bridge& bridge, std::chrono::milliseconds idle_timeout = kDefaultIdleTimeout);
  static constexpr std::chrono::milliseconds kDefaultIdleTimeout{30000};
  ~LoopbackHost();
  LoopbackHost(const LoopbackHost&) = delete;
  LoopbackHost& operator=(const LoopbackHost&) = delete;

  // Binds a random port on 127.0.0.1 and draws a new token.
  Status start();
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  // Closes the listener and every open connection, event streams included;
  // an answer already being sent is finished first.
  void stop();

  struct Request;

 private:
  void accept_loop();
  void serve(int fd);
  // False when the connection is to be closed after it.
  bool serve_request(int fd, const Request& request);
  void serve_events(int fd);

  Bridge& bridge_;
  std::chrono::milliseconds idle_timeout_;
  int listener_ = -1;
  int port_ = 0;
  std::string token_;
  std::thread acceptor_;
  std::mutex mutex_;
  std::condition_variable finished_;
  std::set<int> open_;
  int running_ = 0;
  bool stopping_ = false;
};

}  // namespace mt::shell
