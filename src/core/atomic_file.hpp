// Replacing a file that matters (the sealed database, backups, restored
// databases, branding and delivery files, exported statements) so that a reader
// sees either the old content or the whole new one, never a part.
//
// The new bytes go to ".morvantatime-<32 hex>.tmp" beside the target, are
// flushed, renamed over the target, and the folder is flushed. Start-up
// removes leftovers of that name.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/db_crypto.hpp"
#include "core/result.hpp"

namespace mt {

inline constexpr std::string_view kTemporaryPrefix = ".morvantatime-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// Fails with the operating system's error of the step that failed, in the
// form of os_error_text, or kPathHasNul before anything is written; callers
// put their own step text in front.
Status write_file_atomically(const std::string& target, const Bytes& bytes);

// The same inside the folder open as `folder_fd` (a plain name, no slash):
// the temporary, the rename and the flush all stay in that folder even when
// its path is changed meanwhile.
Status write_file_atomically_at(int folder_fd, const std::string& name, const Bytes& bytes);

// The same replacement written piece by piece, for content too large to hold
// (a downloaded program): begin() creates the temporary (exclusively, mode
// 0600), append() adds bytes, read_back() reads what is on disk so far, and
// commit() gives it `mode` (when set), flushes it, renames it over the target
// and flushes the folder. Dropped without a commit, or after a failed one,
// the temporary is removed. Failures are os_error_text of the failing step.
class FileReplacement {
 public:
  static Result<FileReplacement> begin(const std::string& target);
  // In the folder open as `folder_fd` (kept open by the replacement), under
  // the plain `name`.
  static Result<FileReplacement> begin_at(int folder_fd, const std::string& name);
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  ~FileReplacement();

  Status append(std::string_view bytes);
  // Hands the temporary's bytes, from the first, to `piece` in order.
  Status read_back(const std::function<Status(std::string_view piece)>& piece);
  Status commit(std::optional<mode_t> mode = std::nullopt);
  // The temporary's path (its name alone when begun with begin_at).
  const std::string& temporary_path() const { return temporary_; }

 private:
  FileReplacement(int folder_fd, std::string name, std::string temporary, int fd);
  void discard();

  int folder_fd_ = -1;
  std::string name_;
  std::string temporary_name_;  // in the folder
  std::string temporary_;
  int fd_ = -1;
};

// Creates or truncates `path` and writes `bytes` straight into it, with no
// temporary: for files where a partly written result after a failure is
// acceptable (reports the user asked for, private scratch files). Fails with
// os_error_text of the step that failed.
Status write_file_in_place(const std::string& path, const Bytes& bytes);

// The whole content of a regular file; reads interrupted by a signal are
// repeated. Fails with os_error_text of the step that failed, or with the
// texts of open_regular_file for a name with a NUL or a file of another kind.
Result<Bytes> read_file_bytes(const std::string& path);

// True for names of the form write_file_atomically gives its temporaries.
bool is_atomic_temporary_name(std::string_view file_name);

// The first of "attendance.db.enc.bak", "attendance.db.enc.bak.1", ... that
// does not exist in `folder`.
std::string next_free_backup_name(const std::string& folder);

}  // namespace mt
