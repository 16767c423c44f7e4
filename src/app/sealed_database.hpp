// Writing attendance.db.enc, the sealed copy at rest, from plaintext read a
// piece at a time (the re-encryption's snapshot, the live file at exit), so
// that sealing a database never holds a whole copy of it. The previous
// sealed content stays until the complete new container has been flushed and
// renamed over it.
#pragma once

#include <string>
#include <string_view>

#include "core/db_crypto.hpp"
#include "core/result.hpp"

namespace mt {

// Fails with the source's text unchanged, the encryption's ("Encrypt: " +
// cause), or "Write enc: " + the cause of the failing write step.
Status write_sealed_database(const std::string& data_dir, std::string_view key_material,
                             const PlaintextSource& plaintext);

}  // namespace mt
