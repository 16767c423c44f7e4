// Holds a connection's own lock while it lives. A long read or run takes
// values one call at a time, and each call takes that lock unless this thread
// already holds it; held once for the whole, each later taking is a count.
// Nothing else can use the connection meanwhile, which reads of values
// without the lock (see typed_row.hpp) rely on.
#pragma once

#include <sqlite3.h>

#include "core/db.hpp"

namespace mt::engine {

class ConnectionHeld {
 public:
  explicit ConnectionHeld(db::Connection& connection) : lock_(sqlite3_db_mutex(connection.handle())) {
    sqlite3_mutex_enter(lock_);
  }
  ConnectionHeld(const ConnectionHeld&) = delete;
  ConnectionHeld& operator=(const ConnectionHeld&) = delete;
  ~ConnectionHeld() { sqlite3_mutex_leave(lock_); }

 private:
  sqlite3_mutex* lock_;  // null on a connection opened without one, which these calls accept
};

}  // namespace mt::engine
