/*
 * Works out the user's documents folder and puts it into the options of file dialogs.
 * documents_folder collects the home folder, the text of user-dirs.dirs and the environment
 * variable, and documents_folder_from tries them in order, reading both kinds of value through
 * folder_value. dialog_options touches neither files nor environment and works on the folder it is
 * given.
 */
#include "shell/dialog_proposal.hpp"

#include <glib.h>

#include <cstdlib>
#include <sstream>

#include "core/atomic_file.hpp"

namespace mt::shell {
namespace {

constexpr std::string_view kDocumentsKey = "XDG_DOCUMENTS_DIR";
constexpr std::string_view kHomeVariable = "$HOME";

// A value as the shell would read it: quotes dropped, backslash escapes
// undone, a leading $HOME replaced; nothing when it names no absolute folder.
std::optional<std::string> folder_value(std::string_view value, const std::string& home) {
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == '"') continue;
    // An escaped quote is kept as a plain character; a lone backslash at the very end stays as it
    // is.
    if (c == '\\' && i + 1 < value.size()) {
      text.push_back(value[++i]);
      continue;
    }
    text.push_back(c);
  }
  if (text.starts_with(kHomeVariable)) {
    const std::string rest = text.substr(kHomeVariable.size());
    // "$HOME/Docs/" with home "/home/u" becomes "/home/u/Docs", but "$HOMEWORK" is another
    // variable and is refused.
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    text = home + rest;
  }
  if (text.empty() || text.front() != '/') return std::nullopt;
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::optional<std::string> from_user_dirs(const std::string& text, const std::string& home) {
  std::optional<std::string> found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::string_view entry = std::string_view(line).substr(start);
    // The equals sign must follow the key directly, which also rules out longer names that begin
    // the same way.
    if (!entry.starts_with(kDocumentsKey) || entry.substr(kDocumentsKey.size(), 1) != "=") continue;
    // The last assignment wins, as when the file is sourced.
    if (auto folder = folder_value(entry.substr(kDocumentsKey.size() + 1), home)) found = std::move(folder);
  }
  return found;
}

std::string environment_text(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

}  // namespace

std::string documents_folder_from(const std::string& home, const std::optional<std::string>& user_dirs_text,
                                  const char* environment_value) {
  if (user_dirs_text) {
    // A file without a usable entry falls through to the environment value.
    if (auto folder = from_user_dirs(*user_dirs_text, home)) return *folder;
  }
  if (environment_value != nullptr) {
    if (auto folder = folder_value(environment_value, home)) return *folder;
  }
  return home;
}

std::string documents_folder() {
  const std::string home = g_get_home_dir();
  std::string config = environment_text("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory specification asks.
  if (config.empty() || config.front() != '/') config = home + "/.config";
  std::optional<std::string> user_dirs;
  if (auto bytes = read_file_bytes(config + "/user-dirs.dirs")) user_dirs = std::string(bytes->begin(), bytes->end());
  return documents_folder_from(home, user_dirs, std::getenv("XDG_DOCUMENTS_DIR"));
}

nlohmann::json dialog_options(const nlohmann::json& args, const std::string& documents) {
  // Options that are missing or not an object are replaced by {}; the caller's arguments stay
  // untouched.
  nlohmann::json options =
      args.contains("options") && args["options"].is_object() ? args["options"] : nlohmann::json::object();
  auto proposal = options.find("defaultPath");
  // A proposal that is not a string counts as absent.
  const std::string proposed = proposal != options.end() && proposal->is_string() ? proposal->get<std::string>() : "";
  if (proposed.empty()) {
    options["defaultPath"] = documents;
  } else if (proposed.find('/') == std::string::npos) {
    // "plan.pdf" becomes "/home/u/Documents/plan.pdf"; for the root folder the prefix is dropped
    // to avoid "//plan.pdf".
    options["defaultPath"] = (documents == "/" ? "" : documents) + "/" + proposed;
  }
  return options;
}

}  // namespace mt::shell
