/*
 * Opens files by name and reads descriptors in bounded or streamed form. Opening checks the name,
 * opens without blocking and then judges the type on the descriptor itself, so a file swapped in
 * under the same name afterwards makes no difference. The prefix reader and the streamed source
 * both rest on read_descriptor_into, which loops over short reads; none of the readers closes the
 * descriptor.
 */
#include "core/regular_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.hpp"

namespace mt {

Status check_path_text(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(std::string(kPathHasNul));
  return {};
}

Result<int> open_regular_file(const std::string& path, int extra_flags) {
  if (auto text = check_path_text(path); !text) return fail(text.error());
  // Non-blocking, so that opening a FIFO with no writer returns at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extra_flags);
  if (fd < 0) return fail(last_os_error_text());
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // Taken before close, which may overwrite errno.
    const std::string error = last_os_error_text();
    ::close(fd);
    return fail(error);
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    // A folder keeps the system's own word for it.
    return fail(S_ISDIR(info.st_mode) ? os_error_text(EISDIR) : std::string(kNotRegularFile));
  }
  // Reads of a regular file never wait anyway; blocking mode keeps them plain.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

Result<Bytes> read_descriptor(int fd, std::size_t max_bytes) {
  Bytes content;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (n == 0) break;
    // The content never exceeds max_bytes, so the subtraction cannot wrap. With a limit of 100000,
    // a first read of 65536 leaves room for 34464, and a longer second read fails.
    if (static_cast<std::size_t>(n) > max_bytes - content.size()) {
      return fail("the file is larger than " + size_text(max_bytes));
    }
    content.insert(content.end(), buffer, buffer + n);
  }
  return content;
}

Result<Bytes> read_descriptor_prefix(int fd, std::size_t count) {
  // The whole count is allocated before reading, so callers should pass a modest one; the resize
  // below trims it when the file ends sooner.
  Bytes content(count);
  auto filled = read_descriptor_into(fd, content.data(), count);
  if (!filled) return fail(filled.error());
  content.resize(*filled);
  return content;
}

Result<std::size_t> read_descriptor_into(int fd, std::uint8_t* buffer, std::size_t capacity) {
  std::size_t filled = 0;
  // One read may give fewer bytes than asked, so a result below capacity means the end was
  // reached.
  while (filled < capacity) {
    const ssize_t n = ::read(fd, buffer + filled, capacity - filled);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  return filled;
}

PlaintextSource descriptor_source(int fd, std::string step) {
  return [fd, step = std::move(step)](std::uint8_t* buffer, std::size_t capacity) -> Result<std::size_t> {
    auto got = read_descriptor_into(fd, buffer, capacity);
    if (!got) return fail(step + got.error());
    return got;
  };
}

std::string size_text(std::size_t bytes) {
  // Only exact multiples take the larger unit: 1572864 gives "1536 KiB", 1536 gives "1536 bytes".
  // The lower bounds keep 0 as "0 bytes".
  if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0) return std::to_string(bytes / (1024 * 1024)) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace mt
