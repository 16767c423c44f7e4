// The sessions a run finds stored in its range, read once in bulk, so that a
// run writes only what it changes: a computed session equal to its stored row
// leaves the row (and its id, which a lateness waiver refers to) in place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "engine/text_arena.hpp"

namespace mt::engine {

// Texts are views into the arena of the rows they were read with.
struct StoredSession {
  std::int64_t id = 0;
  std::string_view user_id, work_date;
  std::optional<std::int64_t> shift_id;
  std::optional<std::string_view> check_in, check_out;
  std::optional<std::int64_t> duration_minutes;
  std::string_view status;
  std::int64_t is_overnight = 0;
  std::optional<std::int64_t> punch_in_id, punch_out_id;
  std::int64_t is_unscheduled = 0;
  std::int64_t needs_admin_review = 0;
  std::string_view review_status;
  // Whether the review columns hold a value; their texts are not needed.
  bool reviewed_by = false, reviewed_at = false, admin_notes = false;
  std::int64_t late_minutes = 0, early_departure_minutes = 0, overtime_minutes = 0;
  // The minutes the day evaluation keeps in the row, as stored (none for a
  // null); `evaluated_minutes_whole` is false when one is not a whole number.
  std::optional<std::int64_t> evaluated_scheduled, evaluated_late, evaluated_early;
  bool evaluated_minutes_whole = true;
  bool in_finalized_period = false;
  // False when a column held a value of another type than the one it is
  // compared as (an integer column holding text, say): such a row never
  // counts as equal to a computed one, so it is always written again.
  bool comparable = true;
};

// Rows and the texts they view; a copy of some rows may view another's texts
// (its own arena then empty) while that one lives.
struct StoredSessions {
  std::vector<StoredSession> rows;
  TextArena texts;
};

enum class StoredSessionKind { Any, Unscheduled };

// A select of `columns` of the rows `s` of `table` dated from ?1 to ?2 and,
// when `one_user`, of the employee ?3, read through the table's (user_id,
// work_date) index, so that they come in its order; conditions may follow
// with " AND ". bind_range binds its values.
std::string employee_days_in_range_sql(std::string_view table, std::string_view columns, bool one_user);
// The same of the sessions.
std::string sessions_in_range_sql(std::string_view columns, bool one_user);
Status bind_range(db::Statement& statement, std::string_view from, std::string_view to,
                  const std::optional<std::string>& user);

// The range's sessions of `user` (or of everyone), ordered by employee, date
// and shift (a null shift first), then id. `expected_rows` is a guess of the
// count, room made ahead.
Result<StoredSessions> load_stored_sessions(db::Connection& connection, std::string_view from,
                                            std::string_view to, const std::optional<std::string>& user,
                                            StoredSessionKind kind, std::size_t expected_rows = 0);

// The C++ forms of the review states in reconciliation_inputs.hpp:
// rebuildable_review_sql(), settled (approved, modified or rejected, an
// automatic approval included) and rebuildable_floating_review_sql().
bool is_rebuildable(const StoredSession& session);
bool is_settled(const StoredSession& session);
bool is_floating_rebuildable(const StoredSession& session);

// Deletes the sessions with these ids, many per statement.
Status delete_sessions(db::Connection& connection, const std::vector<std::int64_t>& ids);

}  // namespace mt::engine
