// Whole text files for the interface's CSV imports and exports, confined to
// the user's home, downloads, documents, desktop and pictures folders. Hidden
// entries (any component beginning with ".") and the program's own data
// folder are outside the scope, so a page fault can neither rewrite a shell
// start-up file nor touch the live database. Paths are judged after `..` and
// symbolic links are resolved, and again on the descriptor opened, so a link
// swapped in between cannot lead outside. A path outside says it is outside
// the folders the program may use; one in the data folder says that folder
// holds the program's own data. A path holding a NUL is refused before use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace mt::shell {

inline constexpr std::string_view kOutsideTheScope = "is outside the folders the program may use";

class TextFileScope {
 public:
  TextFileScope(std::vector<std::string> allowed_folders, std::string data_folder);

  // The folders of the current user as GLib reports them (the XDG user dirs).
  static TextFileScope for_current_user(const std::string& data_folder);

  // The resolved path when it lies in the scope. A file that does not exist
  // yet is judged by its resolved parent folder.
  Result<std::string> check(const std::string& path) const;

  // Only regular files are read (a FIFO or device is refused at once); a
  // write replaces the file atomically inside the folder it was judged by,
  // and refuses a name that leads to anything but a regular file or to a file
  // the program holds (core/chosen_destination), and a folder that is the
  // data folder or lies in it under any name (a bind mount too).
  Result<std::string> read(const std::string& path) const;
  Status write(const std::string& path, const std::string& contents) const;

 private:
  // Why an already resolved path (asked for as `path`) lies outside the
  // scope; nothing when it lies inside.
  std::optional<std::string> refusal(const std::string& resolved, const std::string& path) const;

  std::vector<std::string> allowed_folders_;
  std::string data_folder_;
};

}  // namespace mt::shell
