// The program's writes queue on one fair lock: in the order they asked, each
// connection once for its whole transaction, and never a thread behind
// itself. Writers wait on threads of their own; a test learns that a writer
// is queued from the lock's count, never from a pause.
#include "core/db.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/fair_lock.hpp"
#include "support/temp_dir.hpp"

namespace mt::db {
namespace {

using testing::TempDir;

void until_queued(const FairLock& lock, std::size_t count) {
  while (lock.queued() < count) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

class ProgramWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(program_writer_lock().queued(), 0u);
    auto created = Connection::open(path_, OpenMode::Create);
    ASSERT_TRUE(created) << created.error();
    ASSERT_TRUE(created->exec("PRAGMA journal_mode=WAL; CREATE TABLE w (id INTEGER PRIMARY KEY, who TEXT)"));
  }
  void TearDown() override { EXPECT_EQ(program_writer_lock().queued(), 0u); }

  Connection open() {
    auto opened = Connection::open(path_);
    EXPECT_TRUE(opened) << opened.error();
    return std::move(*opened);
  }

  std::vector<std::string> written() {
    Connection reader = open();
    auto statement = reader.prepare("SELECT who FROM w ORDER BY id");
    std::vector<std::string> rows;
    while (*statement->step()) rows.push_back(statement->text(0));
    return rows;
  }

  // Runs `write` on a connection of its own on a thread of its own, and
  // returns once it waits for the writer lock.
  void start_writer(std::function<Status(Connection&)> write) {
    const std::size_t before = program_writer_lock().queued();
    writers_.emplace_back([this, write = std::move(write)] {
      Connection own = open();
      auto done = write(own);
      EXPECT_TRUE(done) << done.error();
    });
    until_queued(program_writer_lock(), before + 1);
  }

  void join_writers() {
    for (auto& writer : writers_) writer.join();
  }

  TempDir dir_;
  std::string path_ = dir_ / "w.db";
  std::vector<std::thread> writers_;
};

// Every kind of write waits in line: a statement in autocommit, a transaction
// begun to write, a deferred one whose first statement writes, and SQL run
// as text. A writer queued behind the holder goes before those that came
// after it.
TEST_F(ProgramWrites, EveryWriteOfTheProgramWaitsInTheOrderItCame) {
  Connection holder = open();
  auto held = Transaction::begin(holder);
  ASSERT_TRUE(held) << held.error();
  ASSERT_EQ(program_writer_lock().queued(), 1u);

  start_writer([](Connection& c) -> Status {
    auto inserted = c.run("INSERT INTO w (who) VALUES ('autocommit')");
    return inserted ? Status() : fail(inserted.error());
  });
  start_writer([](Connection& c) -> Status {
    auto transaction = Transaction::begin(c);
    if (!transaction) return fail(transaction.error());
    if (auto inserted = c.run("INSERT INTO w (who) VALUES ('immediate')"); !inserted) return fail(inserted.error());
    return transaction->commit();
  });
  start_writer([](Connection& c) -> Status {
    auto transaction = Transaction::begin(c, TransactionKind::Deferred);
    if (!transaction) return fail(transaction.error());
    if (auto inserted = c.run("INSERT INTO w (who) VALUES ('deferred')"); !inserted) return fail(inserted.error());
    return transaction->commit();
  });
  start_writer([](Connection& c) { return c.exec("INSERT INTO w (who) VALUES ('text')"); });

  ASSERT_TRUE(holder.run("INSERT INTO w (who) VALUES ('holder')"));
  ASSERT_TRUE(held->commit());
  join_writers();
  EXPECT_EQ(written(), (std::vector<std::string>{"holder", "autocommit", "immediate", "deferred", "text"}));
}

// The lock is taken once, by the outermost transaction: savepoints inside it,
// of either kind, and their writes go on while another writer waits.
TEST_F(ProgramWrites, ASavepointInsideAHeldTransactionDoesNotWaitAgain) {
  Connection holder = open();
  auto outer = Transaction::begin(holder);
  ASSERT_TRUE(outer) << outer.error();
  start_writer([](Connection& c) { return c.exec("INSERT INTO w (who) VALUES ('waiting')"); });
  for (auto kind : {TransactionKind::Immediate, TransactionKind::Deferred}) {
    auto inner = Transaction::begin(holder, kind);
    ASSERT_TRUE(inner) << inner.error();
    ASSERT_TRUE(holder.run("INSERT INTO w (who) VALUES ('inner')"));
    ASSERT_TRUE(inner->commit());
  }
  EXPECT_EQ(program_writer_lock().queued(), 2u);
  ASSERT_TRUE(outer->commit());
  join_writers();
  EXPECT_EQ(written(), (std::vector<std::string>{"inner", "inner", "waiting"}));
}

// A transaction that has read cannot be helped by waiting (whatever commits
// meanwhile makes its reads out of date): behind another writer its first
// write is refused at once with SQLite's busy text, and made again it writes.
// Reads never wait.
TEST_F(ProgramWrites, ATransactionThatHasReadIsRefusedAtOnceBehindAnotherWriter) {
  std::promise<void> holding, done;
  std::thread other([&] {
    Connection c = open();
    auto held = Transaction::begin(c);
    EXPECT_TRUE(held) << held.error();
    holding.set_value();
    done.get_future().wait();
  });
  holding.get_future().wait();

  Connection reader = open();
  auto transaction = Transaction::begin(reader, TransactionKind::Deferred);
  ASSERT_TRUE(transaction) << transaction.error();
  ASSERT_TRUE(reader.exec("SELECT COUNT(*) FROM w"));
  auto refused = reader.run("INSERT INTO w (who) VALUES ('late')");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "database is locked");
  EXPECT_TRUE(is_busy_failure("Begin reconciliation: " + refused.error()));
  ASSERT_TRUE(transaction->rollback());

  done.set_value();
  other.join();
  auto again = Transaction::begin(reader, TransactionKind::Deferred);
  ASSERT_TRUE(again) << again.error();
  ASSERT_TRUE(reader.exec("SELECT COUNT(*) FROM w"));
  ASSERT_TRUE(reader.run("INSERT INTO w (who) VALUES ('late')"));
  ASSERT_TRUE(again->commit());
  EXPECT_EQ(written(), std::vector<std::string>{"late"});
}

// One command with two connections: the second is not made to wait for the
// lock its own thread holds through the first.
TEST_F(ProgramWrites, ASecondConnectionOfTheHoldingThreadIsNotMadeToWait) {
  Connection first = open();
  auto held = Transaction::begin(first);
  ASSERT_TRUE(held) << held.error();
  auto elsewhere = Connection::open(dir_ / "other.db", OpenMode::Create);
  ASSERT_TRUE(elsewhere) << elsewhere.error();
  ASSERT_TRUE(elsewhere->exec("CREATE TABLE t (a); INSERT INTO t VALUES (1)"));
  ASSERT_TRUE(held->commit());
}

}  // namespace
}  // namespace mt::db
