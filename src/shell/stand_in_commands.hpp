// A minimal command handler for running the shell before the program's
// dispatcher is attached: it answers get_db_path with the path it was given
// and refuses every other command by name.
#pragma once

#include <string>

#include "shell/shell.hpp"

namespace mt::shell {

class StandInCommands : public CommandSink {
 public:
  explicit StandInCommands(std::string database_path) : database_path_(std::move(database_path)) {}
  void invoke(std::string name, std::string args_json, Reply reply) override;

 private:
  std::string database_path_;
};

}  // namespace mt::shell
