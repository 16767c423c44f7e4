#include "shell/loopback_host.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <future>
#include <map>

#include "core/db_crypto.hpp"
#include "core/os_error.hpp"
#include "shell/assets.hpp"
#include "shell/bridge.hpp"

namespace mt::shell {

struct LoopbackHost::Request {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

namespace {

using Request = LoopbackHost::Request;

constexpr std::size_t kMaxHeader = 64 * 1024;
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;

bool send_all(int fd, std::string_view data, int flags = 0) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | flags);
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// What reading a request gave: the request, a status to answer instead, or
// nothing (the peer went away or let the time-out pass).
struct ReadOutcome {
  std::optional<Request> request;
  int refusal = 0;
  std::string reason;
};

// Receives into `chunk` before `deadline`; 0 at end of stream, time-out or error.
ssize_t receive_before(int fd, char* chunk, std::size_t size, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 0;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;  // the deadline check above ends the wait
    const ssize_t got = ::recv(fd, chunk, size, 0);
    if (got < 0 && errno == EINTR) continue;
    return got < 0 ? 0 : got;
  }
}

// A Content-Length of digits only; anything else (a sign, spaces, a number
// past the body limit) is refused before a byte of the body is read.
ReadOutcome body_length(const Request& request, std::size_t& length) {
  length = 0;
  auto found = request.headers.find("content-length");
  if (found == request.headers.end()) return {};
  const std::string& text = found->second;
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return {std::nullopt, 400, "bad Content-Length"};
  }
  if (text.size() > 12 || std::stoull(text) > kMaxBody) return {std::nullopt, 413, "request body too large"};
  length = static_cast<std::size_t>(std::stoull(text));
  return {};
}

ReadOutcome read_request(int fd, std::chrono::milliseconds idle_timeout) {
  const auto deadline = std::chrono::steady_clock::now() + idle_timeout;
  std::string buffer;
  char chunk[8192];
  std::size_t header_end;
  while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeader) return {};
    const ssize_t got = receive_before(fd, chunk, sizeof chunk, deadline);
    if (got <= 0) return {};
    buffer.append(chunk, static_cast<std::size_t>(got));
  }
  Request request;
  std::size_t line_end = buffer.find("\r\n");
  const std::string first = buffer.substr(0, line_end);
  const std::size_t space1 = first.find(' ');
  const std::size_t space2 = first.find(' ', space1 + 1);
  if (space1 == std::string::npos || space2 == std::string::npos) return {};
  request.method = first.substr(0, space1);
  request.target = first.substr(space1 + 1, space2 - space1 - 1);
  std::size_t position = line_end + 2;
  while (position < header_end) {
    const std::size_t end = buffer.find("\r\n", position);
    const std::string line = buffer.substr(position, end - position);
    position = end + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t value_start = line.find_first_not_of(" \t", colon + 1);
    std::size_t value_end = line.find_last_not_of(" \t");
    request.headers[name] = value_start == std::string::npos ? "" : line.substr(value_start, value_end + 1 - value_start);
  }
  std::size_t length = 0;
  if (auto refused = body_length(request, length); refused.refusal != 0) return refused;
  request.body = buffer.substr(header_end + 4);
  while (request.body.size() < length) {
    const ssize_t got = receive_before(fd, chunk, sizeof chunk, deadline);
    if (got <= 0) return {};
    request.body.append(chunk, static_cast<std::size_t>(got));
  }
  request.body.resize(length);
  return {std::move(request), 0, {}};
}

std::string status_text(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 413: return "Content Too Large";
    default: return "Method Not Allowed";
  }
}

// Whether the client asked to send its next request on this connection.
bool kept_alive(const Request& request) {
  auto found = request.headers.find("connection");
  if (found == request.headers.end()) return false;
  std::string value = found->second;
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value == "keep-alive";
}

