#include "engine/attendance_engine.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <future>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/finalized_period_guard.hpp"
#include "core/log.hpp"
#include "engine/calculation_runs.hpp"
#include "engine/connection_held.hpp"
#include "engine/day_evaluation.hpp"
#include "engine/decided_sessions.hpp"
#include "engine/fallback_engine.hpp"
#include "engine/range_edges.hpp"
#include "engine/reconciliation_inputs.hpp"
#include "engine/row_batch.hpp"
#include "engine/run_parts.hpp"
#include "engine/scheduled_drafts.hpp"
#include "engine/session_draft.hpp"
#include "engine/stored_sessions.hpp"
#include "engine/work_schedule.hpp"

namespace mt::engine {
namespace {

constexpr const char* kInvalidStart = "invalid start_date";
constexpr const char* kInvalidEnd = "invalid end_date";
constexpr const char* kBegin = "Begin scheduled reconciliation: ";
constexpr const char* kClearStale = "Clear stale scheduled sessions: ";
constexpr const char* kCommit = "Commit scheduled reconciliation: ";
constexpr const char* kBeginRun = "Begin reconciliation: ";
constexpr const char* kCommitRun = "Commit reconciliation: ";
constexpr const char* kUndoDecisions = "Return changed decisions to review: ";
constexpr const char* kRecordRun = "Record attendance calculation: ";
constexpr std::string_view kLogTarget = "app_lib";

// The days of the range holding a settled scheduled session, from the rows
// as read: a draft on any other day cannot find a settled twin, so its
// look-up is skipped. A row whose columns did not read as their types counts
// as well; a superset only costs a look-up that then decides.
std::set<std::pair<std::string_view, std::string_view>> days_with_settled_sessions(
    const std::vector<StoredSession>& stored) {
  std::set<std::pair<std::string_view, std::string_view>> days;
  for (const StoredSession& s : stored) {
    if (is_settled(s) && (s.is_unscheduled == 0 || !s.comparable)) days.emplace(s.user_id, s.work_date);
  }
  return days;
}

// The drafts that stand to be written: a day the administrator settled with
// the same punches keeps its session, and a day's draft without a shift first
// clears that day's rebuildable shift-less row.
Result<std::vector<const SessionDraft*>> drafts_to_write(
    db::Connection& connection, const std::vector<SessionDraft>& drafts,
    const std::set<std::pair<std::string_view, std::string_view>>& settled_days) {
  std::vector<const SessionDraft*> to_write;
  if (drafts.empty()) return to_write;
  to_write.reserve(drafts.size());
  auto kept = connection.prepare(settled_twin_sql(false));
  if (!kept) return fail(kept.error());
  auto unshifted = connection.prepare(
      "DELETE FROM attendance_sessions WHERE user_id = ?1 AND work_date = ?2 AND shift_id IS NULL "
      "AND is_unscheduled = 0 AND " +
      rebuildable_review_sql());
  if (!unshifted) return fail(unshifted.error());
  for (const auto& d : drafts) {
    if (!settled_days.empty() && settled_days.count({d.user_id, d.work_date})) {
      if (auto r = kept->reset(); !r) return fail(r.error());
      if (auto b = kept->bind_all(d.user_id, d.work_date, d.punch_in_id, d.punch_out_id, d.check_in, d.check_out); !b)
        return fail(b.error());
      auto found = kept->step();
      if (!found) return fail(found.error());
      const bool settled = *found;
      if (auto r = kept->reset(); !r) return fail(r.error());
      if (settled) continue;
    }
    if (!d.shift_id) {
      if (auto r = unshifted->reset(); !r) return fail(r.error());
      if (auto b = unshifted->bind_all(d.user_id, d.work_date); !b) return fail(b.error());
      if (auto done = unshifted->run(); !done) return fail(done.error());
    }
    to_write.push_back(&d);
  }
  return to_write;
}

// The stored row a draft with a shift rewrites in place: the one with its
// employee, date and shift. Rows come ordered by those three. Drafts mostly
// come in the same order, so the search starts at `cursor`, where the last
// one ended, and widens forward from there.
const StoredSession* stored_twin(const std::vector<StoredSession>& stored, const SessionDraft& d,
                                 std::size_t& cursor) {
  auto key_less = [](const StoredSession& s, const SessionDraft& draft) {
    if (const int c = s.user_id.compare(draft.user_id); c != 0) return c < 0;
    if (const int c = s.work_date.compare(draft.work_date); c != 0) return c < 0;
    return s.shift_id < draft.shift_id;  // a null shift sorts first, as in SQL
  };
  // Every row before `low` sorts before the draft.
  auto low = stored.begin() + static_cast<std::ptrdiff_t>(std::min(cursor, stored.size()));
  if (low != stored.begin() && !key_less(*(low - 1), d)) low = stored.begin();
  auto high = stored.end();
  for (std::size_t step = 1; static_cast<std::size_t>(stored.end() - low) > step; step *= 2) {
    const auto probe = low + static_cast<std::ptrdiff_t>(step);
    if (!key_less(*probe, d)) {
      high = probe;
      break;
    }
    low = probe + 1;
  }
  auto it = std::lower_bound(low, high, d, key_less);
  cursor = static_cast<std::size_t>(it - stored.begin());
  if (it == stored.end() || it->user_id != d.user_id || it->work_date != d.work_date || it->shift_id != d.shift_id)
    return nullptr;
  return &*it;
}

const char* review_of(const SessionDraft& d) { return d.needs_admin_review ? "PENDING" : "NONE"; }

// The decisions that no longer stand on their punches: their rows are
// rebuilt as any other, and what is built of their punches waits for the
// owner again.
Status undo_decisions(db::Connection& connection, const std::vector<std::int64_t>& ids) {
  const RowBatchSql sql{
      "UPDATE attendance_sessions SET review_status = 'NONE', needs_admin_review = 0, reviewed_by = NULL, "
      "reviewed_at = NULL, admin_notes = NULL WHERE id IN (VALUES",
      "(?)", ")", 1};
  if (auto done = write_row_batches(connection, sql, ids.size(),
                                    [&](std::size_t i, db::Statement& statement, int position) {
                                      return statement.bind(position, ids[i]);
                                    });
      !done)
    return fail(kUndoDecisions + done.error());
  return {};
}

// A draft written over the row the earlier long-day rule stored for the same
// check-in takes that row's decision: approved, it is paid as worked without
// a new review; rejected, it stays rejected and pays nothing, as the review
// left it. The upsert keeps the row's review itself.
void carry_earlier_decision(const StoredSession& stored, SessionDraft& d) {
  if (!stored.comparable || !is_settled(stored) || is_rebuildable(stored) ||
      !stored_by_earlier_long_day_rule(stored) || stored.punch_in_id != d.punch_in_id ||
      stored.check_in != d.check_in || !d.check_out)
    return;
  d.needs_admin_review = false;
  if (stored.review_status == "REJECTED") d.duration_minutes = 0;
}

// True when writing the draft over its stored row would leave every column
// the run owns as it is (the expected minutes are the day evaluation's).
bool rewrite_changes_nothing(const StoredSession& s, const SessionDraft& d) {
  if (!s.comparable || d.returned_to_review) return false;
  const bool rebuildable = is_rebuildable(s);
  const std::string_view review = !d.needs_admin_review && !rebuildable ? s.review_status : review_of(d);
  return s.check_in == d.check_in && s.check_out == d.check_out && s.duration_minutes == d.duration_minutes &&
         s.status == session_status_text(d.status) && s.is_overnight == (d.is_overnight ? 1 : 0) &&
         s.punch_in_id == d.punch_in_id && s.punch_out_id == d.punch_out_id && s.is_unscheduled == 0 &&
         s.needs_admin_review == (d.needs_admin_review ? 1 : 0) && s.review_status == review &&
         (!rebuildable || (!s.reviewed_by && !s.reviewed_at && !s.admin_notes)) && s.late_minutes == 0 &&
         s.early_departure_minutes == 0 && s.overtime_minutes == 0;
}

// The range's sessions as the scheduled pass read them, and the connection's
// count of changed rows just after: while that count stands, the rows are
// what the table holds.
struct SessionsAsRead {
  StoredSessions rows;
  sqlite3_int64 changes_after_read = -1;
};

// The range's stored sessions are read while `drafting` makes the drafts;
// those then land in `drafted`. When the pass is to write no session,
// `writes_nothing` is handed the rows as read, before its transaction ends;
// they stay in place in `as_read` from then on.
Status write_drafts(db::Connection& connection, std::string_view from, std::string_view to,
                    const std::optional<std::string>& user, const std::vector<PunchRow>& punches,
                    const DecidedPunches& decided,
                    std::size_t expected_drafts, std::future<Result<ScheduledDrafts>>& drafting,
                    ScheduledDrafts& drafted, SessionsAsRead& as_read,
                    const std::function<void(const std::vector<StoredSession>&)>& writes_nothing) {
  auto transaction = db::Transaction::begin(connection);
  if (!transaction) return fail(kBegin + transaction.error());
  // Room for a row per draft and a tenth more for floating rows.
  const auto load = [&] {
    return load_stored_sessions(connection, from, to, user, StoredSessionKind::Any,
                                expected_drafts + expected_drafts / 10);
  };
  const sqlite3_int64 changes_before = sqlite3_total_changes64(connection.handle());
  auto loaded = load();
  if (!loaded) return fail(loaded.error());
  auto ready = drafting.get();
  if (!ready) return fail(ready.error());
  drafted = std::move(*ready);
  const std::vector<SessionDraft>& drafts = drafted.drafts;
  const std::vector<std::int64_t>& expected_minutes = drafted.expected_minutes;
  // Only a settled session can need its review reset or keep a draft from
  // being written: with none among the rows neither is asked of the
  // database, and the reset only when a settled row's punches are not found
  // unchanged among the run's.
  bool any_settled = false, any_unconfirmed = false;
  for (const StoredSession& s : loaded->rows) {
    if (!is_settled(s)) continue;
    any_settled = true;
    if (!s.comparable || !punch_unchanged(punches, s.punch_in_id, s.check_in) ||
        !punch_unchanged(punches, s.punch_out_id, s.check_out)) {
      any_unconfirmed = true;
      break;
    }
  }
  if (any_unconfirmed) {
    if (auto reset = reset_changed_reviews(connection, from, to, user); !reset) return reset;
  }
  if (auto undone = undo_decisions(connection, decided.returned); !undone) return undone;
  auto to_write = drafts_to_write(connection, drafts,
                                  any_settled ? days_with_settled_sessions(loaded->rows)
                                              : std::set<std::pair<std::string_view, std::string_view>>{});
  if (!to_write) return fail(to_write.error());
  // A reset or a cleared shift-less row changed what the rows hold.
  if (sqlite3_total_changes64(connection.handle()) != changes_before) {
    loaded = load();
    if (!loaded) return fail(loaded.error());
  }
  as_read.changes_after_read = sqlite3_total_changes64(connection.handle());
  as_read.rows = std::move(*loaded);
  const std::vector<StoredSession>* stored = &as_read.rows.rows;

  // A draft with a shift rewrites its stored row in place, so the row keeps its
  // id (and what refers to it, such as a lateness waiver, keeps its session);
  // an equal row is not written at all.
  std::vector<bool> rewritten(stored->size(), false);
  std::size_t twin_cursor = 0;
  std::vector<const SessionDraft*> changed;
  for (const SessionDraft* d : *to_write) {
    const StoredSession* twin = d->shift_id ? stored_twin(*stored, *d, twin_cursor) : nullptr;
    if (twin) {
      rewritten[static_cast<std::size_t>(twin - stored->data())] = true;
      carry_earlier_decision(*twin, drafted.drafts[static_cast<std::size_t>(d - drafts.data())]);
    }
    if (!twin || !rewrite_changes_nothing(*twin, *d)) changed.push_back(d);
  }
  // Every other rebuildable row of the range outside finalized periods is
  // stale. Floating rows the unscheduled pass rebuilds are left to it, so that
  // one it computes again unchanged stays in place.
  std::vector<std::int64_t> stale;
  for (std::size_t i = 0; i < stored->size(); ++i) {
    const StoredSession& s = (*stored)[i];
    if (rewritten[i] || !is_rebuildable(s) || s.in_finalized_period) continue;
    if (s.is_unscheduled == 1 && is_floating_rebuildable(s)) continue;
    stale.push_back(s.id);
  }
  if (changed.empty() && stale.empty()) writes_nothing(*stored);
  if (auto cleared = delete_sessions(connection, stale); !cleared) return fail(kClearStale + cleared.error());

  const RowBatchSql upsert{
      "INSERT INTO attendance_sessions (user_id, shift_id, work_date, check_in, check_out, duration_minutes, status, "
      "is_overnight, punch_in_id, punch_out_id, is_unscheduled, needs_admin_review, review_status, late_minutes, "
      "early_departure_minutes, overtime_minutes, scheduled_minutes, reviewed_at, calculated_at, updated_at) VALUES",
      "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, 0, 0, 0, ?, ?, datetime('now'), datetime('now'))",
      "ON CONFLICT (user_id, work_date, shift_id) DO UPDATE SET check_in = excluded.check_in, "
      "check_out = excluded.check_out, duration_minutes = excluded.duration_minutes, status = excluded.status, "
      "is_overnight = excluded.is_overnight, punch_in_id = excluded.punch_in_id, punch_out_id = excluded.punch_out_id, "
      "is_unscheduled = 0, needs_admin_review = excluded.needs_admin_review, "
      "review_status = CASE WHEN excluded.review_status = 'NONE' AND NOT " + rebuildable_review_sql() +
          " THEN attendance_sessions.review_status ELSE excluded.review_status END, "
          // A rebuildable row kept for its id reads as a new one would.
          "reviewed_by = CASE WHEN " + rebuildable_review_sql() + " THEN NULL ELSE reviewed_by END, "
          "reviewed_at = CASE WHEN " + rebuildable_review_sql() + " THEN excluded.reviewed_at ELSE reviewed_at END, "
          "admin_notes = CASE WHEN " + rebuildable_review_sql() + " THEN NULL ELSE admin_notes END, "
          "scheduled_minutes = CASE WHEN " + rebuildable_review_sql() +
          " THEN excluded.scheduled_minutes ELSE scheduled_minutes END, "
          "late_minutes = 0, early_departure_minutes = 0, overtime_minutes = 0, "
          "calculated_at = datetime('now'), updated_at = datetime('now')",
      14};
  // A session back in review keeps the time it went back.
  const std::string returned_at = utc_now_text();
  if (auto done = write_row_batches(connection, upsert, changed.size(),
                                    [&](std::size_t i, db::Statement& statement, int position) {
                                      const SessionDraft& d = *changed[i];
                                      return bind_from(statement, position, d.user_id, d.shift_id, d.work_date,
                                                       d.check_in, d.check_out, d.duration_minutes,
                                                       session_status_text(d.status), d.is_overnight, d.punch_in_id,
                                                       d.punch_out_id, d.needs_admin_review, review_of(d),
                                                       expected_minutes[static_cast<std::size_t>(&d - drafts.data())],
                                                       d.returned_to_review ? std::optional<std::string_view>(returned_at)
                                                                            : std::nullopt);
                                    });
      !done)
    return done;
  if (auto committed = transaction->commit(); !committed) return fail(kCommit + committed.error());
  return {};
}

// The rows as read while nothing has changed a row since, and every row read
// as the type of its column (so they sort as SQLite sorts them).
const std::vector<StoredSession>* sessions_still_as_read(db::Connection& connection, const SessionsAsRead& as_read) {
  if (as_read.changes_after_read < 0 || sqlite3_total_changes64(connection.handle()) != as_read.changes_after_read)
    return nullptr;
  for (const StoredSession& s : as_read.rows.rows) {
    if (!s.comparable) return nullptr;
  }
  return &as_read.rows.rows;
}

}  // namespace

DateTime local_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  DateTime t;
  t.date = Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = std::min(local.tm_sec, 59);
  return t;
}

