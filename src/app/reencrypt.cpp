#include "app/reencrypt.hpp"

#include <nlohmann/json.hpp>

#include "app/backup.hpp"
#include "app/blocking_worker.hpp"
#include "app/sealed_database.hpp"
#include "core/live_files.hpp"

namespace mt {

Status reencrypt_worker(const std::string& data_dir, const std::string& key_material) {
  // No separate existence check: a missing database fails in the snapshot's
  // read-only open ("Open snapshot source: ...").
  auto image = snapshot_database(join_path(data_dir, kDatabaseFileName));
  if (!image) return fail(image.error());
  return write_sealed_database(data_dir, key_material, image->source());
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
