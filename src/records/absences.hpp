// Absences the administrator records directly: written as an already
// approved leave row with origin "admin_record", refused whenever attendance
// and leave would contradict each other (no such live employee, leave already
// covering part of the dates, punches on the dates).
//
// The employee lookup, both tests and the insert run in one IMMEDIATE
// transaction, so two overlapping absences sent at once cannot both pass the
// overlap test; the read-back follows the commit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "records/leave.hpp"

namespace mt::records {

inline constexpr std::string_view kInvalidAbsenceTreatment = "Invalid absence treatment";
inline constexpr std::string_view kEmployeeNotFound = "Employee not found";
inline constexpr std::string_view kAbsenceOverlaps = "An absence already exists for part of these dates";
inline constexpr std::string_view kAttendanceOnAbsenceDates =
    "Attendance records already exist for these dates; review the worked time first";

// The `input` of record_absence; every field required.
struct RecordAbsenceInput {
  std::int64_t user_id = 0;  // uid of users
  std::string start_date;
  std::string end_date;
  std::string leave_type;
  std::string pay_treatment;         // "paid", "unpaid" or "neutral"
  std::string attendance_treatment;  // "excused" or "unexcused"
  std::string reason;
};
Result<RecordAbsenceInput> record_absence_input_from_json(const json& value);

// The checks that need no database, in order: treatments, then dates.
Status check_absence_input(const RecordAbsenceInput& input);

// The employee, overlap and punch tests, the insert and the read-back on an
// open connection; `input` has passed check_absence_input.
Result<LeaveRequest> record_absence(db::Connection& connection, const RecordAbsenceInput& input);

// record_absence.
void register_absences_commands(CommandTable& table);

}  // namespace mt::records
