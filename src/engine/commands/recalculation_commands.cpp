/*
 * Turns a recalculation request into one run of the shared routine and its summary into JSON. The
 * arguments are read and checked before a database connection is opened, so a malformed call does
 * no database work. Each step hands back a result, and the first failure ends the call with its
 * error. The JSON library finds the to_json overloads by argument type, which is how converting
 * the summary also converts the timesheet rows inside it.
 */
#include "engine/commands/recalculation_commands.hpp"

#include "engine/commands/json_values.hpp"

namespace mt::engine {

void to_json(json& out, const Timesheet& row) {
  out = json::object();
  out["id"] = row.id;
  out["user_id"] = row.user_id;
  out["shift_id"] = optional_json(row.shift_id);
  out["work_date"] = row.work_date;
  out["punch_in_id"] = optional_json(row.punch_in_id);
  out["punch_out_id"] = optional_json(row.punch_out_id);
  out["payable_start"] = optional_json(row.payable_start);
  out["payable_end"] = optional_json(row.payable_end);
  out["regular_minutes"] = row.regular_minutes;
  out["overtime_minutes"] = row.overtime_minutes;
  out["late_minutes"] = row.late_minutes;
  out["early_departure_minutes"] = row.early_departure_minutes;
  // The status leaves as text from timesheet_status_text, while the other required fields go out
  // as stored.
  out["status"] = timesheet_status_text(row.status);
  out["is_overnight"] = row.is_overnight;
  out["break_minutes"] = row.break_minutes;
  out["raw_duration_minutes"] = row.raw_duration_minutes;
  out["calculated_at"] = row.calculated_at;
  out["created_at"] = row.created_at;
  out["updated_at"] = row.updated_at;
}

void to_json(json& out, const RecalculateSummary& summary) {
  out = json::object();
  out["from_date"] = summary.from_date;
  out["to_date"] = summary.to_date;
  out["dry_run"] = summary.dry_run;
  out["affected_count"] = summary.affected_count;
  out["on_time_count"] = summary.on_time_count;
  out["late_count"] = summary.late_count;
  out["early_departure_count"] = summary.early_departure_count;
  out["missed_punch_count"] = summary.missed_punch_count;
  out["total_regular_minutes"] = summary.total_regular_minutes;
  out["total_overtime_minutes"] = summary.total_overtime_minutes;
  out["previous_regular_minutes"] = summary.previous_regular_minutes;
  out["previous_overtime_minutes"] = summary.previous_overtime_minutes;
  out["previous_exception_count"] = summary.previous_exception_count;
  out["previous_timesheets_count"] = summary.previous_timesheets_count;
  out["audit_log_id"] = optional_json(summary.audit_log_id);
  out["finalized_periods_warning"] = optional_json(summary.finalized_periods_warning);
  // The library applies the Timesheet overload above to each row, so a key renamed there changes
  // this output too.
  out["timesheets"] = summary.timesheets;
}

void register_recalculation_commands(CommandTable& table) {
  table.add("punchtally", [](CommandContext& call) -> CommandResult {
    auto from = call.required<std::string>("fromDate");
    if (!from) return fail(from.error());
    auto to = call.required<std::string>("toDate");
    if (!to) return fail(to.error());
    // An optional argument has two layers: the outer result fails when the value cannot be read,
    // and the inner optional is empty when the call leaves it out. Both must be passed before the
    // value is used.
    auto user = call.optional<std::string>("userId");
    if (!user) return fail(user.error());
    auto dry_run = call.optional<bool>("dryRun");
    if (!dry_run) return fail(dry_run.error());
    auto skip_finalized = call.optional<bool>("skipFinalizedPeriods");
    if (!skip_finalized) return fail(skip_finalized.error());

    auto connection = open_database_connection(call.app());
    if (!connection) return fail(connection.error());
    // A flag left out counts as false, so a call that gives only the two dates is not a dry run.
    auto summary = recalculate_range(*connection, *from, *to, *user, dry_run->value_or(false),
                                     skip_finalized->value_or(false), kTriggerApp);
    if (!summary) return fail(summary.error());
    return json(*summary);
  });
}

}  // namespace mt::engine
