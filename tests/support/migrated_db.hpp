// A database file with the whole current schema, for tests that need real
// tables. The migrations run once per test process into a template file;
// each call copies it, which keeps suites with many small fixtures fast.
#pragma once

#include <string>

namespace mt::testing {

// Writes a migrated, empty database (seed rows included) at `path`.
// Fails the current test when the migrations fail.
void create_migrated_database(const std::string& path);

}  // namespace mt::testing
