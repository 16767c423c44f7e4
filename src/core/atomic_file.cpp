/*
 * Writes new content under a random temporary name in the target's folder and renames it into
 * place once flushed, next to plain helpers that read a file whole or overwrite it directly. Both
 * atomic entry points begin a FileReplacement and hand it to write_whole, which appends all bytes
 * and commits. A replacement owns two descriptors, the folder and the temporary; an empty
 * temporary_name_ means there is nothing left to unlink. Appending and reading back work only
 * until commit, which closes the temporary.
 */
#include "core/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/data_files.hpp"
#include "core/os_error.hpp"
#include "core/regular_file.hpp"

namespace mt {
namespace {

// Splits at the last slash, apart from two cases where substr would not give a usable folder:
// "a.txt" gives "." and "/a.txt" gives "/".
std::string parent_folder(const std::string& target) {
  const auto slash = target.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return target.substr(0, slash);
}

// Each byte gives two characters, high half first, so 0x3f becomes "3f". The digits must stay
// lower case, or is_atomic_temporary_name would no longer recognise the names.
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

// write() may take fewer bytes than offered, so the loop offers the rest from done onwards.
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
  auto fd = open_regular_file(path);
  if (!fd) return fail(fd.error());
  auto content = read_descriptor(*fd);
  ::close(*fd);
  return content;
}

Status write_file_in_place(const std::string& path, const Bytes& bytes) {
  if (auto text = check_path_text(path); !text) return text;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail(last_os_error_text());
  if (auto written = write_all(fd, bytes); !written) {
    ::close(fd);
    return written;
  }
  // Some file systems report a delayed write error only at close, so its result decides too.
  if (::close(fd) != 0) return fail(last_os_error_text());
  return {};
}

bool is_atomic_temporary_name(std::string_view name) {
  // The exact length, 14 + 32 + 4 = 50, lets the slices below cover the name without gaps or
  // overlap.
  if (name.size() != kTemporaryPrefix.size() + 32 + kTemporarySuffix.size()) return false;
  if (name.substr(0, kTemporaryPrefix.size()) != kTemporaryPrefix) return false;
  if (name.substr(name.size() - kTemporarySuffix.size()) != kTemporarySuffix) return false;
  for (char c : name.substr(kTemporaryPrefix.size(), 32)) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Result<FileReplacement> FileReplacement::begin(const std::string& target) {
  if (auto text = check_path_text(target); !text) return fail(text.error());
  const auto slash = target.rfind('/');
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  // A handle that only names the folder: writing into it needs no read right.
  const int folder_fd = ::open(parent_folder(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return fail(last_os_error_text());
  auto replacement = begin_at(folder_fd, name);
  ::close(folder_fd);
  // begin_at knows only the plain name, so the path to report gets its folder here. Unlinking and
  // renaming use temporary_name_, which stays relative to the folder descriptor.
  if (replacement) replacement->temporary_ = parent_folder(target) + "/" + replacement->temporary_;
  return replacement;
}

Result<FileReplacement> FileReplacement::begin_at(int folder_fd, const std::string& name) {
  if (auto text = check_path_text(name); !text) return fail(text.error());
  auto hex = random_hex32();
  if (!hex) return fail(hex.error());
  std::string temporary = std::string(kTemporaryPrefix) + *hex + std::string(kTemporarySuffix);
  // The replacement keeps its own duplicate, so the caller may close folder_fd at once, as begin
  // does.
  const int own_folder = ::fcntl(folder_fd, F_DUPFD_CLOEXEC, 0);
  if (own_folder < 0) return fail(last_os_error_text());
  // O_EXCL refuses a name that already exists, even as a link. O_RDWR is needed because read_back
  // reads through the same descriptor.
  const int fd = ::openat(own_folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    // The text is taken before close, which may change errno.
    const std::string error = last_os_error_text();
    ::close(own_folder);
    return fail(error);
  }
  return FileReplacement(own_folder, name, std::move(temporary), fd);
}

// temporary_name_ copies the text before temporary_ takes it over. Members are initialised in
// declaration order, so these two must not be swapped in the class.
FileReplacement::FileReplacement(int folder_fd, std::string name, std::string temporary, int fd)
    : folder_fd_(folder_fd), name_(std::move(name)), temporary_name_(temporary), temporary_(std::move(temporary)),
      fd_(fd) {}

FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : folder_fd_(other.folder_fd_),
      name_(std::move(other.name_)),
      temporary_name_(std::move(other.temporary_name_)),
      temporary_(std::move(other.temporary_)),
      fd_(other.fd_) {
  // The source must own nothing now, or its destructor would close these descriptors and unlink
  // the temporary. A moved-from string need not be empty, hence the explicit clears.
  other.folder_fd_ = -1;
  other.temporary_name_.clear();
  other.temporary_.clear();
  other.fd_ = -1;
}

FileReplacement::~FileReplacement() {
  // The unlink in discard is relative to folder_fd_, so the folder is closed after it.
  discard();
  if (folder_fd_ >= 0) ::close(folder_fd_);
}

// May run twice, as after a failed commit and again in the destructor: what has been released is
// marked gone and skipped.
void FileReplacement::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_name_.empty()) ::unlinkat(folder_fd_, temporary_name_.c_str(), 0);
  temporary_name_.clear();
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

// pread leaves the file position alone, so a later append still continues at the end. The buffer
// is reused, so a piece is valid only during its call; a failing piece ends the reading with its
// own failure.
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
  // The error arrives as finished text, so the system calls in discard cannot change it.
  auto failed = [this](std::string error) -> Status {
    discard();
    return fail(std::move(error));
  };
  if (fd_ < 0) return fail(os_error_text(EBADF));
  // Set before the rename, so the target never appears under its name with the wrong mode.
  if (mode && ::fchmod(fd_, *mode) != 0) return failed(last_os_error_text());
  // Flushed before the rename, or a power loss could leave the target's name on content that never
  // reached the disk.
  if (::fsync(fd_) != 0) return failed(last_os_error_text());
  const int fd = fd_;
  // Linux releases the descriptor even when close fails, so it is forgotten first and discard
  // cannot close a reused number.
  fd_ = -1;
  if (::close(fd) != 0) return failed(last_os_error_text());
  if (::renameat(folder_fd_, temporary_name_.c_str(), folder_fd_, name_.c_str()) != 0) {
    return failed(last_os_error_text());
  }
  // The temporary name is gone after the rename; clearing it keeps the destructor from unlinking
  // anything.
  temporary_name_.clear();
  temporary_.clear();

  // The rename itself lives in the folder's entries: flush them too, so a power
  // loss cannot bring back the old target. A folder that cannot be opened for
  // this does not undo a completed replacement.
  const int sync_fd = ::openat(folder_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (sync_fd >= 0) {
    ::fsync(sync_fd);
    ::close(sync_fd);
  }
  return {};
}

namespace {

// Owns the replacement, so returning after a failed append destroys it and removes the temporary.
Status write_whole(Result<FileReplacement> replacement, const Bytes& bytes) {
  if (!replacement) return fail(replacement.error());
  if (auto written = replacement->append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      !written) {
    return written;
  }
  return replacement->commit();
}

}  // namespace

Status write_file_atomically(const std::string& target, const Bytes& bytes) {
  return write_whole(FileReplacement::begin(target), bytes);
}

Status write_file_atomically_at(int folder_fd, const std::string& name, const Bytes& bytes) {
  return write_whole(FileReplacement::begin_at(folder_fd, name), bytes);
}

// The first try is the bare name and the second ends in ".1". lstat counts a dangling link as
// taken, where stat would call it missing.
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
