// What every reconciliation run reads: the active shift rules, the shift each
// employee is expected to work on each date, the live punches and the days of
// approved excused leave; and the review reset that runs before sessions are
// rebuilt. Everything runs on the caller's connection (or its open
// transaction); nothing here opens one.
//
// The employee key is the punch-side number (`attendance.user_id`). Tables
// keyed by `users.uid` are mapped to it in SQL: the employee's `user_id` when
// it is neither null nor empty, else the uid as decimal text.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "engine/session_draft.hpp"
#include "engine/text_arena.hpp"

namespace mt::engine {

struct ShiftRule {
  std::string name;
  std::string start_time;
  std::string end_time;
  std::string rounding_rule;
  std::int64_t id = 0;
  std::int64_t tolerance_minutes = 0;  // the margin around the shift window
  std::int64_t grace_period_in_mins = 0;
  std::int64_t grace_period_out_mins = 0;
  std::int64_t break_deduction_mins = 0;
  bool is_overnight = false;
};

// The rule of a schedule row whose shift is missing or archived.
ShiftRule fallback_shift_rule(std::string name, std::string start_time, std::string end_time,
                              std::optional<std::int64_t> shift_id);

struct ExpectedShift {
  std::optional<std::int64_t> shift_id;  // may name an archived or missing shift
  ShiftRule rule;
};

// (employee key, date "YYYY-MM-DD")
using EmployeeDay = std::pair<std::string, std::string>;
// The same, viewing texts held elsewhere; it orders as EmployeeDay does.
using EmployeeDayView = std::pair<std::string_view, std::string_view>;
using ExpectedShiftMap = std::map<EmployeeDay, ExpectedShift>;
using ExcusedDays = std::set<EmployeeDay>;

// A press less than this many seconds after the employee's last kept one is
// a second press of the same moment (drop_near_duplicate_punches).
inline constexpr std::int64_t kNearDuplicateSeconds = 120;

// Texts are views into the arena of the list the punch was read into.
struct PunchRow {
  std::int64_t id = 0;
  std::string_view user_id;
  std::string_view timestamp;
  std::int64_t punch = 0;  // 0 check-in .. 5 overtime-out
  std::string_view device_serial;  // "MANUAL" for punches added by hand
  std::optional<std::string_view> deleted_at;
  std::int64_t seconds = 0;  // the timestamp on the zone-less scale, once drop_near_duplicate_punches has read it
};

struct PunchList {
  std::vector<PunchRow> rows;
  TextArena texts;
};

Result<std::vector<ShiftRule>> load_active_shift_defs(db::Connection& connection);

// Every employee's live punches dated from the day before `from` to the day
// after `to`, in no particular order.
Result<PunchList> load_punches_in_range(db::Connection& connection, std::string_view from, std::string_view to);

// Assignments override templates; a cancelled or blank assignment is a day
// off; among templates the latest `effective_from` wins, then the greatest id.
Result<ExpectedShiftMap> load_expected_shifts(db::Connection& connection, std::string_view from,
                                              std::string_view to, const std::vector<ShiftRule>& active_rules);

// Days of approved leave whose attendance treatment is excused (or null).
Result<ExcusedDays> load_excused_days(db::Connection& connection, std::string_view from, std::string_view to);

// Sorts by moment, whatever the spelling (punches of one moment by text, then
// employee, code, terminal and id), and drops deleted and unreadable punches
// and those less than 120 s after the last kept punch of the same employee.
// Sets the kept punches' seconds.
void drop_near_duplicate_punches(std::vector<PunchRow>& punches);
// The same for a list read from `read_from` on (seconds on the zone-less
// scale, the start of its first date) of a table that may hold earlier
// punches. A punch 120 s or more after the employee's previous one is kept
// whatever came before; one read less than 120 s after `read_from`, and each
// following within 120 s of the employee's previous punch, might have been
// dropped (or kept) had the earlier punches been read as well. Returns the
// moment of the latest such punch, none when there is none: the list is
// filtered as a list read from further back would be from just after it on.
// Of two near-duplicates the later stays instead when only it is among
// `decided` (the punches decided sessions name as check-in or check-out).
std::optional<std::int64_t> drop_near_duplicate_punches(std::vector<PunchRow>& punches,
                                                        std::optional<std::int64_t> read_from,
                                                        const ClaimedPunches& decided = ClaimedPunches{});

// True when a session's reference to a punch still holds: no punch and no
// time, or a punch of `kept` (as drop_near_duplicate_punches left them) with
// that id at that exact time. False may also mean the punch lies outside
// `kept`; the database then decides.
bool punch_unchanged(const std::vector<PunchRow>& kept, const std::optional<std::int64_t>& id,
                     const std::optional<std::string_view>& time);

// True, as SQL over `attendance_sessions` (named `table` when given), when a
// session's check-in or check-out reference no longer holds: missing on one
// side only, or no live punch with that id still carries that exact time.
std::string punches_changed_sql(std::string_view table = "");

// True, as SQL, for a session the administrator settled: approved after a
// review, modified or rejected (an automatic approval is no decision). With
// a table name, its columns are named through it.
std::string owner_decision_sql(std::string_view table = "");

// True, as SQL, for a session back in review because what the owner decided
// on changed: "PENDING" with the time it went back kept in `reviewed_at`.
// Like a decision it keeps its punches until the owner decides again.
std::string returned_to_review_sql(std::string_view table = "");

// Settled sessions of the range whose check-in or check-out punch no longer
// exists unchanged go back to "NONE" with their review cleared. An owner's
// decision among them was read before (decided_sessions.hpp): what the run
// builds of its punches goes back to review.
Status reset_changed_reviews(db::Connection& connection, std::string_view from, std::string_view to,
                             const std::optional<std::string>& user);

// ---- review states as a run sees them ------------------------------------
//
// A stored session is settled when an administrator approved, modified or
// rejected it; it is approved automatically when the unscheduled pass wrote
// it "APPROVED" with no reviewer and no review time. Runs keep settled
// sessions and rebuild the rest.

// The sessions the scheduled pass clears before it writes: not reviewed
// ("NONE"), waiting ("PENDING") as a run built them (not returned to
// review) or approved automatically. Unscheduled rows are cleared here too.
std::string rebuildable_review_sql();

// The sessions the unscheduled pass deletes before it pairs: the same rule
// without "NONE". The unscheduled pass writes only "PENDING" or an automatic
// approval, and a floating session goes back to "NONE" only through a review
// reset or a punch correction; the scheduled pass of the same run has
// cleared every such row of the range (outside finalized periods, where no
// punch can change) before this pass runs. So a floating session never holds
// "NONE" here, and one that somehow did would be the administrator's
// business rather than this pass's.
std::string rebuildable_floating_review_sql();

// A settled session of one pass built from exactly a draft's punches and
// times; a draft that finds one is not written. Parameters: ?1 employee key,
// ?2 work date, ?3 check-in punch id, ?4 check-out punch id, ?5 check-in,
// ?6 check-out (a null matches only a null). The shift is not compared.
std::string settled_twin_sql(bool unscheduled);

// Whole minutes from check-in to check-out; none when either is absent or
// unreadable, or when the check-out is a minute or more before the check-in.
std::optional<std::int64_t> session_span_minutes(const std::optional<std::string_view>& check_in,
                                                 const std::optional<std::string_view>& check_out);

// The employee key of a `users.uid` column named `uid_column`, as SQL.
std::string employee_key_sql(std::string_view uid_column);

}  // namespace mt::engine