namespace {

// What the parts of one run learn and hand on: the days beside the run that
// its pairing moved a punch to or from (range_edges.hpp), and the punches
// whose decision a part found no longer standing. A part commits what it
// sent back to review, so the parts after it no longer read those decisions;
// they take the punches as the part did.
struct LearnedInRun {
  DaysBeside days_beside;
  ClaimedPunches sent_back;

  void merge(LearnedInRun& part) {
    for (auto& [date, employees] : part.days_beside) days_beside[date].merge(employees);
    sent_back.merge(part.sent_back);
  }
};

// Rebuilds the part's dates with what the parts before it learned in
// `before`; `learned` gets what this part learns.
Status rebuild_attendance_range(db::Connection& connection, const RunPart& part,
                                const std::optional<std::string>& user, std::int64_t now,
                                const LearnedInRun& before, LearnedInRun& learned) {
  const std::string_view from = part.from;
  const std::string_view to = part.to;
  auto rules = load_active_shift_defs(connection);
  if (!rules) return fail(rules.error());
  // Dates that do not read fail the run as the loaders below fail them.
  const std::optional<Date> part_first = parse_iso_date(from), part_last = parse_iso_date(to);
  PartReach reach;
  if (part_first && part_last) {
    reach = reach_of(part, *part_first, *part_last, *rules);
  } else {
    reach.matched_from = reach.punches_from = part.from;
    reach.matched_to = reach.punches_to = part.to;
  }
  auto punches = load_punches_in_range(connection, reach.punches_from, reach.punches_to);
  if (!punches) return fail(punches.error());
  auto expected = load_expected_shifts(connection, reach.matched_from, reach.matched_to, *rules);
  if (!expected) return fail(expected.error());
  auto excused = load_excused_days(connection, from, to);
  if (!excused) return fail(excused.error());
  if (!part_first) return fail(kInvalidStart);
  if (!part_last) return fail(kInvalidEnd);
  // The map holds the part's own dates' until the drafts are made.
  ExpectedBeside expected_beside(*expected, from, to);
  const ExpectedShiftMap& part_expected = *expected;
  const std::size_t own_expected = part_expected.size();

  // The work that needs no database runs beside the reads that need nothing
  // of it: the near-duplicate pass beside the evaluation's reads, the drafts
  // beside the read of the stored sessions. Each task is waited for before
  // its results are used, and before anything it reads goes away (a task
  // declared after its inputs is waited for as it is destroyed). Where no
  // thread can be had, a task runs when it is waited for.
  constexpr auto kBeside = std::launch::async | std::launch::deferred;
  // Decisions are read over the shifts' dates and the days around them,
  // which hold every session a punch read can belong to (a night decided on
  // the day before the part holds a punch of its first date). They are read
  // first: of two near-duplicate presses, the one a decision names stays.
  const auto around = [](std::string_view date, int days) {
    const auto read = parse_iso_date(date);
    return read ? format_iso_date(read->plus_days(days)) : std::string(date);
  };
  auto decided = load_decided_sessions(connection, around(reach.matched_from, -2), around(reach.matched_to, 2), user);
  if (!decided) return fail(decided.error());
  const ClaimedPunches decided_names = decided_references(*decided);
  auto sorting = std::async(
      kBeside, [&] { return drop_near_duplicate_punches(punches->rows, reach.read_from, decided_names); });
  // The evaluation's reads that no session write changes come first, so the
  // write lock a changing run takes is not held over them; they also give each
  // session the expected minutes the evaluation would write into it.
  auto reads = read_day_evaluation_inputs(connection, from, to, user, part_expected);
  const std::optional<std::int64_t> open_to_earlier = sorting.get();
  if (!reads) return fail(reads.error());
  DayEvaluationReads& evaluation_reads = *reads;
  if (auto further = read_further_back(connection, reach, open_to_earlier, decided_names, *punches); !further)
    return further;

  // The sessions beside the run's ends: a finalized day's keep their punches,
  // which the run then pairs into nothing else.
  auto beside = load_rows_beside(connection, part, reach, user);
  if (!beside) return fail(beside.error());
  const ClaimedPunches kept_beside = punches_kept_beside(*beside, punches->rows);
  std::vector<PunchRow> pairable_rows;
  if (!kept_beside.empty()) {
    std::copy_if(punches->rows.begin(), punches->rows.end(), std::back_inserter(pairable_rows),
                 [&](const PunchRow& p) { return !kept_beside.count(p.id); });
  }
  const std::vector<PunchRow>& pairable = kept_beside.empty() ? punches->rows : pairable_rows;

  const DecidedPunches decided_held = decided_punches(*decided, pairable, from, to, before.sent_back);
  learned.sent_back = decided_held.to_review;
  expected_beside.put_back();
  auto drafting = std::async(kBeside, [&] {
    return draft_scheduled_sessions(pairable, *expected, *excused, reach.dates, user, now, decided_held,
                                    evaluation_reads);
  });
  ScheduledDrafts drafted;
  SessionsAsRead sessions;
  // When the scheduled pass writes no session, the day evaluation is worked out
  // from the sessions as read beside the unscheduled pass; it is used only if
  // that pass too leaves every row as read, and worked out again otherwise.
  std::future<DayEvaluationPlan> planning;
  // The drafts are made by then.
  const auto plan_beside = [&](const std::vector<StoredSession>& rows) {
    expected_beside.set_aside();
    planning = std::async(kBeside, [&evaluation_reads, &rows] { return plan_day_evaluation(evaluation_reads, rows); });
  };
  if (auto written = write_drafts(connection, from, to, user, punches->rows, decided_held, own_expected, drafting,
                                  drafted,
                                  sessions, plan_beside);
      !written)
    return written;
  expected_beside.set_aside();
  // The punches read above serve the unscheduled pass as well: one run reads
  // and filters them once.
  const bool at_run_end = part.run_starts || part.run_ends;
  std::vector<std::pair<std::int64_t, std::string>> paired;
  if (auto unscheduled = run_unscheduled_pass(connection, from, to, user, drafted.claimed, decided_held,
                                              drafted.spans, pairable, sessions_still_as_read(connection, sessions),
                                              at_run_end ? &paired : nullptr);
      !unscheduled)
    return unscheduled;
  if (at_run_end)
    learned.days_beside = days_to_recalculate(
        part, *beside,
        PairedPunches{pairable, drafted.claimed, decided_held.held, decided_held.returned_beside, drafted.beside,
                      paired, sessions.rows.rows, decided_held.to_review, reach.counted_from});
  const std::vector<StoredSession>* still_as_read = sessions_still_as_read(connection, sessions);
  if (still_as_read && planning.valid()) return write_day_evaluation(connection, planning.get());
  return evaluate_attendance_days(connection, evaluation_reads, still_as_read);
}

// `learned` gets the part's only once its transaction has committed.
Status rebuild_in_transaction(db::Connection& connection, const RunPart& part, const std::optional<std::string>& user,
                              std::int64_t now, db::TransactionKind kind, LearnedInRun& learned) {
  const ConnectionHeld held(connection);
  auto transaction = db::Transaction::begin(connection, kind);
  if (!transaction) return fail(kBeginRun + transaction.error());
  LearnedInRun found;
  if (auto rebuilt = rebuild_attendance_range(connection, part, user, now, learned, found); !rebuilt) return rebuilt;
  if (auto committed = transaction->commit(); !committed) return fail(kCommitRun + committed.error());
  learned.merge(found);
  return {};
}

// Makes the connection refuse every write while it lives: SQLite fails the
// first statement that would write, so a run under it ends there having
// changed nothing and taken no write lock.
class WritesRefused {
 public:
  static Result<WritesRefused> begin(db::Connection& connection) {
    if (auto on = connection.exec("PRAGMA query_only = ON"); !on) return fail(on.error());
    return WritesRefused(connection);
  }
  WritesRefused(WritesRefused&& other) noexcept : connection_(std::exchange(other.connection_, nullptr)) {}
  WritesRefused(const WritesRefused&) = delete;
  WritesRefused& operator=(const WritesRefused&) = delete;
  WritesRefused& operator=(WritesRefused&&) = delete;
  // Setting a flag of the connection does not fail once the pragma has run.
  ~WritesRefused() {
    if (connection_ != nullptr) (void)connection_->exec("PRAGMA query_only = OFF");
  }

