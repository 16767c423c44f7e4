/*
 * Turns the two punches a correction leaves on a session into the owner's decision on its
 * `attendance_sessions` row, puts that row back on undo, and converts the decision to and from
 * JSON. store_correction_decision settles which punch stands on each side, reads them as they are
 * now, finds the row, computes the minutes and writes, leaving the new and the earlier state in
 * the result. The audit entry keeps that pair as JSON, and restore_correction_decision uses it to
 * delete or rewrite the row. The storing steps run inside the transaction of
 * apply_attendance_correction, after the moves and additions, so a failure returned here undoes
 * those too.
 */
#include "records/correction_decision.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "dispatch/record_reader.hpp"
#include "engine/fallback_engine.hpp"
#include "engine/reconciliation_inputs.hpp"
#include "records/correction_steps.hpp"

namespace mt::corrections {
namespace {

constexpr std::string_view kReadDecisionPunch = "Read corrected session punch: ";
constexpr std::string_view kFindSession = "Find corrected attendance session: ";
constexpr std::string_view kCheckHeld = "Check punch held by another session: ";
constexpr std::string_view kReadBreak = "Read corrected session break: ";
constexpr std::string_view kStoreDecision = "Store corrected attendance session: ";
constexpr std::string_view kRestoreDecision = "Restore corrected attendance session: ";
constexpr std::string_view kReviewer = "admin";
// The WHERE text in restore_correction_decision spells this value out again, so the two must
// change together or the undo matches no row.
constexpr std::string_view kModified = "MODIFIED";

// read_columns takes these by position, so the order here and the offsets there must stay in step.
constexpr const char* kDecisionColumns =
    "punch_in_id, punch_out_id, check_in, check_out, duration_minutes, status, is_overnight, needs_admin_review, "
    "review_status, reviewed_by, reviewed_at, admin_notes";

// The stored text goes into the session row unchanged, while `seconds` serves the order check and
// the duration.
struct Punch {
  std::int64_t id = 0;
  std::string timestamp;
  std::int64_t seconds = 0;
};

// The session's row before the decision, with what its minutes depend on.
struct FoundRow {
  std::int64_t id = 0;
  std::string work_date;
  std::optional<std::int64_t> shift_id;
  // Together with `shift_id` this decides the status: a row counts as scheduled when this is false
  // and a shift is set.
  bool unscheduled = true;
  SessionDecisionRow columns;
};

// `first` is the index of punch_in_id in the select; find_row passes 4 because four columns of its
// own come before. NULLs stay empty optionals, so comparing two rows tells a missing value from a
// zero.
SessionDecisionRow read_columns(const db::Statement& row, int first) {
  SessionDecisionRow r;
  r.punch_in_id = row.optional_int64(first);
  r.punch_out_id = row.optional_int64(first + 1);
  r.check_in = row.optional_text(first + 2);
  r.check_out = row.optional_text(first + 3);
  r.duration_minutes = row.optional_int64(first + 4);
  r.status = row.text(first + 5);
  r.is_overnight = row.int64(first + 6);
  r.needs_admin_review = row.int64(first + 7);
  r.review_status = row.text(first + 8);
  r.reviewed_by = row.optional_text(first + 9);
  r.reviewed_at = row.optional_text(first + 10);
  r.admin_notes = row.optional_text(first + 11);
  return r;
}

// Reads a live punch of this employee. It runs after the moves are complete, so a moved punch
// gives its new time and not its staging value. A punch that is gone, belongs to someone else or
// was just hidden as a duplicate gives stale_record, which ends the whole correction.
Result<Punch> read_punch(db::Connection& connection, const std::string& user_id, std::int64_t id) {
  auto read = prepare_bound(connection, kReadDecisionPunch,
                            "SELECT timestamp FROM attendance WHERE id = ?1 AND user_id = ?2 AND deleted_at IS NULL",
                            id, user_id);
  if (!read) return fail(read.error());
  auto found = next_row(*read, kReadDecisionPunch);
  if (!found) return fail(found.error());
  if (!*found) return fail(stale_record(id));
  Punch punch{id, read->text(0), 0};
  const auto moment = parse_timestamp_text(punch.timestamp);
  if (!moment) return fail(std::string(kInvalidAttendanceTimestamp));
  punch.seconds = moment->seconds_since_epoch();
  return punch;
}

// The punch of one side: the session's own (moved or not), else the one
// the addition of that kind stands for.
std::optional<std::int64_t> side_punch(const std::optional<std::int64_t>& own,
                                       const std::vector<AdditionPunch>& additions, std::int64_t kind) {
  // The session's own punch wins even when an addition of the same kind was sent.
  if (own) return own;
  for (const auto& added : additions) {
    // Compares the kind the addition asked for, not the kind of the punch it stands for, since
    // place_additions may settle on a stored punch of another kind. The first match in input order
    // is taken.
    if (added.addition->punch == kind) return added.id;
  }
  return std::nullopt;
}

// The row of the work date that holds one of the session's punches; else a
// row of that date holding none (a planned day with no punch yet); else none.
Result<std::optional<FoundRow>> find_row(db::Connection& connection, const ApplyCorrectionInput& input) {
  // Needs `input.session` to be set, which store_correction_decision checks first. With a missing
  // session id or an empty punch column the IN tests give NULL rather than false. SQLite sorts
  // NULL last under DESC, so a row that holds one of the punches still comes before an empty
  // planned row; among equals the lowest id wins.
  auto select = prepare_bound(
      connection, kFindSession,
      std::string("SELECT id, work_date, shift_id, is_unscheduled, ") + kDecisionColumns +
          " FROM attendance_sessions WHERE user_id = ?1 AND work_date = ?2 AND ("
          "punch_in_id IN (?3, ?4) OR punch_out_id IN (?3, ?4) OR (punch_in_id IS NULL AND punch_out_id IS NULL)) "
          "ORDER BY (punch_in_id IN (?3, ?4) OR punch_out_id IN (?3, ?4)) DESC, id LIMIT 1",
      input.user_id, input.work_date, input.session->check_in_id, input.session->check_out_id);
  if (!select) return fail(select.error());
  auto found = next_row(*select, kFindSession);
  if (!found) return fail(found.error());
  // Finding no row is a success with an empty optional, and it leads write_row to insert one.
  if (!*found) return std::optional<FoundRow>();
  FoundRow row;
  row.id = select->int64(0);
  row.work_date = select->text(1);
  row.shift_id = select->optional_int64(2);
  row.unscheduled = select->int64(3) != 0;
  row.columns = read_columns(*select, 4);
  return std::optional<FoundRow>(std::move(row));
}

// A punch the correction takes from elsewhere may not leave a session that
// counts it, one the owner decided, or one sent back to review (which holds
// its punches until the owner decides): that session would lose its hours
// behind the owner's back. The punch's own session must be corrected first.
Status refuse_held_elsewhere(db::Connection& connection, const ApplyCorrectionInput& input, const Punch& punch,
                             const std::optional<FoundRow>& row) {
  // `IS NOT` matters when there is no row: the id is then NULL, and `id IS NOT NULL` holds for
  // every session, whereas `id != NULL` would match none and let the check pass unnoticed. With
  // several holders, the error names the earliest work date.
  auto held = prepare_bound(connection, kCheckHeld,
                            "SELECT work_date FROM attendance_sessions WHERE user_id = ?1 AND id IS NOT ?2 "
                            "AND (punch_in_id = ?3 OR punch_out_id = ?3) AND (duration_minutes IS NOT NULL OR " +
                                engine::owner_decision_sql("") + " OR " + engine::returned_to_review_sql("") +
                                ") ORDER BY work_date LIMIT 1",
                            input.user_id, row ? std::optional<std::int64_t>(row->id) : std::nullopt, punch.id);
  if (!held) return fail(held.error());
  auto found = next_row(*held, kCheckHeld);
  if (!found) return fail(found.error());
  if (!*found) return {};
  return fail("Attendance record " + std::to_string(punch.id) + " at " + punch.timestamp +
              " belongs to the session of " + held->text(0));
}

// The break the engine deducts from the session: its shift's, or for a day
// without one the unplanned days' deduction.
Result<std::int64_t> break_minutes(db::Connection& connection, const std::optional<FoundRow>& row) {
  // A session without a row is treated like one without a shift, in line with write_row, which
  // inserts it with no shift and marked unscheduled.
  if (!row || !row->shift_id) {
    return std::max<std::int64_t>(engine::load_unscheduled_settings(connection).lunch_deduction_minutes, 0);
  }
  auto read = prepare_bound(connection, kReadBreak, "SELECT break_deduction_mins FROM shift_defs WHERE id = ?1",
                            *row->shift_id);
  if (!read) return fail(read.error());
  auto found = next_row(*read, kReadBreak);
  if (!found) return fail(found.error());
  // A shift id with no definition behind it deducts nothing instead of failing the correction.
  if (!*found) return std::int64_t{0};
  // An unset break counts as 0, and a negative one is raised to 0 because subtracting it would add
  // minutes to the session.
  return std::max<std::int64_t>(read->optional_int64(0).value_or(0), 0);
}

// The row as the decision leaves it; only the review's time is new when
// nothing else is.
SessionDecisionRow decided_row(const std::optional<FoundRow>& row, const Punch& in, const Punch& out,
                               std::int64_t break_deduction) {
  SessionDecisionRow r;
  r.punch_in_id = in.id;
  r.punch_out_id = out.id;
  r.check_in = in.timestamp;
  r.check_out = out.timestamp;
  // Whole minutes, with the seconds left over dropped. From 08:00:00 to 17:00:30 is 32430 seconds,
  // so 540 minutes, and a 60 minute break leaves 480. A stay of 20 minutes with the same break
  // would give -40 and is stored as 0.
  r.duration_minutes = std::max<std::int64_t>((out.seconds - in.seconds) / 60 - break_deduction, 0);
  const bool scheduled = row && !row->unscheduled && row->shift_id;
  r.status = scheduled ? "ON_TIME" : "AUTO_COMPLETED";
  // The first ten characters are the date whether a space or a "T" follows, so both spellings
  // compare alike. From 22:00 to 06:00 the next day is overnight. A row already marked overnight
  // keeps the mark even when both punches now share a date.
  const bool dates_differ = in.timestamp.substr(0, 10) != out.timestamp.substr(0, 10);
  r.is_overnight = (dates_differ || (row && row->columns.is_overnight != 0)) ? 1 : 0;
  r.needs_admin_review = 0;
  r.review_status = std::string(kModified);
  r.reviewed_by = std::string(kReviewer);
  // The old time and notes are carried over so that they cannot make the row differ in the
  // comparison store_correction_decision does next. The caller sets the new time after that
  // comparison.
  r.reviewed_at = row ? row->columns.reviewed_at : std::nullopt;
  r.admin_notes = row ? row->columns.admin_notes : std::nullopt;
  return r;
}

// Updates the found row or inserts a new one, and hands back its id through `session_id`. The
// update leaves out admin_notes, which decided_row only copied, as well as the row's shift and its
// unscheduled flag.
Status write_row(db::Connection& connection, const ApplyCorrectionInput& input, const std::optional<FoundRow>& row,
                 const SessionDecisionRow& r, std::int64_t& session_id) {
  if (row) {
    auto updated = run_step(connection, kStoreDecision,
                            "UPDATE attendance_sessions SET punch_in_id = ?1, punch_out_id = ?2, check_in = ?3, "
                            "check_out = ?4, duration_minutes = ?5, status = ?6, is_overnight = ?7, "
                            "needs_admin_review = ?8, review_status = ?9, reviewed_by = ?10, reviewed_at = ?11, "
                            "updated_at = datetime('now') WHERE id = ?12",
                            r.punch_in_id, r.punch_out_id, r.check_in, r.check_out, r.duration_minutes, r.status,
                            r.is_overnight, r.needs_admin_review, r.review_status, r.reviewed_by, r.reviewed_at,
                            row->id);
    if (!updated) return fail(updated.error());
    session_id = row->id;
    return {};
  }
  // A new row has no shift and is unscheduled, which agrees with the status and break that
  // decided_row and break_minutes chose for a missing row.
  auto inserted = run_step(connection, kStoreDecision,
                           "INSERT INTO attendance_sessions (user_id, shift_id, work_date, check_in, check_out, "
                           "duration_minutes, status, is_overnight, punch_in_id, punch_out_id, is_unscheduled, "
                           "needs_admin_review, review_status, reviewed_by, reviewed_at) "
                           "VALUES (?1, NULL, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, ?10, ?11, ?12, ?13)",
                           input.user_id, input.work_date, r.check_in, r.check_out, r.duration_minutes, r.status,
                           r.is_overnight, r.punch_in_id, r.punch_out_id, r.needs_admin_review, r.review_status,
                           r.reviewed_by, r.reviewed_at);
  if (!inserted) return fail(inserted.error());
  // Must be read before the next insert on this connection; the audit entry that follows would
  // replace the value.
  session_id = connection.last_insert_rowid();
  return {};
}

// An empty side equals no id, so a session lacking a punch on that side never claims one by
// accident.
bool is_session_punch(const CorrectedSession& session, std::int64_t id) {
  return session.check_in_id == id || session.check_out_id == id;
}

// Tells a punch this correction created from a stored one that an addition merely matched. The
// matched one may already belong to another session, so it still has to pass
// refuse_held_elsewhere.
bool was_inserted(const std::vector<AdditionPunch>& additions, std::int64_t id) {
  for (const auto& added : additions) {
    if (added.id == id && added.inserted) return true;
  }
  return false;
}

// Empty values are written as null, so the key is present in either case.
json optional_value(const std::optional<std::int64_t>& value) { return value ? json(*value) : json(nullptr); }
json optional_value(const std::optional<std::string>& value) { return value ? json(*value) : json(nullptr); }

// The keys are a stored format: read_row must use the same ones, or an undo from the edit history
// cannot rebuild the row.
json row_json(const SessionDecisionRow& r) {
  json out = json::object();
  out["punchInId"] = optional_value(r.punch_in_id);
  out["punchOutId"] = optional_value(r.punch_out_id);
  out["checkIn"] = optional_value(r.check_in);
  out["checkOut"] = optional_value(r.check_out);
  out["durationMinutes"] = optional_value(r.duration_minutes);
  out["status"] = r.status;
  out["isOvernight"] = r.is_overnight;
  out["needsAdminReview"] = r.needs_admin_review;
  out["reviewStatus"] = r.review_status;
  out["reviewedBy"] = optional_value(r.reviewed_by);
  out["reviewedAt"] = optional_value(r.reviewed_at);
  out["adminNotes"] = optional_value(r.admin_notes);
  return out;
}

// Nothing is checked here; the reader keeps any failure and read_decision looks at it once all
// fields are read.
void read_row(RecordReader& fields, SessionDecisionRow& r) {
  fields.optional_integer("punchInId", r.punch_in_id);
  fields.optional_integer("punchOutId", r.punch_out_id);
  fields.optional_text("checkIn", r.check_in);
  fields.optional_text("checkOut", r.check_out);
  fields.optional_integer("durationMinutes", r.duration_minutes);
  fields.text("status", r.status);
  fields.integer("isOvernight", r.is_overnight);
  fields.integer("needsAdminReview", r.needs_admin_review);
  fields.text("reviewStatus", r.review_status);
  fields.optional_text("reviewedBy", r.reviewed_by);
  fields.optional_text("reviewedAt", r.reviewed_at);
  fields.optional_text("adminNotes", r.admin_notes);
}

// An optional nested record: missing or null is none; a failure names its
// path under `key`.
const json* optional_record(const json& record, std::string_view key) {
  // A record that is not an object is treated like a missing key. The pointer returned points into
  // `record`, so it is valid only as long as that is.
  if (!record.is_object()) return nullptr;
  const auto found = record.find(std::string(key));
  if (found == record.end() || found->is_null()) return nullptr;
  return &*found;
}

// Puts the key before a reader's error, so with the key "session" the text starts "session.", and
// wraps a good value in a filled optional.
template <class T>
Result<std::optional<T>> located_result(std::string_view key, const Result<T>& read) {
  if (!read) return fail(std::string(key) + "." + read.error());
  return std::optional<T>(*read);
}

}  // namespace

// Returning success without setting `result.decision` is the normal outcome when there is nothing
// to decide: the punches stay corrected, and audit_correction then writes the plain entries for
// moves and additions.
Status store_correction_decision(db::Connection& connection, const ApplyCorrectionInput& input,
                                 const std::vector<AdditionPunch>& additions, ApplyCorrectionResult& result) {
  if (!input.session) return {};
  const auto in_id = side_punch(input.session->check_in_id, additions, 0);
  const auto out_id = side_punch(input.session->check_out_id, additions, 1);
  // A side without a punch leaves the session open. Both sides can also resolve to one punch: if
  // the check-in is punch 7 and an added check-out falls in the same minute, place_additions
  // returns 7 for it.
  if (!in_id || !out_id || *in_id == *out_id) return {};
  auto in = read_punch(connection, input.user_id, *in_id);
  if (!in) return fail(in.error());
  auto out = read_punch(connection, input.user_id, *out_id);
  if (!out) return fail(out.error());
  // A check-out before its check-in is no session to decide on; the punches
  // stay as corrected.
  if (out->seconds <= in->seconds) return {};

  auto row = find_row(connection, input);
  if (!row) return fail(row.error());
  for (const Punch* punch : {&*in, &*out}) {
    // The corrected session may keep its own punches, and one inserted a moment ago cannot be held
    // by another session yet. What remains are stored punches that an addition matched.
    if (is_session_punch(*input.session, punch->id) || was_inserted(additions, punch->id)) continue;
    if (auto ok = refuse_held_elsewhere(connection, input, *punch, *row); !ok) return ok;
  }
  auto deduction = break_minutes(connection, *row);
  if (!deduction) return fail(deduction.error());
  SessionDecisionRow decided = decided_row(*row, *in, *out, *deduction);
  // The same decision stored again changes nothing, not even its time.
  if (*row && (*row)->columns == decided) return {};
  // Set only after the comparison above; any earlier and a repeated decision would always look
  // like a change.
  decided.reviewed_at = utc_now_text();
  StoredDecision stored;
  stored.work_date = *row ? (*row)->work_date : input.work_date;
  stored.punch_in_id = decided.punch_in_id;
  stored.punch_out_id = decided.punch_out_id;
  stored.check_in = decided.check_in;
  stored.check_out = decided.check_out;
  // Left empty when the row is new, which is how the undo knows to delete the row instead of
  // rewriting it.
  if (*row) stored.previous = (*row)->columns;
  if (auto ok = write_row(connection, input, *row, decided, stored.session_id); !ok) return ok;
  result.decision = std::move(stored);
  // Needed for a correction that moved and added nothing but still altered the session; without it
  // the caller would return before auditing and committing.
  result.changed = true;
  return {};
}

// Called after the audit entry is written, and moves the review time up to the database's clock at
// that point. A later time already stored is kept. COALESCE is there because SQLite's two-argument
// MAX gives NULL as soon as one argument is NULL.
Status stamp_decision_time(db::Connection& connection, const StoredDecision& decision) {
  auto stamped = run_step(connection, kStoreDecision,
                          "UPDATE attendance_sessions SET reviewed_at = MAX(COALESCE(reviewed_at, ''), "
                          "datetime('now')) WHERE id = ?1",
                          decision.session_id);
  if (!stamped) return fail(stamped.error());
  return {};
}

// Returns the number of rows put back or removed. Zero can mean that no decision was given, or
// that the row no longer reads as the correction left it; the caller has to tell these apart.
Result<std::int64_t> restore_correction_decision(db::Connection& connection, const RevertCorrectionInput& input) {
  if (!input.decision) return std::int64_t{0};
  const StoredDecision& d = *input.decision;
  // The row qualifies only while it is still marked as modified and holds the same two punches;
  // `IS` lets an empty side match NULL. Both statements below share ?1 to ?4 for this test, so the
  // values the update writes start at ?5.
  const std::string still_decided =
      " WHERE user_id = ?1 AND work_date = ?2 AND review_status = 'MODIFIED' AND punch_in_id IS ?3 "
      "AND punch_out_id IS ?4";
  // Without an earlier state the correction itself created the row, so taking it back means
  // removing it.
  if (!d.previous) {
    auto removed = run_step(connection, kRestoreDecision, "DELETE FROM attendance_sessions" + still_decided,
                            input.user_id, d.work_date, d.punch_in_id, d.punch_out_id);
    if (!removed) return fail(removed.error());
    return *removed;
  }
  const SessionDecisionRow& r = *d.previous;
  // Writes all twelve decision columns from the snapshot, admin_notes included, although storing
  // the decision left the notes alone.
  auto restored = run_step(connection, kRestoreDecision,
                           "UPDATE attendance_sessions SET punch_in_id = ?5, punch_out_id = ?6, check_in = ?7, "
                           "check_out = ?8, duration_minutes = ?9, status = ?10, is_overnight = ?11, "
                           "needs_admin_review = ?12, review_status = ?13, reviewed_by = ?14, reviewed_at = ?15, "
                           "admin_notes = ?16, updated_at = datetime('now')" + still_decided,
                           input.user_id, d.work_date, d.punch_in_id, d.punch_out_id, r.punch_in_id, r.punch_out_id,
                           r.check_in, r.check_out, r.duration_minutes, r.status, r.is_overnight,
                           r.needs_admin_review, r.review_status, r.reviewed_by, r.reviewed_at, r.admin_notes);
  if (!restored) return fail(restored.error());
  return *restored;
}

// The counterpart of read_decision, with the same keys. A null "previous" is read back as no
// earlier state, which keeps the choice between deleting and rewriting intact through the edit
// history.
json decision_json(const StoredDecision& decision) {
  json out = json::object();
  out["sessionId"] = decision.session_id;
  out["workDate"] = decision.work_date;
  out["punchInId"] = optional_value(decision.punch_in_id);
  out["punchOutId"] = optional_value(decision.punch_out_id);
  out["checkIn"] = optional_value(decision.check_in);
  out["checkOut"] = optional_value(decision.check_out);
  out["previous"] = decision.previous ? row_json(*decision.previous) : json(nullptr);
  return out;
}

// A missing or null record is a success with no decision, so a plain correction can be reverted
// without one.
Result<std::optional<StoredDecision>> read_decision(const json& record, std::string_view key) {
  const json* value = optional_record(record, key);
  if (value == nullptr) return std::optional<StoredDecision>();
  StoredDecision decision;
  auto fields = RecordReader::located(*value, "a map");
  fields.integer("sessionId", decision.session_id);
  fields.text("workDate", decision.work_date);
  fields.optional_integer("punchInId", decision.punch_in_id);
  fields.optional_integer("punchOutId", decision.punch_out_id);
  fields.optional_text("checkIn", decision.check_in);
  fields.optional_text("checkOut", decision.check_out);
  // The outer fields are checked before the nested row is read, so their failure is the one
  // reported when both are wrong.
  if (!fields.ok()) return located_result(key, fields.result(decision));
  if (const json* previous = optional_record(*value, "previous")) {
    SessionDecisionRow row;
    auto columns = RecordReader::located(*previous, "a map");
    read_row(columns, row);
    // Adds the nested part to the path, so with the key "decision" the text starts
    // "decision.previous.".
    if (!columns.ok()) return fail(std::string(key) + ".previous." + *columns.failure());
    decision.previous = std::move(row);
  }
  return std::optional<StoredDecision>(std::move(decision));
}

// Both ids may be absent from a session that is given: the punches on both sides then have to come
// from additions. That differs from no session at all, for which no decision is stored.
Result<std::optional<CorrectedSession>> read_corrected_session(const json& record, std::string_view key) {
  const json* value = optional_record(record, key);
  if (value == nullptr) return std::optional<CorrectedSession>();
  CorrectedSession session;
  auto fields = RecordReader::located(*value, "a map");
  fields.optional_integer("checkInId", session.check_in_id);
  fields.optional_integer("checkOutId", session.check_out_id);
  return located_result(key, fields.result(session));
}

}  // namespace mt::corrections
