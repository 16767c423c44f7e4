/*
 * Decides whether a path the user chose may be written, then writes through the folder descriptor
 * on which that was decided. open_chosen_destination resolves the path, opens its folder and
 * judges the name there; the ChosenFolder it returns keeps the descriptor for the later write.
 * Files and folders are compared by device and inode, with names used only for held files that may
 * not exist yet. The write_chosen_destination forms join opening and writing, while
 * check_chosen_destination judges and lets the folder go.
 */
#include "core/chosen_destination.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/data_files.hpp"
#include "core/live_files.hpp"
#include "core/os_error.hpp"
#include "core/regular_file.hpp"

namespace mt {

namespace {

// A local static is built on first use, so setting the hook does not depend on the initialisation
// order of other source files.
std::function<void(const std::string& folder)>& destination_opened_hook() {
  static std::function<void(const std::string& folder)> hook;
  return hook;
}

// Inode numbers are unique only within one device, so both must match. Two hard links to one file
// compare equal.
bool same_file(const struct stat& one, const struct stat& other) {
  return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// A held file that cannot be examined is passed over here; names_program_held_file covers those
// that do not exist yet.
bool is_program_held_file(const std::string& data_dir, const struct stat& file) {
  for (std::string_view name : kProgramHeldFiles) {
    struct stat held {};
    if (::stat(join_path(data_dir, name).c_str(), &held) == 0 && same_file(held, file)) return true;
  }
  return false;
}

// A held file that does not exist yet (the log before its first line, the
// database's -wal between checkpoints) is known by its name in the folder it
// belongs to, whatever that folder is called here.
bool names_program_held_file(const std::string& data_dir, const struct stat& folder, const std::string& name) {
  for (std::string_view held : kProgramHeldFiles) {
    const std::string held_path = join_path(data_dir, held);
    // For "logs/morvantatime.log" the name compared is "morvantatime.log" and the folder below is
    // the logs folder, so that name elsewhere is not refused by this check.
    if (name_of(held_path) != name) continue;
    struct stat held_folder {};
    if (::stat(folder_of(held_path).c_str(), &held_folder) == 0 && same_file(held_folder, folder)) return true;
  }
  return false;
}

Status check_existing_destination(const std::string& data_dir, const struct stat& existing) {
  if (S_ISDIR(existing.st_mode)) return fail(os_error_text(EISDIR));
  if (!S_ISREG(existing.st_mode)) return fail(std::string(kDestinationNotAFile));
  if (is_program_held_file(data_dir, existing)) return fail(std::string(kDestinationHoldsProgramData));
  return {};
}

// The destination `name` in the open folder `folder_fd`: not the name of a
// held file in the folder it belongs to, and what the name leads to now
// (after a link) an ordinary file and none the program holds.
Status judge_destination(const std::string& data_dir, int folder_fd, const std::string& name) {
  struct stat folder {};
  if (::fstat(folder_fd, &folder) != 0) return fail(last_os_error_text());
  // Comes before the look at the file itself, because a held file that does not exist yet would
  // pass as a free name below.
  if (names_program_held_file(data_dir, folder, name)) return fail(std::string(kDestinationHoldsProgramData));
  struct stat existing {};
  // With flags 0 a final symbolic link is followed, so a link to the database is judged as the
  // database.
  if (::fstatat(folder_fd, name.c_str(), &existing, 0) != 0) {
    if (errno == ENOENT) return {};
    return fail(last_os_error_text());
  }
  return check_existing_destination(data_dir, existing);
}

}  // namespace

// name_ is taken from path_, not from the moved-from parameter, which relies on path_ being
// declared before name_.
ChosenFolder::ChosenFolder(int fd, std::string path) : fd_(fd), path_(std::move(path)), name_(name_of(path_)) {}

ChosenFolder::ChosenFolder(ChosenFolder&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), name_(std::move(other.name_)) {
  // Leaves the source without a descriptor, so its destructor does not close the one held here.
  other.fd_ = -1;
}

ChosenFolder::~ChosenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// Climbs from the folder to the root and compares each step with the wanted folder, so the folder
// itself counts as within. The answer is false when the wanted folder cannot be examined or the
// climb breaks off.
bool ChosenFolder::lies_within(const std::string& folder) const {
  struct stat wanted {};
  if (::stat(folder.c_str(), &wanted) != 0) return false;
  // A duplicate, because the loop closes each descriptor it leaves and fd_ must stay open.
  int current = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  bool found = false;
  // Up through "..", as the kernel walks it, to the root (its own parent).
  for (int depth = 0; current >= 0 && depth < PATH_MAX / 2; ++depth) {
    struct stat here {};
    if (::fstat(current, &here) != 0) break;
    if (same_file(here, wanted)) {
      found = true;
      break;
    }
    const int parent = ::openat(current, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat above {};
    // A parent that cannot be opened or examined ends the climb just as the root does.
    const bool is_root = parent < 0 || ::fstat(parent, &above) != 0 || same_file(above, here);
    ::close(current);
    // Moved on before the break, so the close after the loop releases the parent too.
    current = parent;
    if (is_root) break;
  }
  if (current >= 0) ::close(current);
  return found;
}

Status ChosenFolder::write(const std::function<Status(FileReplacement&)>& fill, std::optional<mode_t> mode) const {
  // An empty hook tests false and is skipped.
  if (const auto& hook = destination_opened_hook()) hook(folder_of(path_));
  auto replacement = FileReplacement::begin_at(fd_, name_);
  if (!replacement) return fail(replacement.error());
  // Returning here drops the replacement uncommitted, and its destructor removes the temporary.
  if (auto filled = fill(*replacement); !filled) return filled;
  return replacement->commit(mode);
}

Status ChosenFolder::write(const Bytes& bytes, std::optional<mode_t> mode) const {
  // The lambda selects the overload above. It may hold bytes by reference because it is called
  // before that overload returns.
  return write(
      [&](FileReplacement& replacement) {
        return replacement.append(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
      },
      mode);
}

Result<ChosenFolder> open_chosen_destination(const std::string& data_dir, const std::string& path) {
  if (auto text = check_path_text(path); !text) return fail(text.error());
  auto target = resolve_target_path(path);
  if (!target) return fail(target.error());
  // The root folder is the only one realpath leaves with no last component.
  if (name_of(*target).empty()) return fail(os_error_text(EISDIR));
  const int fd = ::open(folder_of(*target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(last_os_error_text());
  // The folder owns fd from here, so a refusal below closes it. The path has been moved into it,
  // which is why the name is read from folder.
  ChosenFolder folder(fd, std::move(*target));
  if (auto judged = judge_destination(data_dir, folder.fd(), folder.name()); !judged) return fail(judged.error());
  return folder;
}

Result<std::string> check_chosen_destination(const std::string& data_dir, const std::string& path) {
  auto folder = open_chosen_destination(data_dir, path);
  if (!folder) return fail(folder.error());
  return folder->path();
}

Status write_chosen_destination(const std::string& data_dir, const std::string& path, const Bytes& bytes,
                                std::optional<mode_t> mode) {
  auto folder = open_chosen_destination(data_dir, path);
  if (!folder) return fail(folder.error());
  return folder->write(bytes, mode);
}

// A refused destination returns before fill is called, so the caller produces no content for it.
Status write_chosen_destination(const std::string& data_dir, const std::string& path,
                                const std::function<Status(FileReplacement&)>& fill, std::optional<mode_t> mode) {
  auto folder = open_chosen_destination(data_dir, path);
  if (!folder) return fail(folder.error());
  return folder->write(fill, mode);
}

// Replaces an earlier hook; an empty function switches it off.
void set_destination_opened_hook(std::function<void(const std::string& folder)> hook) {
  destination_opened_hook() = std::move(hook);
}

}  // namespace mt
