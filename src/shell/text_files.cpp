#include "shell/text_files.hpp"

#include <glib.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "core/chosen_destination.hpp"
#include "core/os_error.hpp"
#include "core/regular_file.hpp"

namespace mt::shell {
namespace {

std::string outside(const std::string& path) { return path + " " + std::string(kOutsideTheScope); }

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

// The path the kernel holds for an open descriptor: every link on the way
// already followed, whatever the name was when it was opened.
std::optional<std::string> descriptor_path(int fd) {
  char buffer[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (length <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(length));
}

struct Descriptor {
  explicit Descriptor(int f) : fd(f) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int fd;
};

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
  if (path.empty() || path.front() != '/' || !check_path_text(path)) return fail(outside(path));
  std::optional<std::string> resolved = real_path(path);
  if (!resolved) {
    const std::size_t slash = path.find_last_of('/');
    const std::string name = path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return fail(outside(path));
    auto parent = real_path(slash == 0 ? "/" : path.substr(0, slash));
    if (!parent) return fail(outside(path));
    resolved = (*parent == "/" ? "" : *parent) + "/" + name;
  }
  if (auto refused = refusal(*resolved, path)) return fail(*refused);
  return *resolved;
}

std::optional<std::string> TextFileScope::refusal(const std::string& resolved, const std::string& path) const {
  // The folders are resolved at each call: they may appear, move or become
  // links while the program runs.
  if (below(resolved, real_path(data_folder_).value_or(data_folder_))) {
    return std::string(kDestinationHoldsProgramData);
  }
  for (const auto& folder : allowed_folders_) {
    auto root = real_path(folder);
    if (!root) continue;
    auto relative = below(resolved, *root);
    if (relative && !relative->empty() && !has_hidden_component(*relative)) return std::nullopt;
  }
  return outside(path);
}

// The name is checked first, so nothing outside is even opened in the usual
// case; but a folder on the way may be swapped for a link between that check
// and the open, so the verdict that counts is the one on the real path of
// the descriptor actually read or written through.
Result<std::string> TextFileScope::read(const std::string& path) const {
  if (auto text = check_path_text(path); !text) return fail("read text file: " + text.error());
  if (auto checked = check(path); !checked) return fail(checked.error());
  auto opened = open_regular_file(path);
  if (!opened) return fail("read text file " + path + ": " + opened.error());
  Descriptor file(*opened);
  auto opened_path = descriptor_path(file.fd);
  if (!opened_path) return fail(outside(path));
  if (auto refused = refusal(*opened_path, path)) return fail(*refused);
  auto bytes = read_descriptor(file.fd);
  if (!bytes) return fail("read text file " + path + ": " + bytes.error());
  return std::string(bytes->begin(), bytes->end());
}

Status TextFileScope::write(const std::string& path, const std::string& contents) const {
  if (auto text = check_path_text(path); !text) return fail("write text file: " + text.error());
  auto checked = check(path);
  if (!checked) return fail(checked.error());
  // The written file replaces the name inside the folder opened here, which
  // is judged again: the program's files by what they are, the scope and the
  // data folder by where that folder really lies.
  auto folder = open_chosen_destination(data_folder_, *checked);
  if (!folder) return fail("write text file " + path + ": " + folder.error());
  if (folder->lies_within(data_folder_)) return fail(std::string(kDestinationHoldsProgramData));
  auto folder_path = descriptor_path(folder->fd());
  if (!folder_path) return fail(outside(path));
  if (auto refused = refusal((*folder_path == "/" ? "" : *folder_path) + "/" + folder->name(), path)) {
    return fail(*refused);
  }
  if (auto written = folder->write(Bytes(contents.begin(), contents.end())); !written) {
    return fail("write text file " + path + ": " + written.error());
  }
  return {};
}

}  // namespace mt::shell
