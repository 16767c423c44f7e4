/*
 * Answers get_db_path with the stored path as JSON text and any other command with an error naming
 * it.
 */
#include "shell/stand_in_commands.hpp"

#include "shell/bridge.hpp"

namespace mt::shell {

void StandInCommands::invoke(std::string name, std::string, Reply reply) {
  if (name == "get_db_path") return reply(true, nlohmann::json(database_path_).dump());
  reply(false, error_text_json("unknown command: " + name));
}

}  // namespace mt::shell
