/*
 * Loads, checks and writes the one payroll_settings row, whose id is fixed at 1. The save command
 * reads the settings from the call, opens a connection, checks the values and then upserts them.
 * save_payroll_settings does not run the check itself, so its caller must call
 * check_payroll_settings first.
 */
#include "payroll/settings.hpp"

#include <nlohmann/json.hpp>

#include "core/text_encoding.hpp"
#include "payroll/payroll_frame.hpp"

namespace mt::payroll {
namespace {

constexpr std::string_view kSelectSettings =
    "SELECT currency, ot_multiplier_bp, unpaid_leave_deduct, rounding, late_deduction_enabled, "
    "late_deduction_apply_hourly, late_deduction_interval_minutes, late_deduction_mode, "
    "late_deduction_fixed_cents, late_deduction_rate_bp FROM payroll_settings WHERE id = 1";

// The id is the literal 1, so a second save conflicts with the first and overwrites it instead of
// adding a row. Parameters start at ?1 with the currency, and the arguments in
// save_payroll_settings must keep this order: two swapped integers would be stored without an
// error.
constexpr std::string_view kUpsertSettings =
    "INSERT INTO payroll_settings (id, currency, ot_multiplier_bp, unpaid_leave_deduct, rounding, "
    "late_deduction_enabled, late_deduction_apply_hourly, late_deduction_interval_minutes, late_deduction_mode, "
    "late_deduction_fixed_cents, late_deduction_rate_bp) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10) "
    "ON CONFLICT(id) DO UPDATE SET currency = excluded.currency, ot_multiplier_bp = excluded.ot_multiplier_bp, "
    "unpaid_leave_deduct = excluded.unpaid_leave_deduct, rounding = excluded.rounding, "
    "late_deduction_enabled = excluded.late_deduction_enabled, "
    "late_deduction_apply_hourly = excluded.late_deduction_apply_hourly, "
    "late_deduction_interval_minutes = excluded.late_deduction_interval_minutes, "
    "late_deduction_mode = excluded.late_deduction_mode, "
    "late_deduction_fixed_cents = excluded.late_deduction_fixed_cents, "
    "late_deduction_rate_bp = excluded.late_deduction_rate_bp";

// The longest currency code, in bytes as sent (not characters).
constexpr std::size_t kMaxCurrencyBytes = 8;

std::string query_failure(const std::string& cause) { return std::string(kQueryPayrollSettings) + cause; }

// Both ends are allowed: with the range 1 to 100, the values 1 and 100 pass and 0 and 101 do not.
bool within(std::int64_t value, std::int64_t low, std::int64_t high) { return value >= low && value <= high; }

// Flags are held as 64-bit integers, so values such as 2 or -1 can arrive and have to be refused.
bool is_flag(std::int64_t value) { return within(value, 0, 1); }

}  // namespace

Result<PayrollSettings> load_payroll_settings(db::Connection& connection) {
  auto statement = connection.prepare(kSelectSettings);
  if (!statement) return fail(query_failure(statement.error()));
  auto row = statement->step();
  // Two layers are tested in turn: the Result says whether the query ran, the value inside it
  // whether there was a row. Only the second case falls back to the defaults; a failed query must
  // not pass for default settings.
  if (!row) return fail(query_failure(row.error()));
  if (!*row) return PayrollSettings{};
  auto settings = read_payroll_settings_row(*statement);
  if (!settings) return fail(query_failure(settings.error()));
  return std::move(*settings);
}

Status check_payroll_settings(const PayrollSettings& settings) {
  // Trimming serves only the test for a blank code; the length is taken from the untrimmed text.
  // "USD" followed by six spaces is 9 bytes and is refused, and so are three euro signs, at 3
  // bytes each in UTF-8.
  if (trim_unicode_white_space(settings.currency).empty() || settings.currency.size() > kMaxCurrencyBytes) {
    return fail(std::string(kInvalidCurrency));
  }
  if (!within(settings.ot_multiplier_bp, 0, 1'000'000)) return fail(std::string(kOvertimeOutOfRange));
  if (!is_flag(settings.unpaid_leave_deduct)) return fail(std::string(kInvalidUnpaidLeaveFlag));
  // The range starts at 1, so a rounding of 0 is refused here.
  if (!within(settings.rounding, 1, 100)) return fail(std::string(kRoundingOutOfRange));
  if (!is_flag(settings.late_deduction_enabled) || !is_flag(settings.late_deduction_apply_hourly)) {
    return fail(std::string(kInvalidLatenessFlag));
  }
  if (!within(settings.late_deduction_interval_minutes, 1, 240)) return fail(std::string(kLatenessIntervalOutOfRange));
  const auto& mode = settings.late_deduction_mode;
  // The spelling must match exactly; "Fixed" with a capital is refused.
  if (mode != "wage" && mode != "fixed" && mode != "percentage") return fail(std::string(kInvalidLatenessMode));
  // The fixed amount has no upper limit here, the rate has both limits, and the two share one
  // error text. Mode "fixed" with a rate of 1'000'001 is therefore still refused.
  if (settings.late_deduction_fixed_cents < 0 || !within(settings.late_deduction_rate_bp, 0, 1'000'000)) {
    return fail(std::string(kInvalidLatenessAmount));
  }
  return {};
}

Status save_payroll_settings(db::Connection& connection, const PayrollSettings& settings) {
  auto saved = connection.run(kUpsertSettings, settings.currency, settings.ot_multiplier_bp,
                              settings.unpaid_leave_deduct, settings.rounding, settings.late_deduction_enabled,
                              settings.late_deduction_apply_hourly, settings.late_deduction_interval_minutes,
                              settings.late_deduction_mode, settings.late_deduction_fixed_cents,
                              settings.late_deduction_rate_bp);
  if (!saved) return fail(std::string(kSavePayrollSettings) + saved.error());
  return {};
}

void register_settings_commands(CommandTable& table) {
  table.add("payroll_get_settings", [](CommandContext& call) -> CommandResult {
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    auto settings = load_payroll_settings(*connection);
    if (!settings) return fail(settings.error());
    return json(*settings);
  });

  // Answers the settings as received: the stored currency keeps its blanks.
  table.add("payroll_save_settings", [](CommandContext& call) -> CommandResult {
    auto settings = call.record("settings", read_payroll_settings_json);
    if (!settings) return fail(settings.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    // Runs after the connection is opened, so when the database cannot be opened that error is the
    // one answered, even if a value is invalid too.
    if (auto checked = check_payroll_settings(*settings); !checked) return fail(checked.error());
    if (auto saved = save_payroll_settings(*connection, *settings); !saved) return fail(saved.error());
    return json(*settings);
  });
}

}  // namespace mt::payroll
