// Leave requests: filed, listed and decided one by one or in bulk, plus the
// one-day approved leave that quick_add_leave writes. Every leave command and
// record_absence answer rows as LeaveRequest, read with one column list.
// Nothing here recalculates attendance or payroll: consumers read the table
// when they next run, and only approved rows count as leave for them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"

namespace mt::records {

inline constexpr std::string_view kInvalidLeaveStatus = "Invalid leave status";
inline constexpr std::string_view kNoLeaveRequestsSelected = "No leave requests selected";
inline constexpr std::string_view kLeaveRequestNotFound = "Leave request not found";
inline constexpr std::string_view kInvalidStartDate = "Invalid start date";
inline constexpr std::string_view kInvalidEndDate = "Invalid end date";
inline constexpr std::string_view kEndBeforeStart = "End date must be on or after start date";
inline constexpr std::string_view kInvalidQuickLeaveDate = "Invalid date format — expected YYYY-MM-DD";
using db::kNoRowReturned;

enum class LeaveStatus { Pending, Approved, Rejected };

// Exactly "pending", "approved" or "rejected"; else kInvalidLeaveStatus.
Result<LeaveStatus> leave_status_from_text(std::string_view text);
std::string_view leave_status_text(LeaveStatus status);

// One row of leave_requests; JSON keys in this order.
struct LeaveRequest {
  std::int64_t id = 0;
  std::int64_t user_id = 0;  // uid of users
  std::string user_name;
  std::string leave_type;
  std::string start_date;
  std::string end_date;
  std::string status;
  std::string reason;
  std::string created_at;  // UTC, written by the database
  std::string updated_at;
  std::string pay_treatment;
  std::string attendance_treatment;
  std::string origin;
  std::string created_by;
};
void to_json(json& out, const LeaveRequest& request);

// The `input` of create_leave_request.
struct LeaveRequestInput {
  std::int64_t user_id = 0;
  std::string leave_type;
  std::string start_date;
  std::string end_date;
  std::string reason;
  std::optional<std::string> pay_treatment;
  std::optional<std::string> attendance_treatment;
  std::optional<std::string> origin;
};
// The reader's cause on a missing or mistyped field.
Result<LeaveRequestInput> leave_request_input_from_json(const json& value);

// Both dates strict "YYYY-MM-DD", the end not before the start; the
// refusal texts above.
Status check_leave_dates(std::string_view start_date, std::string_view end_date);

// The row with this id, or none; SQLite's text on failure.
Result<std::optional<LeaveRequest>> find_leave_request(db::Connection& connection, std::int64_t id);

// The read-back after a write: the row, or `failure_prefix` + the cause
// (kNoRowReturned when the row is gone).
Result<LeaveRequest> read_back_leave_request(db::Connection& connection, std::int64_t id,
                                             std::string_view failure_prefix);

// Newest created first, equal stamps by id, newest first; `status` matched
// exactly and not checked.
Result<std::vector<LeaveRequest>> list_leave_requests(db::Connection& connection,
                                                      const std::optional<std::string>& status);
// Dates, then the name lookup, the defaults, the insert and the read-back of
// this connection's new row.
Result<LeaveRequest> create_leave_request(db::Connection& connection, const LeaveRequestInput& input);
Result<LeaveRequest> update_leave_status(db::Connection& connection, std::int64_t id, LeaveStatus status);
// The number of rows changed; ids matching no row are ignored.
Result<std::int64_t> bulk_update_leave_status(db::Connection& connection, const std::vector<std::int64_t>& ids,
                                              LeaveStatus status);

// The arguments of quick_add_leave.
struct QuickLeave {
  std::int64_t user_id = 0;
  std::string user_name;
  std::string date;
  std::string leave_type;
  std::string reason;
};
// One approved day; the database's own text on failure.
Status add_quick_leave(db::Connection& connection, const QuickLeave& leave);

// get_leave_requests, create_leave_request, update_leave_status,
// bulk_update_leave_status, quick_add_leave.
void register_leave_commands(CommandTable& table);

}  // namespace mt::records
