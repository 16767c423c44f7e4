/*
 * Merges one command name into a terminal's stored list: the row is read, the name joined in
 * memory, and the whole list written back over the same database connection.
 */
#include "terminal/capabilities.hpp"

#include "core/text_encoding.hpp"

namespace mt::terminal {
namespace {

constexpr std::string_view kReadList = "SELECT unsupported_commands FROM device_profiles WHERE serial = $1";
// On an existing row only the list column changes; the profile's other columns keep their values.
constexpr std::string_view kWriteList =
    "INSERT INTO device_profiles (serial, unsupported_commands) VALUES ($1, $2) "
    "ON CONFLICT(serial) DO UPDATE SET unsupported_commands = excluded.unsupported_commands";

// Compares whole pieces, case-sensitively: "a, unlock" matches "unlock", "unlock2" does not. The
// last piece, with no comma after it, is tested before the loop gives up.
bool lists(std::string_view list, std::string_view name) {
  for (;;) {
    const auto comma = list.find(',');
    if (trim_unicode_white_space(list.substr(0, comma)) == name) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

// The failure texts are formed for the reader of this code only: nothing
// shows or logs them.
Status remember(const AppHandle& app, const std::string& serial, std::string_view name) {
  auto connection = open_database_connection(app);
  if (!connection) return fail(connection.error());
  // Declared outside the block so that the read statement is destroyed before the write begins.
  std::string current;
  {
    auto read = connection->prepare(kReadList);
    if (!read) return fail("Read unsupported commands: " + read.error());
    if (auto bound = read->bind(1, serial); !bound) return fail("Read unsupported commands: " + bound.error());
    auto row = read->step();
    if (!row) return fail("Read unsupported commands: " + row.error());
    // A missing row and a NULL column both count as an empty list.
    if (*row) current = read->optional_text(0).value_or("");
  }
  auto written = connection->run(kWriteList, serial, add_to_command_list(current, name));
  if (!written) return fail("Write unsupported commands: " + written.error());
  return {};
}

}  // namespace

std::string add_to_command_list(std::string_view current, std::string_view name) {
  if (lists(current, name)) return std::string(current);
  // Without this, a list of " " would become " ,unlock", with a blank first piece.
  if (trim_unicode_white_space(current).empty()) return std::string(name);
  std::string list(current);
  list += ',';
  list += name;
  return list;
}

void record_unsupported_command(const AppHandle& app, const std::string& serial, std::string_view name) {
  (void)remember(app, serial, name);
}

}  // namespace mt::terminal
