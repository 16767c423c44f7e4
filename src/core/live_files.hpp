// Paths in and around the data folder, and the test of whether a path names
// one of its files by name (core/chosen_destination adds the test by file
// identity for paths the user chose).
//
// Paths are compared in canonical form (symbolic links, "." and ".." resolved)
// component by component with exact text, so letter case counts. A relative
// path resolves against the working folder, which the program sets to the
// data folder.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/data_files.hpp"  // kLiveDatabaseFiles
#include "core/result.hpp"

namespace mt {

// "." for a bare name, "/" for a name in the root.
std::string folder_of(const std::string& path);
std::string name_of(const std::string& path);
std::string join_path(const std::string& folder, std::string_view name);

// realpath(); fails with the operating system's cause.
Result<std::string> canonical_path(const std::string& path);

// The canonical form of `path` when it exists, else its canonical folder
// joined with its name; fails with the cause when the folder cannot be
// resolved either.
Result<std::string> resolve_target_path(const std::string& path);

// The name among `names` whose file in `canonical_data_dir` is
// `resolved_path`; each name is taken in canonical form when it exists, else
// as joined.
template <std::size_t N>
std::optional<std::string_view> live_file_named(const std::string& canonical_data_dir,
                                                const std::string& resolved_path,
                                                const std::array<std::string_view, N>& names) {
  for (std::string_view name : names) {
    const std::string joined = join_path(canonical_data_dir, name);
    auto resolved = canonical_path(joined);
    if ((resolved ? *resolved : joined) == resolved_path) return name;
  }
  return std::nullopt;
}

}  // namespace mt
