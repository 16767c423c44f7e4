// The desktop program: the window shell on the embedded interface. Until the
// start-up sequence (data folder, lock, database restore, migrations, the
// command dispatcher) is attached, the window runs with a stand-in handler
// that knows only the database path, and the database file is created empty.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "core/db.hpp"
#include "shell/shell.hpp"
#include "shell/stand_in_commands.hpp"

namespace {

std::string data_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  const std::string base = xdg && *xdg ? xdg : std::string(home ? home : ".") + "/.local/share";
  return base + "/com.morvantatech.morvantatime";
}

}  // namespace

int main() {
  const std::string folder = data_folder();
  ::mkdir(folder.c_str(), 0700);
  const std::string database = folder + "/attendance.db";
  (void)mt::db::Connection::open(database, mt::db::OpenMode::Create);

  mt::shell::Shell shell({folder});
  shell.add_plugins();
  mt::shell::StandInCommands commands(database);
  shell.attach_commands(commands);
  return shell.run();
}
