/*
 * Exercises the SQLite wrapper: opening modes, bound values, transactions and the error texts that
 * reach the caller. Calls give results that test false on failure and then carry a message.
 * Stepping a statement has two layers: the result says whether the step worked, and the value
 * inside says whether there is a row. Statements are run on the Connection, not on the
 * Transaction, and belong to whichever transaction is open on it at that moment. Each test works
 * on database files in a TempDir of its own.
 */
#include "core/db.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "support/small_disk.hpp"
#include "support/temp_dir.hpp"

namespace mt::db {
namespace {

using testing::TempDir;
using testing::file_exists;

TEST(Connection, AMissingFileIsNotCreatedUnlessAsked) {
  TempDir dir;
  // ReadWrite is tested as well because being allowed to write must not imply being allowed to
  // create: a mistyped path should fail and not yield an empty database.
  for (auto mode : {OpenMode::ReadWrite, OpenMode::ReadOnly}) {
    auto connection = Connection::open(dir / "absent.db", mode);
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error(), "unable to open database file");
    EXPECT_FALSE(file_exists(dir / "absent.db"));
  }
  auto created = Connection::open(dir / "new.db", OpenMode::Create);
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(file_exists(dir / "new.db"));
}

TEST(Connection, APathIsNeverReadAsAUri) {
  TempDir dir;
  auto connection = Connection::open(dir / "file:x.db?mode=memory", OpenMode::Create);
  ASSERT_TRUE(connection) << connection.error();
  // Taken literally, the question mark and what follows it are part of the name, so a file with
  // the whole name must exist on disk and not a database in memory.
  EXPECT_TRUE(file_exists(dir / "file:x.db?mode=memory"));
}

TEST(Connection, ForeignKeysAreEnforcedAndErrorsKeepSqlitesMessage) {
  TempDir dir;
  auto db = Connection::open(dir / "t.db", OpenMode::Create);
  ASSERT_TRUE(db);
  // SQLite by default leaves foreign keys unenforced on a new connection. The test never switches
  // them on, so opening the connection has to do it. The parent table stays empty, which makes 42
  // a reference to nothing.
  ASSERT_TRUE(db->exec("CREATE TABLE parent(id INTEGER PRIMARY KEY);"
                       "CREATE TABLE child(id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent(id));"));
  auto inserted = db->run("INSERT INTO child(parent_id) VALUES (?)", std::int64_t{42});
  ASSERT_FALSE(inserted);
  EXPECT_EQ(inserted.error(), "FOREIGN KEY constraint failed");

  auto bad = db->prepare("SELEC 1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "near \"SELEC\": syntax error");
}

TEST(Connection, BindsAndReadsEveryKindOfValue) {
  TempDir dir;
  auto db = Connection::open(dir / "t.db", OpenMode::Create);
  ASSERT_TRUE(db);
  // The columns have no declared type, so SQLite stores each value in the kind it was bound as,
  // without converting it.
  ASSERT_TRUE(db->exec("CREATE TABLE t(a, b, c, d, e)"));
  std::optional<std::string> absent;
  // An optional without a value is bound as NULL, and one with a value as its text.
  ASSERT_TRUE(db->run("INSERT INTO t VALUES (?, ?, ?, ?, ?)", std::int64_t{-7}, 2.5, std::string("text"), absent,
                      std::optional<std::string>("x")));
  EXPECT_EQ(db->last_insert_rowid(), 1);
  auto select = db->prepare("SELECT a, b, c, d, e FROM t");
  ASSERT_TRUE(select);
  ASSERT_TRUE(*select->step());
  EXPECT_EQ(select->int64(0), -7);
  EXPECT_DOUBLE_EQ(select->real(1), 2.5);
  EXPECT_EQ(select->text(2), "text");
  EXPECT_EQ(select->optional_text(3), std::nullopt);
  EXPECT_EQ(select->optional_text(4), "x");
  // The step itself succeeds and reports that no row is left; the end of the rows is not an error.
  EXPECT_FALSE(*select->step());
}

TEST(Transaction, RollsBackUnlessCommitted) {
  TempDir dir;
  auto db = Connection::open(dir / "t.db", OpenMode::Create);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE t(x)"));
  {
    // This block ends without a commit, so leaving the scope has to undo the insert. The next
    // block can begin only once this transaction has let go of the connection.
    auto tx = Transaction::begin(*db, TransactionKind::Immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (1)"));
  }
  {
    auto tx = Transaction::begin(*db);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(tx->commit());
  }
  // group_concat folds all rows into one text, so a single comparison shows that 1 is gone and 2
  // was kept.
  auto count = db->prepare("SELECT group_concat(x) FROM t");
  ASSERT_TRUE(count && *count->step());
  EXPECT_EQ(count->text(0), "2");
}

TEST(Transaction, AnExplicitRollbackUndoesAndEndsIt) {
  TempDir dir;
  auto db = Connection::open(dir / "t.db", OpenMode::Create);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE t(x)"));
  {
    auto tx = Transaction::begin(*db, TransactionKind::Immediate);
    ASSERT_TRUE(tx);
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (1)"));
    ASSERT_TRUE(tx->rollback());
    // Once ended, a transaction refuses both calls and does not act on the connection again.
    EXPECT_FALSE(tx->commit());
    EXPECT_FALSE(tx->rollback());
    // Ended: the connection takes a new transaction at once.
    auto next = Transaction::begin(*db);
    ASSERT_TRUE(next) << next.error();
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (2)"));
    ASSERT_TRUE(next->commit());
  }
  auto count = db->prepare("SELECT group_concat(x) FROM t");
  ASSERT_TRUE(count && *count->step());
  // tx was still in scope when next began. Had it still been open, next would have been a
  // savepoint inside it and its commit would not have lasted on its own.
  EXPECT_EQ(count->text(0), "2");
}

// Begun inside another transaction, a transaction is part of it: its commit
// waits for the outer one, and its rollback undoes only its own work.
TEST(Transaction, InsideAnotherItIsASavepointOfIt) {
  TempDir dir;
  auto db = Connection::open(dir / "t.db", OpenMode::Create);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec("CREATE TABLE t(x)"));
  // Reads through the same connection, so it sees rows not yet committed. IFNULL turns the NULL
  // that group_concat gives for an empty table into "", while "?" marks a query that yielded
  // nothing to read.
  auto all = [&] {
    auto select = db->prepare("SELECT IFNULL(group_concat(x), '') FROM t");
    return select && *select->step() ? select->text(0) : std::string("?");
  };
  {
    auto outer = Transaction::begin(*db, TransactionKind::Immediate);
    ASSERT_TRUE(outer);
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (1)"));
    {
      // SQLite refuses a BEGIN inside a transaction, so even a request for Immediate has to become
      // a savepoint here.
      auto kept = Transaction::begin(*db, TransactionKind::Immediate);
      ASSERT_TRUE(kept) << kept.error();
      ASSERT_TRUE(db->run("INSERT INTO t VALUES (2)"));
      ASSERT_TRUE(kept->commit());
    }
    {
      auto undone = Transaction::begin(*db);
      ASSERT_TRUE(undone) << undone.error();
      ASSERT_TRUE(db->run("INSERT INTO t VALUES (3)"));
    }
    // Leaving the scope of undone removed 3 alone; the work of outer and the committed inner
    // insert are still visible.
    EXPECT_EQ(all(), "1,2");
  }
  EXPECT_EQ(all(), "");  // the outer one never committed

  {
    auto outer = Transaction::begin(*db);
    ASSERT_TRUE(outer);
    // The counterpart of the case above: with both levels committed, the inner row lasts.
    auto inner = Transaction::begin(*db);
    ASSERT_TRUE(inner);
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (4)"));
    ASSERT_TRUE(inner->commit());
    ASSERT_TRUE(outer->commit());
  }
  EXPECT_EQ(all(), "4");
}

TEST(Connection, ReadOnlyRefusesWrites) {
  TempDir dir;
  {
    // The table is made through a connection of its own, since the read-only one opened later
    // could not create it. The read-only open itself succeeds; it is the write that fails.
    auto db = Connection::open(dir / "t.db", OpenMode::Create);
    ASSERT_TRUE(db && db->exec("CREATE TABLE t(x)"));
  }
  auto db = Connection::open(dir / "t.db", OpenMode::ReadOnly);
  ASSERT_TRUE(db);
  auto written = db->run("INSERT INTO t VALUES (1)");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "attempt to write a readonly database");
}

