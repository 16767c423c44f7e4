// The schema migration runner: a numbered list of SQL entries applied in order,
// each in its own transaction and recorded in `_migrations`, then the code steps
// that every start runs. Shared by both programs and by restore.
#pragma once

#include <string>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"

namespace mt {

struct Migration {
  int version;
  std::string description;
  std::string sql;
};

// The program's list, in order.
const std::vector<Migration>& migration_list();

// Brings the database on `connection` to the current schema; fails with the
// runner's text (e.g. "Migration v12: " + cause).
Status run_migrations(db::Connection& connection);
// The same with another list (tests add failing entries).
Status run_migrations(db::Connection& connection, const std::vector<Migration>& migrations);

}  // namespace mt
