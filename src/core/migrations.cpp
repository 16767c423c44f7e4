#include "core/migrations.hpp"

// Placeholder until the schema lands: records nothing and changes nothing, so
// that start-up can already call the runner.
namespace mt {

const std::vector<Migration>& migration_list() {
  static const std::vector<Migration> list;
  return list;
}

Status run_migrations(db::Connection& connection) { return run_migrations(connection, migration_list()); }

Status run_migrations(db::Connection& connection, const std::vector<Migration>& migrations) {
  (void)connection;
  (void)migrations;
  return {};
}

}  // namespace mt
