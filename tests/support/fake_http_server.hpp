// A small HTTP/1.1 server on 127.0.0.1 for tests of the program's HTTP
// clients: it answers each request with the next scripted answer, else the
// one set for its target, else the reply the test set last; it records each
// request (method, target, headers, a body of announced length), and can also
// hold a connection open without answering (a stalled service) or until the
// test releases it (a reply held while the test acts), send the body
// in chunks, end it before its announced length, redirect, wait before
// answering, or close the connection once the request is read. One connection
// at a time, one request per connection; "Expect: 100-continue" is answered.
//
//   FakeHttpServer server;
//   server.reply(200, R"({"blocked":true})");
//   ... request to server.base_url() + "/api/config/check?..." ...
//   EXPECT_EQ(server.targets().back(), "/api/config/check?...");
//
//   server.route("/file", FakeHttpServer::Answer::chunked(200, bytes, 4096));
//   server.script(FakeHttpServer::Answer::whole(200, page1));  // first request
//   server.script(FakeHttpServer::Answer::dropped());          // second request
//   server.script_for("/v1/media", FakeHttpServer::Answer::whole(200, "{}").held());
//   ... server.wait_for_requests(n); act while the reply is held ...
//   server.release();                                          // now it is sent
//   EXPECT_EQ(server.requests()[1].header("authorization"), "Bearer ...");
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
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
    (void)::pipe2(release_, O_CLOEXEC);
    thread_ = std::thread([this] { serve(); });
  }

  ~FakeHttpServer() {
    (void)::write(wake_[1], "x", 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::close(release_[0]);
    ::close(release_[1]);
  }

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // One request as it arrived.
  struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
    std::string body;  // as much as Content-Length announced

    // The first header of that name (lower case); "" when absent.
    std::string header(const std::string& name) const {
      for (const auto& [key, value] : headers) {
        if (key == name) return value;
      }
      return "";
    }
  };

  // One way of answering a request.
  struct Answer {
    std::string bytes;   // everything sent, head included
    bool stall = false;  // read the request, never answer
    bool drop = false;   // read the request, close without a byte
    std::chrono::milliseconds delay{0};  // wait this long before answering
    bool hold = false;   // answer only once the test calls release()

    // A status and a body, sent with Content-Length and Connection: close.
    static Answer whole(int status, const std::string& body, const std::string& content_type = "application/json") {
      return {head(status, content_type) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
    }
    // The body in chunks of `chunk_size` bytes (Transfer-Encoding: chunked),
    // so no length is announced.
    static Answer chunked(int status, const std::string& body, std::size_t chunk_size,
                          const std::string& content_type = "application/octet-stream") {
      std::string bytes = head(status, content_type) + "Transfer-Encoding: chunked\r\n\r\n";
      for (std::size_t at = 0; at < body.size(); at += chunk_size) {
        const std::string piece = body.substr(at, chunk_size);
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        bytes += size + piece + "\r\n";
      }
      return {bytes + "0\r\n\r\n"};
    }
    // Announces the whole body's length and closes after `sent` bytes of it.
    static Answer cut_short(int status, const std::string& body, std::size_t sent,
                            const std::string& content_type = "application/octet-stream") {
      return {head(status, content_type) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
              body.substr(0, sent)};
    }
    // A redirect to `location`, which may be of any scheme.
    static Answer redirect(const std::string& location, int status = 302) {
      return {"HTTP/1.1 " + std::to_string(status) + " Status\r\nLocation: " + location +
              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
    }
    static Answer stalled() { return {"", true}; }
    static Answer dropped() { return {"", false, true}; }
    // The same answer, sent after `wait`.
    Answer after(std::chrono::milliseconds wait) const {
      Answer later = *this;
      later.delay = wait;
      return later;
    }
    // The same answer, sent once the test calls release().
    Answer held() const {
      Answer later = *this;
      later.hold = true;
      return later;
    }

   private:
    static std::string head(int status, const std::string& content_type) {
      return "HTTP/1.1 " + std::to_string(status) + " Status\r\nContent-Type: " + content_type +
             "\r\nConnection: close\r\n";
    }
  };

  // The answer to the next request not answered by an earlier script entry;
  // it goes before routes and the default.
  void script(Answer answer) {
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(answer));
  }

  // The answer to the next request for exactly `target` not answered by an
  // earlier entry for it; after the general script, before routes.
  void script_for(const std::string& target, Answer answer) {
    std::lock_guard lock(mutex_);
    target_scripts_[target].push_back(std::move(answer));
  }

  // Lets the reply held now (or the next one to be held) go.
  void release() { (void)::write(release_[1], "x", 1); }

  // The answer to every later request whose target has no route of its own.
  void answer(Answer answer) {
    std::lock_guard lock(mutex_);
    default_ = std::move(answer);
  }

  // The answer to every later request for exactly `target` (path and query).
  void route(const std::string& target, Answer answer) {
    std::lock_guard lock(mutex_);
    routes_[target] = std::move(answer);
  }

  // The answer to every later request: a status and a body (sent with
  // Content-Length and Connection: close).
  void reply(int status, std::string body, std::string content_type = "application/json") {
    answer(Answer::whole(status, body, content_type));
  }

  // Later requests are read and never answered; the connection stays open
  // until the client gives up or the server ends.
  void stall() { answer(Answer::stalled()); }

  std::vector<std::string> targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }

  std::vector<Request> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }

  // Returns once `count` requests in all have arrived.
  void wait_for_requests(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return targets_.size() >= count; });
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

  // Reads until `request` holds `size` bytes; false when the client hung up
  // first, `stopping` set when the server ends.
  bool read_until(int client, std::string& request, std::size_t size, bool& stopping) {
    char chunk[4096];
    while (request.size() < size) {
      if (wait_readable(client)) {
        stopping = true;
        return false;
      }
      const ssize_t n = ::read(client, chunk, sizeof chunk);
      if (n <= 0) return false;
      request.append(chunk, static_cast<std::size_t>(n));
    }
    return true;
  }

  static Request parse_head(const std::string& head) {
    Request parsed;
    const auto first_blank = head.find(' ');
    const auto second_blank = head.find(' ', first_blank + 1);
    parsed.method = head.substr(0, first_blank);
    parsed.target = head.substr(first_blank + 1, second_blank - first_blank - 1);
    for (auto at = head.find("\r\n"); at != std::string::npos && at + 2 < head.size();) {
      const auto end = head.find("\r\n", at + 2);
      const std::string line = head.substr(at + 2, end - at - 2);
      at = end;
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      const auto value_start = line.find_first_not_of(' ', colon + 1);
      parsed.headers.emplace_back(name, value_start == std::string::npos ? "" : line.substr(value_start));
    }
    return parsed;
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
    const auto head_end = request.find("\r\n\r\n") + 4;
    Request arrived = parse_head(request.substr(0, head_end - 2));
    const std::string length = arrived.header("content-length");
    if (!length.empty()) {
      if (arrived.header("expect") == "100-continue" && request.size() == head_end) {
        const std::string go_on = "HTTP/1.1 100 Continue\r\n\r\n";
        (void)::send(client, go_on.data(), go_on.size(), MSG_NOSIGNAL);
      }
      bool stopping = false;
      if (!read_until(client, request, head_end + std::stoul(length), stopping)) return stopping;
      arrived.body = request.substr(head_end, std::stoul(length));
    }
    Answer chosen;
    {
      std::lock_guard lock(mutex_);
      targets_.push_back(arrived.target);
      requests_.push_back(arrived);
      arrived_.notify_all();
      auto for_target = target_scripts_.find(arrived.target);
      if (!script_.empty()) {
        chosen = std::move(script_.front());
        script_.pop_front();
      } else if (for_target != target_scripts_.end() && !for_target->second.empty()) {
        chosen = std::move(for_target->second.front());
        for_target->second.pop_front();
      } else {
        auto routed = routes_.find(arrived.target);
        chosen = routed != routes_.end() ? routed->second : default_;
      }
    }
    if (chosen.drop) return false;
    if (chosen.hold) {
      pollfd watched[2] = {{release_[0], POLLIN, 0}, {wake_[0], POLLIN, 0}};
      while (::poll(watched, 2, -1) < 0) {
      }
      if (watched[1].revents != 0) return true;
      char released;
      (void)::read(release_[0], &released, 1);
    }
    if (chosen.delay.count() > 0) {
      pollfd wake{wake_[0], POLLIN, 0};
      if (::poll(&wake, 1, static_cast<int>(chosen.delay.count())) > 0) return true;
    }
    const std::string& response = chosen.bytes;
    if (chosen.stall) {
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
  int release_[2] = {-1, -1};
  std::thread thread_;
  mutable std::mutex mutex_;
  Answer default_{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"};
  std::map<std::string, Answer> routes_;
  std::deque<Answer> script_;
  std::map<std::string, std::deque<Answer>> target_scripts_;
  std::vector<std::string> targets_;
  std::vector<Request> requests_;
  std::condition_variable arrived_;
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
