// The administrator's review of derived sessions that the reconciliation left
// 'PENDING': the list of a date range, and one decision on one session —
// approve, reject, or assign it to a shift (which rebuilds that employee's day
// and approves the rebuilt session). A decision is a compare-and-set on the
// pending state, refused on a day inside a finalized payroll period. Times of
// a derived session are never edited here: they follow the raw punches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"

namespace mt::engine {

// Failure prefix of this module's connections.
inline constexpr std::string_view kReviewConnectionFailed = "DB pool: ";

struct PendingReviewSession {
  std::int64_t id = 0;
  std::string user_id;
  std::string user_name;  // empty when no employee has the number
  std::string work_date;
  std::optional<std::string> check_in;
  std::optional<std::string> check_out;
  std::optional<std::int64_t> punch_in_id;
  std::optional<std::int64_t> punch_out_id;
  std::optional<std::int64_t> duration_minutes;
  std::string status;
  bool is_overnight = false;
  std::string review_status;
  std::optional<std::string> admin_notes;
  std::optional<std::string> reviewed_by;
  std::optional<std::string> reviewed_at;
};
void to_json(json& out, const PendingReviewSession& row);

struct ReviewAction {
  std::string action;  // "approve", "reject", "assign_shift"; "modify" is refused
  std::optional<std::int64_t> shift_id;
  std::optional<std::string> notes;
  std::optional<std::string> reviewed_by;
};

struct ReviewResult {
  std::int64_t session_id = 0;
  std::string new_status;     // the action text as received
  std::string review_status;  // "APPROVED" or "REJECTED"
};
void to_json(json& out, const ReviewResult& result);

// Each pending session once, by employee then date, outside finalized
// payroll periods; the name is that of the live employee with the number,
// else of a deleted one.
Result<std::vector<PendingReviewSession>> list_pending_review_sessions(db::Connection& connection,
                                                                       std::string_view from, std::string_view to,
                                                                       const std::optional<std::string>& user);

Result<ReviewResult> review_session(db::Connection& connection, std::int64_t session_id, const ReviewAction& action);

// get_pending_review_sessions (startDate, endDate, employeeId?) and
// review_attendance_session (sessionId, action).
void register_session_review_commands(CommandTable& table);

}  // namespace mt::engine
