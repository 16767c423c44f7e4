// A blocking TCP stream to a terminal, as the terminal protocol needs it:
// resolve to the first address, connect within a time-out, read and write
// whole buffers under the socket's time-outs, and peek at what is waiting.
//
// Failure texts are the transport's own words ("Connection refused (os error
// 111)", "Connection timed out (os error 110)", "failed to lookup address
// information: ..."); callers put their fixed prefixes in front.
#pragma once

#include "core/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <sys/socket.h>

namespace mt::terminal {

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

// Failure texts of resolve_first_address.
enum class ResolveFailure { LookupFailed, NoAddress };
struct ResolveError {
  ResolveFailure kind;
  std::string text;  // the resolver's text for LookupFailed
};

// Looks host and port up and keeps only the first address of the answer.
Result<SocketAddress, ResolveError> resolve_first_address(const std::string& host, std::uint16_t port);

class TcpStream {
 public:
  TcpStream() = default;
  explicit TcpStream(int fd) : fd_(fd) {}
  ~TcpStream();
  TcpStream(TcpStream&& other) noexcept;
  TcpStream& operator=(TcpStream&& other) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;

  // Connects, giving up after `timeout` with the time-out text.
  static Result<TcpStream> connect(const SocketAddress& address, std::chrono::milliseconds timeout);

  bool is_open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close();

  Status set_read_timeout(std::chrono::milliseconds timeout);
  Status set_write_timeout(std::chrono::milliseconds timeout);
  Status set_nodelay();
  // Errors of the mode switch are the caller's to ignore.
  bool set_nonblocking(bool on);

  // Writes every byte, continuing after partial writes.
  Status write_all(std::span<const std::uint8_t> bytes);
  // Reads exactly bytes.size() bytes; an early end of stream is a failure.
  // Each read obeys the socket's time-out; with a deadline the whole read
  // also ends by then, with the time-out text, however the bytes trickle in.
  Status read_exact(std::span<std::uint8_t> bytes);
  Status read_exact(std::span<std::uint8_t> bytes, std::chrono::steady_clock::time_point deadline);
  // Looks at up to bytes.size() waiting bytes without consuming them; the
  // count, or -1 when the peek fails (nothing waiting on a non-blocking
  // socket counts as a failure).
  long peek(std::span<std::uint8_t> bytes);

 private:
  int fd_ = -1;
};

}  // namespace mt::terminal