// The head and the body leave together: sent apart, the body waited for the
// acknowledgement of the head, which the client delays, on every call. The
// head is held back (MSG_MORE) until the body follows, which goes out from
// where it lies rather than copied behind the head: a reply may run to
// megabytes.
void respond(int fd, int status, const std::string& type, std::string_view body, bool keep_alive,
             const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  std::string message = "HTTP/1.1 " + std::to_string(status) + " " + status_text(status) + "\r\n";
  message += "Content-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nCache-Control: no-store\r\nConnection: " + (keep_alive ? "keep-alive" : "close") + "\r\n";
  for (const auto& [name, value] : extra) message += name + ": " + value + "\r\n";
  message += "\r\n";
  if (send_all(fd, message, body.empty() ? 0 : MSG_MORE)) send_all(fd, body);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string query_value(const std::string& target, const std::string& key) {
  const std::size_t question = target.find('?');
  if (question == std::string::npos) return {};
  std::string_view query(target);
  query.remove_prefix(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    if (pair.substr(0, key.size() + 1) == key + "=") return percent_decode(pair.substr(key.size() + 1));
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

bool same_token(const std::string& given, const std::string& expected) {
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

}  // namespace

LoopbackHost::LoopbackHost(Bridge& bridge, std::chrono::milliseconds idle_timeout)
    : bridge_(bridge), idle_timeout_(idle_timeout) {}

LoopbackHost::~LoopbackHost() { stop(); }

Status LoopbackHost::start() {
  std::uint8_t random[16];
  if (auto drawn = random_bytes(random, sizeof random); !drawn) return fail(drawn.error());
  static const char kHex[] = "0123456789abcdef";
  token_.clear();
  for (std::uint8_t byte : random) {
    token_ += kHex[byte >> 4];
    token_ += kHex[byte & 15];
  }
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) return fail("loopback host socket: " + last_os_error_text());
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 64) != 0) {
    const std::string error = last_os_error_text();
    ::close(listener_);
    listener_ = -1;
    return fail("loopback host bind: " + error);
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
  return {};
}

void LoopbackHost::stop() {
  {
    std::lock_guard guard(mutex_);
    if (stopping_ || listener_ < 0) return;
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    // Reading ends (an event stream's wait, a request not yet sent), writing
    // does not: an answer the bridge gave before the stop still reaches its
    // caller, such as the update install's answer before the restart.
    for (int fd : open_) ::shutdown(fd, SHUT_RD);
  }
  finished_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  ::close(listener_);
  listener_ = -1;
  std::unique_lock lock(mutex_);
  finished_.wait(lock, [this] { return running_ == 0; });
}

void LoopbackHost::accept_loop() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      std::lock_guard guard(mutex_);
      if (stopping_) return;
      continue;
    }
    std::lock_guard guard(mutex_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    open_.insert(fd);
    ++running_;
    std::thread([this, fd] {
      serve(fd);
      std::lock_guard done(mutex_);
      open_.erase(fd);
      ::close(fd);
      if (--running_ == 0) finished_.notify_all();
    }).detach();
  }
}

// A client that asks for it sends its next calls on the same connection,
// served by the same thread: a call then costs neither a connection nor a
// thread of its own.
void LoopbackHost::serve(int fd) {
  for (;;) {
    auto outcome = read_request(fd, idle_timeout_);
    if (outcome.refusal != 0) return respond(fd, outcome.refusal, "text/plain", outcome.reason, false);
    if (!outcome.request) return;
    if (!serve_request(fd, *outcome.request)) return;
  }
}

bool LoopbackHost::serve_request(int fd, const Request& request) {
  const bool keep_alive = kept_alive(request);
  const auto answer = [&](int status, const std::string& type, std::string_view body,
                          const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    respond(fd, status, type, body, keep_alive, extra);
    return keep_alive;
  };
  const std::string path = request.target.substr(0, request.target.find('?'));

  if (path == "/events") {
    if (request.method != "GET") return answer(405, "text/plain", "method not allowed");
    if (!same_token(query_value(request.target, "token"), token_)) return answer(403, "text/plain", "forbidden");
    serve_events(fd);
    return false;
  }
  if (path.rfind("/ipc/", 0) == 0) {
    if (request.method != "POST") return answer(405, "text/plain", "method not allowed");
    const std::string own_origin = "http://127.0.0.1:" + std::to_string(port_);
    auto origin = request.headers.find("origin");
    if (origin != request.headers.end() && origin->second != own_origin) {
      return answer(403, "application/json", error_text_json("calls are answered only for the program's page"));
    }
    auto token = request.headers.find("x-mt-token");
    if (token == request.headers.end() || !same_token(token->second, token_)) {
      return answer(403, "application/json", error_text_json("missing or wrong token"));
    }
    auto reply = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    auto future = reply->get_future();
    bridge_.call({kMainWindow, true}, percent_decode(path.substr(5)), request.body,
                 [reply](bool ok, std::string body) { reply->set_value({ok, std::move(body)}); });
    auto [ok, body] = future.get();
    return answer(ok ? 200 : 400, "application/json", body);
  }
  if (request.method != "GET" && request.method != "HEAD") return answer(405, "text/plain", "method not allowed");
  auto asset = serve_asset(request.target);
  if (!asset) return answer(404, "text/plain", "not found");
  std::vector<std::pair<std::string, std::string>> extra;
  if (asset->policy) extra.emplace_back("Content-Security-Policy", *asset->policy);
  return answer(200, asset->content_type, request.method == "HEAD" ? std::string_view() : std::string_view(asset->body),
                extra);
}

void LoopbackHost::serve_events(int fd) {
  auto write_lock = std::make_shared<std::mutex>();
  auto broken = std::make_shared<std::atomic_bool>(false);
  // The stream is a target before the client sees ": open", so no event
  // emitted after that line is lost; holding the write lock meanwhile keeps
  // any such event behind the response head.
  std::unique_lock opening(*write_lock);
  const auto handle = bridge_.events().add_target([fd, write_lock, broken](const std::string& message) {
    std::lock_guard guard(*write_lock);
    if (!*broken && !send_all(fd, "data: " + message + "\n\n")) *broken = true;
  });
  if (!send_all(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
                    "Connection: keep-alive\r\n\r\n: open\n\n")) {
    *broken = true;
  }
  opening.unlock();
  // Held open until the browser goes away or the host stops.
  char sink[256];
  while (::recv(fd, sink, sizeof sink, 0) > 0) {
  }
  bridge_.events().remove_target(handle);
  std::lock_guard guard(*write_lock);
  *broken = true;
}

}  // namespace mt::shell
