// Files written where the user chose (spreadsheets, diagnostics, backups,
// statements, the interface's text files). Such a name may be another name of
// a file the running program holds (a hard link or a symbolic link to its
// database, log or lock), a FIFO that would hold the call forever, or an
// ordinary file with other names of its own. So the destination is judged by
// the file it is, after symbolic links, and the content is always written as a
// new file beside it and renamed over it: no existing file is ever written
// through, whatever other names it has.
//
// A folder on the way may also be swapped for a link (to the data folder, say)
// after the destination was judged. So its folder is opened once, judged
// through that descriptor (by device and inode, which no second name hides:
// links, bind mounts, another path), and the new file is created and renamed
// through the same descriptor.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/atomic_file.hpp"
#include "core/db_crypto.hpp"  // Bytes
#include "core/result.hpp"

namespace mt {

// The refusals, one wording wherever a destination is refused.
inline constexpr std::string_view kDestinationHoldsProgramData =
    "This folder holds the program's own data; choose another folder";
inline constexpr std::string_view kDestinationNotAFile = "The destination is not a regular file; choose another";

// The mode exports are given: readable by others, as files the user saves are.
inline constexpr mode_t kExportFileMode = 0644;

// The folder of a judged destination, held open as a handle that only names
// it, with the name to write in it.
class ChosenFolder {
 public:
  ChosenFolder(ChosenFolder&& other) noexcept;
  ChosenFolder& operator=(ChosenFolder&&) = delete;
  ~ChosenFolder();

  int fd() const { return fd_; }
  // The destination's path as it was resolved, and its last component.
  const std::string& path() const { return path_; }
  const std::string& name() const { return name_; }

  // Whether this folder is `folder`, or lies below it, by device and inode.
  bool lies_within(const std::string& folder) const;

  // A new file in this folder that `fill` appends the content to, given
  // `mode` (0600 when unset) and renamed over the name (FileReplacement).
  // When `fill` fails, its failure is answered unchanged and the name is left
  // as it was.
  Status write(const std::function<Status(FileReplacement&)>& fill, std::optional<mode_t> mode = std::nullopt) const;
  // The same for content held whole.
  Status write(const Bytes& bytes, std::optional<mode_t> mode = std::nullopt) const;

 private:
  friend Result<ChosenFolder> open_chosen_destination(const std::string& data_dir, const std::string& path);
  ChosenFolder(int fd, std::string path);

  int fd_;
  std::string path_;
  std::string name_;
};

// The folder of `path` (symbolic links resolved; a name that does not exist
// yet is joined to its resolved folder) opened, and the destination judged
// through it. Refused with:
// - kDestinationHoldsProgramData when it is one of the files of `data_dir`
//   the program holds (kProgramHeldFiles): a name of one of them in the
//   folder it belongs to, or any name of the file itself (device and inode);
// - the system's text for a folder (EISDIR), kDestinationNotAFile for any
//   other existing file that is not a regular file;
// - kPathHasNul, or the system's text when its folder cannot be resolved or
//   opened.
Result<ChosenFolder> open_chosen_destination(const std::string& data_dir, const std::string& path);

// The same judgement alone, for a caller that answers a refused place before
// its work: the resolved path. Writing judges again.
Result<std::string> check_chosen_destination(const std::string& data_dir, const std::string& path);

// open_chosen_destination, then the bytes written to a new file beside the
// destination and renamed over it, with `mode` (0600 when unset). Fails with
// the refusal or os_error_text of the failing step.
Status write_chosen_destination(const std::string& data_dir, const std::string& path, const Bytes& bytes,
                                std::optional<mode_t> mode = std::nullopt);

// The same for content too large to hold: `fill` appends it to the new file
// piece by piece. When `fill` fails, its failure is answered unchanged and
// the destination is left as it was.
Status write_chosen_destination(const std::string& data_dir, const std::string& path,
                                const std::function<Status(FileReplacement&)>& fill,
                                std::optional<mode_t> mode = std::nullopt);

// For tests of a destination changed while it is written: called with the
// destination's folder once it is open and judged, before anything is
// written in it. Set before any writer runs; empty by default.
void set_destination_opened_hook(std::function<void(const std::string& folder)> hook);

}  // namespace mt
