/*
 * Creates and deletes the temporary files for database images; creation claims the name on disk
 * and hands back only the path, so the caller owns the removal.
 */
#include "app/live_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/db_crypto.hpp"
#include "core/live_files.hpp"
#include "core/os_error.hpp"

namespace mt {
namespace {

constexpr std::string_view kRandomAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int kMaxTemporaryNameAttempts = 65536;

}  // namespace

Result<std::string> create_database_temporary(const std::string& folder) {
  for (int attempt = 0; attempt < kMaxTemporaryNameAttempts; ++attempt) {
    std::uint8_t random[16];
    if (auto drawn = random_bytes(random, sizeof random); !drawn) return fail(drawn.error());
    std::string path = join_path(folder, kSnapshotPrefix);
    // The remainder picks one of 62 characters: byte 61 gives '9', byte 62 starts over at 'A'.
    for (std::uint8_t b : random) path.push_back(kRandomAlphabet[b % kRandomAlphabet.size()]);
    path += ".tmp";
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Only a taken name is worth another draw; another error, such as a missing folder, would just
    // repeat.
    if (errno != EEXIST) return fail(last_os_error_text());
  }
  return fail("too many temporary files exist");
}

void remove_database_temporary(const std::string& path) {
  ::unlink(path.c_str());
  for (std::string_view companion : {kWalSuffix, kShmSuffix, kJournalSuffix}) {
    ::unlink((path + std::string(companion)).c_str());
  }
}

}  // namespace mt
