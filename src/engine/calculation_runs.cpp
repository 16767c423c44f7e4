#include "engine/calculation_runs.hpp"

#include <algorithm>

#include "core/row_reader.hpp"

namespace mt::engine {

Result<CalculationStart> begin_calculation(db::Connection& connection) {
  auto statement = connection.prepare(
      "SELECT COALESCE(MAX(id), 0), strftime('%Y-%m-%d %H:%M:%f', 'now') FROM attendance");
  if (!statement) return fail(statement.error());
  auto row = statement->step();
  if (!row) return fail(row.error());
  if (!*row) return fail("no row");
  return CalculationStart{statement->int64(0), statement->text(1)};
}

Status record_calculation(db::Connection& connection, const CalculationStart& start, std::string_view from,
                          std::string_view to, const std::optional<std::string>& user) {
  // Without a session or a live punch in the range there is no day the
  // record would settle (a day whose punches the run read but made no
  // session of is settled by the record alone); and a record of a run over
  // these dates and employees that had read the same punches, with no
  // shift's timing changed since and no punch of these employees corrected
  // since, stands for this run as well. Either way a run that changes nothing
  // then writes nothing. A correction moves or removes punches without
  // storing a new one, so the run after it may change the days' rows while
  // reading the same punches: it records itself, and a draft saved before it
  // is then older than the attendance. The log keeps whole seconds, so a
  // correction in the record's own second counts as after it.
  auto standing = connection.prepare(
      "SELECT (NOT EXISTS (SELECT 1 FROM attendance_sessions s WHERE s.work_date >= ?1 AND s.work_date <= ?2 "
      "AND (?3 IS NULL OR s.user_id = ?3)) "
      "AND NOT EXISTS (SELECT 1 FROM attendance a WHERE a.deleted_at IS NULL AND a.timestamp >= ?1 "
      "AND a.timestamp < date(?2, '+1 day') AND (?3 IS NULL OR a.user_id = ?3))) "
      "OR EXISTS (SELECT 1 FROM attendance_calculation_runs r WHERE r.from_date <= ?1 AND r.to_date >= ?2 "
      "AND (r.user_id IS NULL OR r.user_id = ?3) AND r.punches_through >= ?4 "
      "AND NOT EXISTS (SELECT 1 FROM shift_defs d WHERE d.timing_changed_at >= r.started_at) "
      "AND NOT EXISTS (SELECT 1 FROM attendance_edit_log l WHERE l.edited_at >= substr(r.started_at, 1, 19) "
      "AND (?3 IS NULL OR l.user_id = ?3)))");
  if (!standing) return fail(standing.error());
  if (auto bound = standing->bind_all(from, to, user, start.punches_through); !bound) return fail(bound.error());
  auto found = standing->step();
  if (!found) return fail(found.error());
  const bool stands = *found && standing->int64(0) != 0;
  // Ended before the transaction begins: a connection still reading could not
  // wait for the write lock, and another writer's commit since the read would
  // have the write refused at once.
  if (auto ended = standing->reset(); !ended) return fail(ended.error());
  if (stands) return {};
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return fail(transaction.error());
  // The older records this one stands for: of its employees, within its dates.
  if (auto cleared = connection.run(
          "DELETE FROM attendance_calculation_runs WHERE from_date >= ?1 AND to_date <= ?2 "
          "AND (?3 IS NULL OR user_id = ?3)",
          from, to, user);
      !cleared)
    return fail(cleared.error());
  if (auto added = connection.run(
          "INSERT INTO attendance_calculation_runs (user_id, from_date, to_date, punches_through, started_at) "
          "VALUES (?1, ?2, ?3, ?4, ?5)",
          user, from, to, start.punches_through, start.started_at);
      !added)
    return fail(added.error());
  return transaction->commit();
}

Result<std::vector<CalculationRun>> calculation_runs_over(db::Connection& connection, std::string_view from,
                                                          std::string_view to) {
  auto statement = connection.prepare(
      "SELECT user_id, from_date, to_date, punches_through, started_at FROM attendance_calculation_runs "
      "WHERE from_date <= ?2 AND to_date >= ?1 ORDER BY started_at DESC, id DESC");
  if (!statement) return fail(statement.error());
  if (auto bound = statement->bind_all(from, to); !bound) return fail(bound.error());
  std::vector<CalculationRun> runs;
  for (;;) {
    auto more = statement->step();
    if (!more) return fail(more.error());
    if (!*more) return runs;
    CalculationRun run;
    db::RowReader columns(*statement);
    columns.nullable("user_id", run.user_id);
    columns.text("from_date", run.from_date);
    columns.text("to_date", run.to_date);
    columns.integer("punches_through", run.punches_through);
    columns.text("started_at", run.started_at);
    auto read = columns.result(std::move(run));
    if (!read) return fail(read.error());
    runs.push_back(std::move(*read));
  }
}

const CalculationRun* latest_run_covering(const std::vector<CalculationRun>& runs, std::string_view user,
                                          std::string_view date) {
  const auto found = std::find_if(runs.begin(), runs.end(),
                                  [&](const CalculationRun& run) { return run.covers(user, date); });
  return found == runs.end() ? nullptr : &*found;
}

}  // namespace mt::engine
