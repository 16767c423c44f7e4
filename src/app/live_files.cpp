#include "app/live_files.hpp"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "core/db_crypto.hpp"
#include "core/os_error.hpp"

namespace mt {
namespace {

constexpr std::string_view kRandomAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kMaxTemporaryNameAttempts = 65536;

}  // namespace

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string join_path(const std::string& folder, std::string_view name) {
  return folder == "/" ? "/" + std::string(name) : folder + "/" + std::string(name);
}

Result<std::string> canonical_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return fail(last_os_error_text());
  return std::string(resolved);
}

Result<std::string> resolve_target_path(const std::string& path) {
  if (auto resolved = canonical_path(path)) return resolved;
  auto folder = canonical_path(folder_of(path));
  if (!folder) return fail(folder.error());
  return join_path(*folder, name_of(path));
}

bool is_live_database_file(const std::string& data_dir, const std::string& path) {
  auto folder = canonical_path(data_dir);
  if (!folder) return false;
  auto target = resolve_target_path(path);
  if (!target) return false;
  return live_file_named(*folder, *target, kLiveDatabaseFiles).has_value();
}

Result<std::string> create_database_temporary(const std::string& folder) {
  for (int attempt = 0; attempt < kMaxTemporaryNameAttempts; ++attempt) {
    std::uint8_t random[16];
    if (auto drawn = random_bytes(random, sizeof random); !drawn) return fail(drawn.error());
    std::string path = join_path(folder, kSnapshotPrefix);
    for (std::uint8_t b : random) path.push_back(kRandomAlphabet[b % kRandomAlphabet.size()]);
    path += ".tmp";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return fail(last_os_error_text());
  }
  return fail("too many temporary files exist");
}

void remove_database_temporary(const std::string& path) {
  ::unlink(path.c_str());
  for (const char* companion : {"-wal", "-shm", "-journal"}) ::unlink((path + companion).c_str());
}

}  // namespace mt
