/*
 * Streams plaintext through the encryption into a replacement for the sealed file.
 * encrypt_database_stream takes the source and a sink that appends each piece it is handed, and
 * the commit follows only when the whole stream has succeeded.
 */
#include "app/sealed_database.hpp"

#include "core/atomic_file.hpp"
#include "core/data_files.hpp"
#include "core/live_files.hpp"

namespace mt {
namespace {

constexpr std::string_view kWriteEnc = "Write enc: ";

}  // namespace

Status write_sealed_database(const std::string& data_dir, std::string_view key_material,
                             const PlaintextSource& plaintext) {
  auto replacement = FileReplacement::begin(join_path(data_dir, kSealedFileName));
  if (!replacement) return fail(std::string(kWriteEnc) + replacement.error());
  // The sink puts the write prefix on its own errors, so the stream's error can be returned below
  // without adding another.
  auto sink = [&](const std::uint8_t* piece, std::size_t size) -> Status {
    auto appended = replacement->append(std::string_view(reinterpret_cast<const char*>(piece), size));
    if (!appended) return fail(std::string(kWriteEnc) + appended.error());
    return {};
  };
  // Dropped without a commit, the unfinished replacement is removed.
  if (auto sealed = encrypt_database_stream(key_material, plaintext, sink); !sealed) return sealed;
  if (auto committed = replacement->commit(); !committed) return fail(std::string(kWriteEnc) + committed.error());
  return {};
}

}  // namespace mt
