// Files written where the user chose (spreadsheets, diagnostics, backups,
// statements, the interface's text files). Such a name may be another name of
// a file the running program holds (a hard link or a symbolic link to its
// database, log or lock), a FIFO that would hold the call forever, or an
// ordinary file with other names of its own. So the destination is judged by
// the file it is, after symbolic links, and the content is always written as a
// new file beside it and renamed over it: no existing file is ever written
// through, whatever other names it has.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/db_crypto.hpp"  // Bytes
#include "core/result.hpp"

namespace mt {

// The refusals, one wording wherever a destination is refused.
inline constexpr std::string_view kDestinationHoldsProgramData =
    "This folder holds the program's own data; choose another folder";
inline constexpr std::string_view kDestinationNotAFile = "The destination is not a regular file; choose another";

// The mode exports are given: readable by others, as files the user saves are.
inline constexpr mode_t kExportFileMode = 0644;

// The path to write at (symbolic links resolved; a name that does not exist
// yet is joined to its resolved folder), or a refusal:
// - kDestinationHoldsProgramData when it is one of the files of `data_dir`
//   the program holds (kProgramHeldFiles), by path or by file identity
//   (device and inode);
// - the system's text for a folder (EISDIR), kDestinationNotAFile for any
//   other existing file that is not a regular file;
// - kPathHasNul, or the system's text when its folder cannot be resolved.
Result<std::string> check_chosen_destination(const std::string& data_dir, const std::string& path);

// The same refusals for a destination that exists, described by `existing`
// (its stat after symbolic links): for a caller that found it its own way (in
// a folder it holds open).
Status check_existing_destination(const std::string& data_dir, const struct stat& existing);

// check_chosen_destination, then the bytes written to a new file beside the
// resolved destination and renamed over it, with `mode` (0600 when unset).
// Fails with the refusal or os_error_text of the failing step.
Status write_chosen_destination(const std::string& data_dir, const std::string& path, const Bytes& bytes,
                                std::optional<mode_t> mode = std::nullopt);

class FileReplacement;
// The same for content too large to hold: `fill` appends it to the new file
// piece by piece. When `fill` fails, its failure is answered unchanged and
// the destination is left as it was.
Status write_chosen_destination(const std::string& data_dir, const std::string& path,
                                const std::function<Status(FileReplacement&)>& fill,
                                std::optional<mode_t> mode = std::nullopt);

}  // namespace mt
