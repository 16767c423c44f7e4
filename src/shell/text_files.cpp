#include "shell/text_files.hpp"

#include <glib.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/atomic_file.hpp"
#include "core/os_error.hpp"

namespace mt::shell {
namespace {

std::string refusal(const std::string& path) {
  return "permission denied: " + path + " is outside the folders the program may read and write";
}

std::optional<std::string> real_path(const std::string& path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer)) return std::nullopt;
  return std::string(buffer);
}

// The part of `path` below `folder`, or nothing when it is not inside it.
std::optional<std::string> below(const std::string& path, const std::string& folder) {
  if (folder.empty()) return std::nullopt;
  if (path == folder) return std::string();
  const std::string prefix = folder.back() == '/' ? folder : folder + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return path.substr(prefix.size());
}

bool has_hidden_component(const std::string& relative) {
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t end = relative.find('/', start);
    const std::size_t stop = end == std::string::npos ? relative.size() : end;
    if (stop > start && relative[start] == '.') return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

TextFileScope::TextFileScope(std::vector<std::string> allowed_folders, std::string data_folder)
    : allowed_folders_(std::move(allowed_folders)), data_folder_(std::move(data_folder)) {}

TextFileScope TextFileScope::for_current_user(const std::string& data_folder) {
  std::vector<std::string> folders{g_get_home_dir()};
  for (auto directory : {G_USER_DIRECTORY_DOWNLOAD, G_USER_DIRECTORY_DOCUMENTS, G_USER_DIRECTORY_DESKTOP,
                         G_USER_DIRECTORY_PICTURES}) {
    if (const char* folder = g_get_user_special_dir(directory)) folders.emplace_back(folder);
  }
  return TextFileScope(std::move(folders), data_folder);
}

Result<std::string> TextFileScope::check(const std::string& path) const {
  if (path.empty() || path.front() != '/') return fail(refusal(path));
  std::optional<std::string> resolved = real_path(path);
  if (!resolved) {
    const std::size_t slash = path.find_last_of('/');
    const std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return fail(refusal(path));
    auto parent = real_path(slash == 0 ? "/" : path.substr(0, slash));
    if (!parent) return fail(refusal(path));
    resolved = (*parent == "/" ? "" : *parent) + "/" + name;
  }
  // The folders are resolved at each call: they may appear, move or become
  // links while the program runs.
  if (below(*resolved, real_path(data_folder_).value_or(data_folder_))) return fail(refusal(path));
  for (const auto& folder : allowed_folders_) {
    auto root = real_path(folder);
    if (!root) continue;
    auto relative = below(*resolved, *root);
    if (relative && !relative->empty() && !has_hidden_component(*relative)) return *resolved;
  }
  return fail(refusal(path));
}

Result<std::string> TextFileScope::read(const std::string& path) const {
  auto resolved = check(path);
  if (!resolved) return fail(resolved.error());
  std::ifstream in(*resolved, std::ios::binary);
  if (!in) return fail("read text file " + path + ": " + last_os_error_text());
  std::ostringstream contents;
  contents << in.rdbuf();
  return contents.str();
}

Status TextFileScope::write(const std::string& path, const std::string& contents) const {
  auto resolved = check(path);
  if (!resolved) return fail(resolved.error());
  Bytes bytes(contents.begin(), contents.end());
  if (auto written = write_file_atomically(*resolved, bytes); !written) {
    return fail("write text file " + path + ": " + written.error());
  }
  return {};
}

}  // namespace mt::shell