 private:
  explicit WritesRefused(db::Connection& connection) : connection_(&connection) {}
  db::Connection* connection_;
};

// True when a run over the whole range in one read transaction finds every
// result as it should be, and so has nothing to write; `learned` then gets
// the days beside it to recalculate. False when it would write or
// failed: the months then make the run, and tell its failure.
bool whole_range_already_right(db::Connection& connection, std::string_view from, std::string_view to,
                               const std::optional<std::string>& user, std::int64_t now, LearnedInRun& learned) {
  const ConnectionHeld held(connection);
  auto transaction = db::Transaction::begin(connection, db::TransactionKind::Deferred);
  if (!transaction) return false;
  auto refused = WritesRefused::begin(connection);
  if (!refused) return false;
  return rebuild_attendance_range(connection, RunPart{std::string(from), std::string(to), std::nullopt}, user, now,
                                  LearnedInRun{}, learned)
      .ok();
}

// A part in a transaction of its own, or in a savepoint of the caller's
// transaction. If another connection wrote since the part's reads began,
// SQLite refuses its first write; the part is then made again from the start
// with the write lock taken ahead.
Status rebuild_part(db::Connection& connection, const RunPart& part, const std::optional<std::string>& user,
                    std::int64_t now, bool in_callers_transaction, LearnedInRun& learned) {
  if (in_callers_transaction)
    return rebuild_in_transaction(connection, part, user, now, db::TransactionKind::Immediate, learned);
  auto deferred = rebuild_in_transaction(connection, part, user, now, db::TransactionKind::Deferred, learned);
  if (deferred || !db::is_busy_failure(deferred.error())) return deferred;
  return rebuild_in_transaction(connection, part, user, now, db::TransactionKind::Immediate, learned);
}

// Recalculates the days beside the run whose punches it moved, nearest first,
// each as a run of its own: for the one employee whose punch moved, or for
// the run's employees when several did. A day's own run looks further out on
// its side, and what it moves there is recalculated after it in turn. It also
// looks back towards the run, as far as the days between them: a decision it
// sends back to review may leave one of its punches to a date there (a night's
// check-out alone on the next morning), which no other run rebuilds.
Status recalculate_days_beside(db::Connection& connection, std::string_view from, std::string_view to,
                               const std::optional<std::string>& user, std::int64_t now, bool in_callers_transaction,
                               LearnedInRun learned) {
  DaysBeside& days = learned.days_beside;
  std::set<std::string> done;
  while (!days.empty()) {
    // Those before the run go latest first, then those after it earliest
    // first; none lies within it.
    auto day = days.lower_bound(std::string(from));
    if (day != days.begin()) day = std::prev(day);
    const std::string date = day->first;
    const std::set<std::string> employees = std::move(day->second);
    days.erase(day);
    if (!done.insert(date).second) continue;
    const bool before = date < from;
    RunPart part{date, date, std::nullopt, true, true};
    const std::optional<std::string> whom = employees.size() == 1 ? std::optional(*employees.begin()) : user;
    LearnedInRun further{{}, learned.sent_back};
    if (auto rebuilt = rebuild_part(connection, part, whom, now, in_callers_transaction, further); !rebuilt)
      return rebuilt;
    for (auto& [next, moved] : further.days_beside) {
      const bool towards_run = before ? next > date : next < date;
      const bool between = before ? next < from : to < next;
      if (done.count(next) || (towards_run && !between)) continue;
      days[next].merge(moved);
    }
    learned.sent_back.merge(further.sent_back);
  }
  return {};
}

}  // namespace

