// Whole text files for the interface's CSV imports and exports, confined to
// the user's home, downloads, documents, desktop and pictures folders. Hidden
// entries (any component beginning with ".") and the program's own data
// folder are outside the scope, so a page fault can neither rewrite a shell
// start-up file nor touch the live database. Paths are judged after `..` and
// symbolic links are resolved, and again on the descriptor opened, so a link
// swapped in between cannot lead outside; every refusal says "permission
// denied". A path holding a NUL is refused before use.
#pragma once

#include <string>
#include <vector>

#include "core/result.hpp"

namespace mt::shell {

class TextFileScope {
 public:
  TextFileScope(std::vector<std::string> allowed_folders, std::string data_folder);

  // The folders of the current user as GLib reports them (the XDG user dirs).
  static TextFileScope for_current_user(const std::string& data_folder);

  // The resolved path when it lies in the scope. A file that does not exist
  // yet is judged by its resolved parent folder.
  Result<std::string> check(const std::string& path) const;

  // Only regular files are read (a FIFO or device is refused at once); a
  // write replaces the file atomically inside the folder it was judged by.
  Result<std::string> read(const std::string& path) const;
  Status write(const std::string& path, const std::string& contents) const;

 private:
  // Whether an already resolved path lies in the scope.
  bool contains(const std::string& resolved) const;

  std::vector<std::string> allowed_folders_;
  std::string data_folder_;
};

}  // namespace mt::shell
