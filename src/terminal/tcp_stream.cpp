/*
 * Resolves a host, connects with a bounded wait and moves whole buffers over a socket owned by one
 * TcpStream. The address from resolve_first_address goes into connect, which returns a stream in
 * blocking mode; the time-outs set afterwards then limit each single send or recv. write_all and
 * read_exact loop until their buffer is done, and their failures come back as text made from
 * errno.
 */
#include "terminal/tcp_stream.hpp"

#include "core/os_error.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/time.h>
#include <unistd.h>

namespace mt::terminal {
namespace {

// A read or write that hits the socket's time-out reports EAGAIN; the
// interface recognises time-outs by "timed out", so both read as ETIMEDOUT.
std::string transfer_error_text(int error_number) {
  if (error_number == EAGAIN || error_number == EWOULDBLOCK) return os_error_text(ETIMEDOUT);
  return os_error_text(error_number);
}

// Splits milliseconds into the two fields of a timeval: 1500 gives tv_sec 1 and tv_usec 500000. A
// value of zero makes the kernel wait without limit.
Status set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  value.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  if (setsockopt(fd, SOL_SOCKET, option, &value, sizeof value) != 0) return fail(last_os_error_text());
  return {};
}

}  // namespace

Result<SocketAddress, ResolveError> resolve_first_address(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int code = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (code != 0) {
    // EAI_SYSTEM means the real cause is in errno; the other codes have their own text from
    // gai_strerror.
    std::string cause = code == EAI_SYSTEM ? last_os_error_text() : std::string(gai_strerror(code));
    return fail(ResolveError{ResolveFailure::LookupFailed, "failed to lookup address information: " + cause});
  }
  if (found == nullptr) return fail(ResolveError{ResolveFailure::NoAddress, {}});
  SocketAddress address;
  // The copy must come before freeaddrinfo, which releases the memory ai_addr points to.
  std::memcpy(&address.storage, found->ai_addr, found->ai_addrlen);
  address.length = found->ai_addrlen;
  freeaddrinfo(found);
  return address;
}

TcpStream::~TcpStream() { close(); }

// The source is left at -1, so its destructor closes nothing.
TcpStream::TcpStream(TcpStream&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpStream& TcpStream::operator=(TcpStream&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

// Resetting to -1 lets close run again, as the destructor does, without hitting a number the
// system may have reused.
void TcpStream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Result<TcpStream> TcpStream::connect(const SocketAddress& address, std::chrono::milliseconds timeout) {
  // Non-blocking from the start, so that connect returns at once and poll can bound the wait.
  TcpStream stream(::socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!stream.is_open()) return fail(last_os_error_text());
  if (::connect(stream.fd_, reinterpret_cast<const sockaddr*>(&address.storage), address.length) != 0) {
    if (errno != EINPROGRESS) return fail(last_os_error_text());
    pollfd waiting{stream.fd_, POLLOUT, 0};
    int ready;
    do {
      ready = ::poll(&waiting, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) return fail(last_os_error_text());
    if (ready == 0) return fail(os_error_text(ETIMEDOUT));
    // A writable socket only shows that the attempt has ended; SO_ERROR tells whether it succeeded
    // or was, for example, refused.
    int error_number = 0;
    socklen_t length = sizeof error_number;
    if (getsockopt(stream.fd_, SOL_SOCKET, SO_ERROR, &error_number, &length) != 0) return fail(last_os_error_text());
    if (error_number != 0) return fail(os_error_text(error_number));
  }
  // Back to blocking, since the socket's time-outs have no effect on calls that return at once.
  stream.set_nonblocking(false);
  return stream;
}

Status TcpStream::set_read_timeout(std::chrono::milliseconds timeout) { return set_timeout(fd_, SO_RCVTIMEO, timeout); }

Status TcpStream::set_write_timeout(std::chrono::milliseconds timeout) { return set_timeout(fd_, SO_SNDTIMEO, timeout); }

Status TcpStream::set_nodelay() {
  int on = 1;
  if (setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) return fail(last_os_error_text());
  return {};
}

bool TcpStream::set_nonblocking(bool on) {
  // The current flags are read first so that only O_NONBLOCK changes.
  const int flags = fcntl(fd_, F_GETFL);
  if (flags < 0) return false;
  return fcntl(fd_, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

Status TcpStream::write_all(std::span<const std::uint8_t> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a SIGPIPE,
    // which by default ends the process.
    const ssize_t n = ::send(fd_, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(transfer_error_text(errno));
    }
    written += static_cast<std::size_t>(n);
  }
  return {};
}

Status TcpStream::read_exact(std::span<std::uint8_t> bytes) {
  return read_exact(bytes, std::chrono::steady_clock::time_point::max());
}

Status TcpStream::read_exact(std::span<std::uint8_t> bytes, std::chrono::steady_clock::time_point deadline) {
  const bool bounded = deadline != std::chrono::steady_clock::time_point::max();
  std::size_t received = 0;
  while (received < bytes.size()) {
    if (bounded) {
      // Rounded up, so 0.4 ms left waits 1 ms instead of counting as expired.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return fail(os_error_text(ETIMEDOUT));
      pollfd waiting{fd_, POLLIN, 0};
      // The cap keeps the value within int; a longer wait simply goes round the loop again.
      const int ready = ::poll(&waiting, 1, static_cast<int>(std::min<long long>(left.count(), 60000)));
      if (ready < 0 && errno != EINTR) return fail(transfer_error_text(errno));
      if (ready <= 0) continue;  // the deadline check ends the wait
    }
    const ssize_t n = ::recv(fd_, bytes.data() + received, bytes.size() - received, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(transfer_error_text(errno));
    }
    // The loop never asks for zero bytes, so a result of 0 can only mean that the peer closed its
    // side.
    if (n == 0) return fail("unexpected end of stream");
    received += static_cast<std::size_t>(n);
  }
  return {};
}

long TcpStream::peek(std::span<std::uint8_t> bytes) {
  ssize_t n;
  do {
    n = ::recv(fd_, bytes.data(), bytes.size(), MSG_PEEK);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

}  // namespace mt::terminal
