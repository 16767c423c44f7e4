// The numbered migration SQL texts, embedded at build time from
// src/core/migrations/vNNN_*.sql (one file per version, in version order).
#pragma once

#include <span>
#include <string_view>

namespace mt {

struct MigrationFile {
  int version;
  std::string_view name;  // the file name, e.g. "v001_initial_schema.sql"
  std::string_view sql;
};

std::span<const MigrationFile> migration_files();

}  // namespace mt
