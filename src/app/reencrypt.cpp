#include "app/reencrypt.hpp"

#include <nlohmann/json.hpp>

#include "app/backup.hpp"
#include "app/blocking_worker.hpp"
#include "core/atomic_file.hpp"
#include "core/db_crypto.hpp"
#include "core/live_files.hpp"

namespace mt {

Status reencrypt_worker(const std::string& data_dir, const std::string& key_material) {
  // No separate existence check: a missing database fails in the snapshot's
  // read-only open ("Open snapshot source: ...").
  auto image = snapshot_database(join_path(data_dir, kDatabaseFileName));
  if (!image) return fail(image.error());
  auto sealed = encrypt_database_bytes(key_material, *image);
  if (!sealed) return fail(sealed.error());
  if (auto written = write_file_atomically(join_path(data_dir, kSealedFileName), *sealed); !written) {
    return fail("Write enc: " + written.error());
  }
  return {};
}

void register_reencrypt_commands(CommandTable& table) {
  table.add("reencrypt_db", [](CommandContext& call) -> CommandResult {
    auto folder = resolve_app_data_dir(call.app());
    if (!folder) return fail(folder.error());
    return run_exclusive_worker(call.db_lock(), kReencryptPanicked,
                                [&] { return reencrypt_worker(*folder, call.key()); });
  });
}

}  // namespace mt
