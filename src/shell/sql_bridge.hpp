// The interface's own connection to the live database. It opens only the
// file the program reports as its database (never creating it), admits no
// attached database, and hands the same connection to every load of the same
// address. Placeholders "$1", "$2", ... are bound by their number, wherever
// they stand in the statement; failures carry SQLite's own message. Its
// writes queue on the program's writer lock with every other write.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/result.hpp"

namespace mt::shell {

class SqlBridge {
 public:
  // Answers the database path the program uses (the get_db_path command).
  using PathSource = std::function<Result<std::string>()>;
  explicit SqlBridge(PathSource database_path);
  ~SqlBridge();

  // `address` is "sqlite:" followed by the path; answers the connection's name.
  Result<std::string> load(const std::string& address);
  // [rows affected, last inserted row id], both read under the connection's lock.
  Result<nlohmann::json> execute(const std::string& name, const std::string& query, const nlohmann::json& values);
  // The reply as JSON text: an array of row objects keyed by column name.
  Result<std::string> select(const std::string& name, const std::string& query, const nlohmann::json& values);
  // Closes the named connection, or all of them without a name; true when one was open.
  bool close(const std::optional<std::string>& name);
  void close_all();

 private:
  struct Open;
  std::shared_ptr<Open> find(const std::string& name);

  PathSource database_path_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Open>> connections_;
};

}  // namespace mt::shell