// A run is made a month at a time, each month in a transaction of its own, so
// that no transaction holds the write lock for more than a month's writes and
// the reads each month's writes build on are made in its own transaction. A
// month reads the punches and shifts around it that a run over every day would
// match to its days, within the range and beyond its ends, and so rebuilds
// them as that run would. A run that fails leaves the months before the
// failing one rebuilt and that one and the later ones as they were: never half
// a month. Each month's writes land together, and pay for one synced commit
// instead of one per unscheduled session. The write lock is taken only by a
// month's first write: a month that finds everything as it should be never
// takes it, and one that writes holds it from its first change. If another
// connection wrote meanwhile, SQLite refuses that first write at once (the
// month's reads are out of date); the month is then made again from the start
// with the write lock taken ahead, waiting for it as any writer does. A month
// hands on the punches whose decision it sent back to review: the decision is
// gone from the table once that month commits, and what a later month builds
// of those punches still waits for the owner, as in a run within one month.
// Last, the days beside the range that its ends took a punch from or left one
// to are recalculated.
static Status reconcile_in_parts(db::Connection& connection, std::string_view from, std::string_view to,
                                 const std::optional<std::string>& user, const LocalClock& clock) {
  const std::int64_t now = clock().seconds_since_epoch();
  LearnedInRun learned;
  // Inside a caller's transaction the run is one savepoint of it: the caller's
  // locks and reads are its own, and held to its end whatever the run does.
  const bool in_callers_transaction = sqlite3_get_autocommit(connection.handle()) == 0;
  const std::vector<RunPart> parts =
      in_callers_transaction ? std::vector<RunPart>{RunPart{std::string(from), std::string(to), std::nullopt}} : parts_of(from, to);
  // Results mostly are already right: a run over several months first looks
  // at all of them at once, taking no write lock, and is done when nothing is
  // to change. Its reads are then one picture of the whole range.
  if (parts.size() <= 1 || !whole_range_already_right(connection, from, to, user, now, learned)) {
    learned = LearnedInRun{};
    for (const RunPart& part : parts) {
      if (auto rebuilt = rebuild_part(connection, part, user, now, in_callers_transaction, learned); !rebuilt)
        return rebuilt;
    }
  }
  return recalculate_days_beside(connection, from, to, user, now, in_callers_transaction, std::move(learned));
}

// The run is recorded once done, so that the days it covered count as
// calculated from its start also where it found nothing to write
// (engine/calculation_runs.hpp). The days are rebuilt whatever becomes of the
// record: without it they only count as not yet calculated, which the next
// run over them mends, so a record that cannot be written is logged and the
// run still succeeds.
Status reconcile_attendance_range(db::Connection& connection, std::string_view from, std::string_view to,
                                  const std::optional<std::string>& user, const LocalClock& clock) {
  auto begun = begin_calculation(connection);
  if (!begun) return fail(begun.error());
  if (auto rebuilt = reconcile_in_parts(connection, from, to, user, clock); !rebuilt) return rebuilt;
  if (auto recorded = record_calculation(connection, *begun, from, to, user); !recorded)
    log::warn(kLogTarget, std::string(kRecordRun) + recorded.error());
  return {};
}

}  // namespace mt::engine
