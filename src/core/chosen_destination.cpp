#include "core/chosen_destination.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/atomic_file.hpp"
#include "core/data_files.hpp"
#include "core/live_files.hpp"
#include "core/os_error.hpp"
#include "core/regular_file.hpp"

namespace mt {

namespace {

bool is_program_held_file(const std::string& data_dir, dev_t device, ino_t inode) {
  for (std::string_view name : kProgramHeldFiles) {
    struct stat held {};
    if (::stat(join_path(data_dir, name).c_str(), &held) == 0 && held.st_dev == device && held.st_ino == inode) {
      return true;
    }
  }
  return false;
}

}  // namespace

Status check_existing_destination(const std::string& data_dir, const struct stat& existing) {
  if (S_ISDIR(existing.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(existing.st_mode)) return fail(std::string(kDestinationNotAFile));
  if (is_program_held_file(data_dir, existing.st_dev, existing.st_ino)) {
    return fail(std::string(kDestinationHoldsProgramData));
  }
  return {};
}

Result<std::string> check_chosen_destination(const std::string& data_dir, const std::string& path) {
  if (auto text = check_path_text(path); !text) return fail(text.error());
  auto target = resolve_target_path(path);
  if (!target) return fail(target.error());
  // A held file that does not exist yet (the log before its first line, the
  // database's -wal between checkpoints) is known by its name alone.
  if (auto folder = canonical_path(data_dir); folder && live_file_named(*folder, *target, kProgramHeldFiles)) {
    return fail(std::string(kDestinationHoldsProgramData));
  }
  struct stat info {};
  if (::stat(target->c_str(), &info) != 0) {
    if (errno == ENOENT) return target;
    return fail(last_os_error_text());
  }
  if (auto usable = check_existing_destination(data_dir, info); !usable) return fail(usable.error());
  return target;
}

Status write_chosen_destination(const std::string& data_dir, const std::string& path, const Bytes& bytes,
                                std::optional<mode_t> mode) {
  return write_chosen_destination(
      data_dir, path,
      [&](FileReplacement& replacement) {
        return replacement.append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      },
      mode);
}

Status write_chosen_destination(const std::string& data_dir, const std::string& path,
                                const std::function<Status(FileReplacement&)>& fill, std::optional<mode_t> mode) {
  auto target = check_chosen_destination(data_dir, path);
  if (!target) return fail(target.error());
  auto replacement = FileReplacement::begin(*target);
  if (!replacement) return fail(replacement.error());
  if (auto written = fill(*replacement); !written) return written;
  return replacement->commit(mode);
}

}  // namespace mt