// With no room left, a write fails saying the disk is full, in the journal
// modes the program uses, so the user knows what to free instead of
// suspecting a broken disk.
TEST(Connection, AFullDiskSaysSo) {
  for (const char* mode : {"WAL", "DELETE"}) {
    testing::TempDir dir;
    // The callback answers with a number: 0 for the expected message, 2 and 3 for a setup that
    // failed, 4 for another message, 5 for a disk that never filled. The thousand inserts would
    // need 8,192,000 bytes against a disk of 262,144, which 32 such blobs would use up even
    // without overhead.
    const int status = testing::run_on_small_disk(dir.path(), 256 * 1024, [&]() -> int {
      auto connection = Connection::open(dir / "full.db", OpenMode::Create);
      if (!connection) return 2;
      (void)connection->exec(std::string("PRAGMA journal_mode=") + mode);
      if (!connection->exec("CREATE TABLE filler (data BLOB)")) return 3;
      for (int k = 0; k < 1000; ++k) {
        auto inserted = connection->exec("INSERT INTO filler VALUES (randomblob(8192))");
        if (inserted) continue;
        std::fprintf(stderr, "%s: %s\n", mode, inserted.error().c_str());
        // rfind with position 0 tests for a prefix, so the message may carry more detail after the
        // fixed text.
        return inserted.error().rfind(std::string(kDiskFullText), 0) == 0 ? 0 : 4;
      }
      return 5;  // the disk never filled
    });
    // Here -1 is not one of the callback's numbers but means the small disk could not be set up,
    // so it is checked before the comparison with 0.
    if (status == -1) GTEST_SKIP() << "no private mounts for unprivileged processes here";
    EXPECT_EQ(status, 0) << mode;
  }
}

}  // namespace
}  // namespace mt::db
