// The files SQLite holds open beside the live database, and the private
// temporary files that hold database images (snapshots, restore candidates)
// in the data folder. The check that keeps a chosen path away from the live
// files is core's (core/live_files); the names are core's (core/data_files).
#pragma once

#include <string>
#include <string_view>

#include "core/data_files.hpp"
#include "core/result.hpp"

namespace mt {

// Creates an empty ".morvantatime-db-<16 letters and digits>.tmp" in
// `folder` with create-new semantics, drawing a new name while one exists
// (at most 65536 times, then "too many temporary files exist"); its path.
Result<std::string> create_database_temporary(const std::string& folder);

// Deletes a database temporary with its "-wal", "-shm" and "-journal"
// companions; failures are ignored.
void remove_database_temporary(const std::string& path);

}  // namespace mt
