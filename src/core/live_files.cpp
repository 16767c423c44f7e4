/*
 * Splits, joins and resolves paths as plain text, with realpath for whatever already exists on
 * disk. Together these give a file that is yet to be created a path comparable with canonical
 * ones.
 */
#include "core/live_files.hpp"

#include <limits.h>
#include <stdlib.h>

#include "core/os_error.hpp"

namespace mt {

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
  // Only the last component may be missing: for "link/new.db" the folder "link" is resolved
  // through realpath and "new.db" is appended as written.
  auto folder = canonical_path(folder_of(path));
  if (!folder) return fail(folder.error());
  return join_path(*folder, name_of(path));
}

}  // namespace mt
