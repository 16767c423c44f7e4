#include "payroll/settings.hpp"

#include <nlohmann/json.hpp>

#include "payroll/payroll_frame.hpp"

namespace mt::payroll {
namespace {

constexpr std::string_view kSelectSettings =
    "SELECT currency, ot_multiplier_bp, unpaid_leave_deduct, rounding, late_deduction_enabled, "
    "late_deduction_apply_hourly, late_deduction_interval_minutes, late_deduction_mode, "
    "late_deduction_fixed_cents, late_deduction_rate_bp FROM payroll_settings WHERE id = 1";

std::string query_failure(const std::string& cause) { return std::string(kQueryPayrollSettings) + cause; }

}  // namespace

Result<PayrollSettings> load_payroll_settings(db::Connection& connection) {
  auto statement = connection.prepare(kSelectSettings);
  if (!statement) return fail(query_failure(statement.error()));
  auto row = statement->step();
  if (!row) return fail(query_failure(row.error()));
  if (!*row) return PayrollSettings{};
  auto settings = read_payroll_settings_row(*statement);
  if (!settings) return fail(query_failure(settings.error()));
  return std::move(*settings);
}

void register_settings_commands(CommandTable& table) {
  table.add("payroll_get_settings", [](CommandContext& call) -> CommandResult {
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    auto settings = load_payroll_settings(*connection);
    if (!settings) return fail(settings.error());
    return json(*settings);
  });
}

}  // namespace mt::payroll
