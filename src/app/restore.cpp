/*
 * Replaces the live database and its sealed copy with an encrypted backup. restore_worker checks
 * the source path, decrypts the file in memory and tests the header; restore_from_copy then
 * validates a temporary copy, keeps the previous sealed file, loads the live database and writes
 * the new sealed file, in that order. The command handler runs the worker under the exclusive side
 * of the database lock.
 */
#include "app/restore.hpp"

#include <sys/stat.h>

#include <cstring>
#include <nlohmann/json.hpp>

#include "app/blocking_worker.hpp"
#include "app/live_files.hpp"
#include "core/atomic_file.hpp"
#include "core/db_crypto.hpp"
#include "core/live_files.hpp"
#include "core/regular_file.hpp"
#include "core/sqlite_restore.hpp"

namespace mt {
namespace {

constexpr std::string_view kValidateBackup = "Validate backup: ";
constexpr std::string_view kReadEnc = "Read enc: ";
constexpr std::string_view kWriteKeptCopy = "Write backup: ";
constexpr std::string_view kWriteEnc = "Write enc: ";
constexpr char kSqliteHeader[16] = "SQLite format 3";  // with its terminating zero byte

// Compares resolved paths rather than the spelling given. When either path does not resolve the
// answer is false, so the caller goes on to read the source and a failure there gets the read
// text.
bool names_open_database_file(const std::string& data_dir, const std::string& src_path) {
  auto folder = canonical_path(data_dir);
  auto source = canonical_path(src_path);
  if (!folder || !source) return false;
  return live_file_named(*folder, *source, kOpenDatabaseFiles).has_value();
}

// The size is tested first so that memcmp never reads past a short image: ten bytes answer false.
bool has_sqlite_header(const Bytes& image) {
  return image.size() >= sizeof kSqliteHeader && std::memcmp(image.data(), kSqliteHeader, sizeof kSqliteHeader) == 0;
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool exists_no_follow(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Steps from the temporary copy on; the caller removes the copy afterwards.
Status restore_from_copy(const std::string& data_dir, const std::string& copy, const Bytes& image,
                         const Bytes& backup) {
  if (auto written = write_file_in_place(copy, image); !written) return fail(std::string(kValidateBackup) + written.error());
  if (auto valid = validate_backup_database(copy); !valid) return valid;

  const std::string sealed = join_path(data_dir, kSealedFileName);
  // Without a sealed file there is nothing to keep; with one, a failed read or copy stops the
  // restore before the live database is touched.
  if (exists_no_follow(sealed)) {
    auto previous = read_file_bytes(sealed);
    if (!previous) return fail(std::string(kReadEnc) + previous.error());
    if (auto kept = write_file_atomically(next_free_backup_name(data_dir), *previous); !kept) {
      return fail(std::string(kWriteKeptCopy) + kept.error());
    }
  }
  if (auto restored = restore_into_live_database(copy, join_path(data_dir, kDatabaseFileName)); !restored) {
    return restored;
  }
  // The backup goes in as read, without a second encryption: it has just been decrypted with this
  // key material, so the same key opens it at the next start.
  if (auto written = write_file_atomically(sealed, backup); !written) return fail(std::string(kWriteEnc) + written.error());
  return {};
}

}  // namespace

Result<BackupSummary> restore_worker(const std::string& data_dir, const std::string& src_path,
                                     const std::string& key_material) {
  // A name cut at a NUL would restore another file than the one given.
  if (auto text = check_path_text(src_path); !text) return fail(std::string(kReadBackup) + text.error());
  if (names_open_database_file(data_dir, src_path)) return fail(std::string(kDecryptionFailed));
  auto backup = read_file_bytes(src_path);
  if (!backup) return fail(std::string(kReadBackup) + backup.error());
  auto image = decrypt_database_bytes(key_material, *backup);
  if (!image) return fail(image.error());
  // Successful decryption only shows that the key fits; the content may still be something other
  // than a database.
  if (!has_sqlite_header(*image)) return fail(std::string(kNotSqliteDatabase));

  auto copy = create_database_temporary(data_dir);
  if (!copy) return fail(std::string(kValidateBackup) + copy.error());
  Status restored = restore_from_copy(data_dir, *copy, *image, *backup);
  // The status is held in a variable so that the temporary goes away on success and failure alike.
  remove_database_temporary(*copy);
  if (!restored) return fail(restored.error());
  // Size and hash describe the encrypted backup file, not the decrypted image.
  return BackupSummary{backup->size(), sha256_hex(*backup), src_path};
}

void register_restore_commands(CommandTable& table) {
  table.add("restore_db", [](CommandContext& call) -> CommandResult {
    auto src_path = call.required<std::string>("srcPath");
    if (!src_path) return fail(src_path.error());
    auto folder = resolve_app_data_dir(call.app());
    if (!folder) return fail(folder.error());
    // The lambda borrows the folder, the path and the call by reference, so the worker must have
    // finished before this handler returns.
    return run_exclusive_worker(call.db_lock(), kRestorePanicked,
                                [&] { return restore_worker(*folder, *src_path, call.key()); });
  });
}

}  // namespace mt
