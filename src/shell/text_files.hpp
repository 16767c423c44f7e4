// Whole text files for the interface's CSV imports and exports, confined to
// the user's home, downloads, documents, desktop and pictures folders. Hidden
// entries (any component beginning with ".") and the program's own data
// folder are outside the scope, so a page fault can neither rewrite a shell
// start-up file nor touch the live database. Paths are judged after `..` and
// symbolic links are resolved; every refusal says "permission denied".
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

  Result<std::string> read(const std::string& path) const;
  Status write(const std::string& path, const std::string& contents) const;

 private:
  std::vector<std::string> allowed_folders_;
  std::string data_folder_;
};

}  // namespace mt::shell
