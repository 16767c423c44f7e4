#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/os_error.hpp"

namespace mt {
namespace {

std::string parent_folder(const std::string& target) {
  const auto slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return target.substr(0, slash);
}

Result<std::string> random_hex32() {
  std::uint8_t random[16];
  if (auto drawn = random_bytes(random, sizeof random); !drawn) return fail(drawn.error());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t b : random) {
    hex.push_back(kHex[b >> 4]);
    hex.push_back(kHex[b & 15]);
  }
  return hex;
}

Status write_all(int fd, const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

Result<Bytes> read_file_bytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error_text());
  Bytes content;
  std::uint8_t buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string error = last_os_error_text();
      ::close(fd);
      return fail(error);
    }
    if (n == 0) break;
    content.insert(content.end(), buffer, buffer + n);
  }
  ::close(fd);
  return content;
}

Status write_file_in_place(const std::string& path, const Bytes& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_os_error_text());
  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    return written;
  }
  if (::close(fd) != 0) return fail(last_os_error_text());
  return {};
}

bool is_atomic_temporary_name(std::string_view name) {
  if (name.size() != kTemporaryPrefix.size() + 32 + kTemporarySuffix.size()) return false;
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return false;
  if (name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) return false;
  for (char c : name.substr(kTemporaryPrefix.size(), 32)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Status write_file_atomically(const std::string& target, const Bytes& bytes) {
  const std::string folder = parent_folder(target);
  auto hex = random_hex32();
  if (!hex) return fail(hex.error());
  const std::string temporary =
      folder + "/" + std::string(kTemporaryPrefix) + *hex + std::string(kTemporarySuffix);

  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const std::string error = last_os_error_text();
    ::unlink(temporary.c_str());
    return fail(error);
  }

  auto discard = [&](std::string error) -> Status {
    ::unlink(temporary.c_str());
    return fail(std::move(error));
  };

  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    return discard(written.error());
  }
  if (::fsync(fd) != 0) {
    const std::string error = last_os_error_text();
    ::close(fd);
    return discard(error);
  }
  if (::close(fd) != 0) return discard(last_os_error_text());
  if (::rename(temporary.c_str(), target.c_str()) != 0) return discard(last_os_error_text());

  // The rename itself lives in the folder's entries: flush them too, so a power
  // loss cannot bring back the old target. A folder that cannot be opened for
  // this does not undo a completed replacement.
  const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return {};
}

std::string next_free_backup_name(const std::string& folder) {
  for (unsigned long k = 1;; ++k) {
    std::string name = "attendance.db.enc.bak";
    if (k > 1) name += "." + std::to_string(k - 1);
    const std::string path = folder.empty() ? name : folder + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return path;
  }
}

}  // namespace mt
