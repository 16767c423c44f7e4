// The self-updater: asks the update service for its manifest, downloads the
// offered file beside the program, and replaces the program with it only
// when its minisign signature verifies against the build's key. Nothing
// unverified replaces the program: the whole downloaded file is verified on
// disk before the rename, and every failure leaves the program as it was and
// no temporary behind. One install runs at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "shell/update_manifest.hpp"
#include "shell/update_settings.hpp"

namespace mt::shell {

inline constexpr std::string_view kUpdatesNotConfigured = "Updates are not configured for this build";
inline constexpr std::string_view kUpdateInProgress = "Update already in progress";

// What an install reports while it downloads: the announced length (or none)
// once, then each chunk's length as it arrives.
struct DownloadProgress {
  std::function<void(std::optional<std::uint64_t> length)> on_start;
  std::function<void(std::size_t chunk_length)> on_chunk;
};

class Updater {
 public:
  // `program_file`: the file an install replaces (the running program's,
  // read at start); `platform`: this machine's manifest entry.
  Updater(UpdateSettings settings, std::string program_file, std::string running_version,
          std::string platform = this_platform());

  const UpdateSettings& settings() const { return settings_; }

  // The offered update, or nothing when there is none for this machine.
  Result<std::optional<OfferedUpdate>> check(std::chrono::milliseconds timeout) const;

  // Downloads `update` within `timeout`, verifies it and renames it over the
  // program file, which keeps its mode.
  Status download_and_install(const OfferedUpdate& update, std::chrono::milliseconds timeout,
                              const DownloadProgress& progress);

 private:
  Status install(const OfferedUpdate& update, std::chrono::milliseconds timeout, const DownloadProgress& progress);

  UpdateSettings settings_;
  std::string program_file_;
  std::string running_version_;
  std::string platform_;
  std::mutex installing_;
};

}  // namespace mt::shell
