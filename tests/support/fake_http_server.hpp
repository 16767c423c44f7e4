// A small HTTP/1.1 server on 127.0.0.1 for tests of the program's HTTP
// clients: it answers each request with the reply the test set last, records
// the request targets, and can also hold a connection open without answering
// (a stalled service). One connection at a time, one request per connection.
//
//   FakeHttpServer server;
//   server.reply(200, R"({"blocked":true})");
//   ... request to server.base_url() + "/api/config/check?..." ...
//   EXPECT_EQ(server.targets().back(), "/api/config/check?...");
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace mt::testing {

class FakeHttpServer {
 public:
  FakeHttpServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    (void)::pipe2(wake_, O_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
  }

  ~FakeHttpServer() {
    (void)::write(wake_[1], "x", 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The answer to every later request: a status and a body (sent with
  // Content-Length and Connection: close).
  void reply(int status, std::string body, std::string content_type = "application/json") {
    std::lock_guard lock(mutex_);
    stall_ = false;
    response_ = "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: " + content_type +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  }

  // Later requests are read and never answered; the connection stays open
  // until the client gives up or the server ends.
  void stall() {
    std::lock_guard lock(mutex_);
    stall_ = true;
  }

  std::vector<std::string> targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }

 private:
  // True when the wake pipe fired.
  bool wait_readable(int fd) {
    pollfd watched[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (::poll(watched, 2, -1) < 0) {
    }
    return watched[1].revents != 0;
  }

  void serve() {
    for (;;) {
      if (wait_readable(listener_)) return;
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      const bool stopping = answer(client);
      ::close(client);
      if (stopping) return;
    }
  }

  bool answer(int client) {
    std::string request;
    char chunk[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      if (wait_readable(client)) return true;
      const ssize_t n = ::read(client, chunk, sizeof chunk);
      if (n <= 0) return false;
      request.append(chunk, static_cast<std::size_t>(n));
    }
    std::string response;
    bool stall = false;
    {
      std::lock_guard lock(mutex_);
      const auto first_blank = request.find(' ');
      const auto second_blank = request.find(' ', first_blank + 1);
      targets_.push_back(request.substr(first_blank + 1, second_blank - first_blank - 1));
      response = response_;
      stall = stall_;
    }
    if (stall) {
      // Until the client hangs up (read gives 0) or the server ends.
      while (!wait_readable(client)) {
        if (::read(client, chunk, sizeof chunk) <= 0) return false;
      }
      return true;
    }
    std::size_t done = 0;
    while (done < response.size()) {
      const ssize_t n = ::send(client, response.data() + done, response.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return false;
  }

  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  std::string response_ = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  bool stall_ = false;
  std::vector<std::string> targets_;
};

// A port on 127.0.0.1 that refuses connections while the object lives: bound,
// never listening.
class RefusingPort {
 public:
  RefusingPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace mt::testing
