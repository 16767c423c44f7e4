// The shell's plug-ins as the bridge calls them: each turns a call's JSON
// arguments into one operation of its module and the outcome into a reply.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/bridge.hpp"
#include "shell/link_opener.hpp"
#include "shell/text_files.hpp"
#include "shell/updater.hpp"

namespace mt::shell {

// "sql": load, execute, select, close over the database that the program's
// get_db_path command reports.
std::unique_ptr<Plugin> make_sql_plugin(Bridge& bridge);
// "fs": read_text_file and write_text_file within the scope.
std::unique_ptr<Plugin> make_text_file_plugin(TextFileScope scope);
// "opener": open_url within the link scope.
std::unique_ptr<Plugin> make_opener_plugin(LinkOpener opener);
// "updater": check and download_and_install (with progress events through
// `events`); `after_install` runs once an install has answered.
std::unique_ptr<Plugin> make_updater_plugin(EventEmitter& events, std::unique_ptr<Updater> updater,
                                            std::function<void()> after_install);
// "app": the program's name, version and identifier.
std::unique_ptr<Plugin> make_app_plugin();

// "window": queries about the window. The query answers an operation's result
// JSON, or nothing when the operation is not offered.
using WindowQuery = std::function<std::optional<std::string>(const std::string& operation)>;
std::unique_ptr<Plugin> make_window_plugin(WindowQuery query);
// What the window reports when there is no native window (the loopback host):
// its configured size and title.
std::optional<std::string> configured_window_query(const std::string& operation);

}  // namespace mt::shell
