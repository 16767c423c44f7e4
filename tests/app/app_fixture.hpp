// Shared pieces of the application-core tests: small SQLite files with one
// marker row, sealed copies of them, and a data folder in a temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/backup.hpp"
#include "core/db.hpp"
#include "core/db_crypto.hpp"
#include "dispatch/dispatch.hpp"
#include "support/temp_dir.hpp"

namespace mt::testing {

// Creates `path` as a database with table marks(text) holding `marks`.
inline void make_database(const std::string& path, const std::vector<std::string>& marks) {
  auto connection = db::Connection::open(path, db::OpenMode::Create);
  ASSERT_TRUE(connection.ok()) << connection.error();
  ASSERT_TRUE(connection->exec("CREATE TABLE marks(text TEXT)").ok());
  for (const auto& mark : marks) ASSERT_TRUE(connection->run("INSERT INTO marks VALUES (?1)", mark).ok());
}

inline std::vector<std::string> read_marks(const std::string& path) {
  std::vector<std::string> marks;
  auto connection = db::Connection::open(path, db::OpenMode::ReadOnly);
  if (!connection) return {"<" + connection.error() + ">"};
  auto statement = connection->prepare("SELECT text FROM marks ORDER BY rowid");
  if (!statement) return {"<" + statement.error() + ">"};
  while (true) {
    auto row = statement->step();
    if (!row || !*row) break;
    marks.push_back(statement->text(0));
  }
  return marks;
}

inline Bytes file_bytes(const std::string& path) {
  const std::string content = read_file(path);
  return Bytes(content.begin(), content.end());
}

inline void write_bytes(const std::string& path, const Bytes& bytes) {
  write_file(path, std::string(bytes.begin(), bytes.end()));
}

// A sealed file holding a database with `marks`, under `key`.
inline void make_sealed(const std::string& path, const std::string& key, const std::vector<std::string>& marks,
                        const std::string& scratch) {
  make_database(scratch, marks);
  auto sealed = encrypt_database_bytes(key, file_bytes(scratch));
  ASSERT_TRUE(sealed.ok());
  write_bytes(path, *sealed);
  ::unlink(scratch.c_str());
}

// The marks in a sealed file, decrypted through a scratch file.
inline std::vector<std::string> sealed_marks(const std::string& path, const std::string& key,
                                             const std::string& scratch) {
  auto plain = decrypt_database_bytes(key, file_bytes(path));
  if (!plain) return {"<" + plain.error() + ">"};
  write_bytes(scratch, *plain);
  auto marks = read_marks(scratch);
  ::unlink(scratch.c_str());
  return marks;
}

// The whole image a snapshot of `database` gives, read as the sealing reads it.
inline Result<Bytes> snapshot_bytes(const std::string& database) {
  auto snapshot = snapshot_database(database);
  if (!snapshot) return fail(snapshot.error());
  Bytes image;
  const PlaintextSource source = snapshot->source();
  for (;;) {
    std::uint8_t piece[65536];
    auto got = source(piece, sizeof piece);
    if (!got) return fail(got.error());
    if (*got == 0) return image;
    image.insert(image.end(), piece, piece + *got);
  }
}

inline AppHandle app_at(const std::string& folder) {
  return AppHandle([folder]() -> Result<std::string> { return folder; }, {});
}

// Keeps the working folder across tests that change it.
class KeepWorkingFolder {
 public:
  KeepWorkingFolder() {
    char buffer[4096];
    saved_ = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
  }
  ~KeepWorkingFolder() { (void)::chdir(saved_.c_str()); }

 private:
  std::string saved_;
};

}  // namespace mt::testing
