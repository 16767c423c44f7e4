// Where file dialogs start. The program's working folder is its own data
// folder, so a proposal without a folder would open every dialog there: a
// bare proposed name is put into the user's documents folder instead, and a
// dialog without a proposal starts in that folder. The window's file chooser
// and the test host's dialogs both take their options from here.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace mt::shell {

// The documents folder as xdg-user-dir names it: XDG_DOCUMENTS_DIR from
// `user_dirs_text` (the text of user-dirs.dirs), else from `environment_value`,
// else `home`. "$HOME" at the start of a value stands for `home`; a value
// that is neither absolute nor starts with "$HOME" is ignored.
std::string documents_folder_from(const std::string& home, const std::optional<std::string>& user_dirs_text,
                                  const char* environment_value);

// The same for the running user: $XDG_CONFIG_HOME/user-dirs.dirs (or
// ~/.config/user-dirs.dirs), $XDG_DOCUMENTS_DIR, then $HOME.
std::string documents_folder();

// The options of a dialog call (its "options" object; {} when absent) with the
// proposal settled: "defaultPath" without a slash becomes `documents` + "/" +
// the name, an absent or empty one becomes `documents`, one with a folder
// stays as it is.
nlohmann::json dialog_options(const nlohmann::json& args, const std::string& documents);

}  // namespace mt::shell
