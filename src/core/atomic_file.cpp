#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/data_files.hpp"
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

Result<FileReplacement> FileReplacement::begin(const std::string& target) {
  auto hex = random_hex32();
  if (!hex) return fail(hex.error());
  std::string temporary = parent_folder(target) + "/" + std::string(kTemporaryPrefix) + *hex + std::string(kTemporarySuffix);
  const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return fail(last_os_error_text());
  return FileReplacement(target, std::move(temporary), fd);
}

FileReplacement::FileReplacement(std::string target, std::string temporary, int fd)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : target_(std::move(other.target_)), temporary_(std::move(other.temporary_)), fd_(other.fd_) {
  other.temporary_.clear();
  other.fd_ = -1;
}

FileReplacement::~FileReplacement() { discard(); }

void FileReplacement::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

Status FileReplacement::append(std::string_view bytes) {
  if (fd_ < 0) return fail(os_error_text(EBADF));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Status FileReplacement::read_back(const std::function<Status(std::string_view piece)>& piece) {
  if (fd_ < 0) return fail(os_error_text(EBADF));
  char buffer[65536];
  for (off_t offset = 0;;) {
    const ssize_t n = ::pread(fd_, buffer, sizeof buffer, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(last_os_error_text());
    }
    if (n == 0) return {};
    if (auto taken = piece(std::string_view(buffer, static_cast<std::size_t>(n))); !taken) return taken;
    offset += n;
  }
}

Status FileReplacement::commit(std::optional<mode_t> mode) {
  auto failed = [this](std::string error) -> Status {
    discard();
    return fail(std::move(error));
  };
  if (fd_ < 0) return fail(os_error_text(EBADF));
  if (mode && ::fchmod(fd_, *mode) != 0) return failed(last_os_error_text());
  if (::fsync(fd_) != 0) return failed(last_os_error_text());
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return failed(last_os_error_text());
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return failed(last_os_error_text());
  temporary_.clear();

  // The rename itself lives in the folder's entries: flush them too, so a power
  // loss cannot bring back the old target. A folder that cannot be opened for
  // this does not undo a completed replacement.
  const int folder_fd = ::open(parent_folder(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    ::fsync(folder_fd);
    ::close(folder_fd);
  }
  return {};
}

Status write_file_atomically(const std::string& target, const Bytes& bytes) {
  auto replacement = FileReplacement::begin(target);
  if (!replacement) return fail(replacement.error());
  if (auto written = replacement->append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      !written) {
    return written;
  }
  return replacement->commit();
}

std::string next_free_backup_name(const std::string& folder) {
  for (unsigned long k = 1;; ++k) {
    std::string name(kSealedBackupName);
    if (k > 1) name += "." + std::to_string(k - 1);
    const std::string path = folder.empty() ? name : folder + "/" + name;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return path;
  }
}

}  // namespace mt
