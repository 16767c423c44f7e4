/*
 * Stores employees' dated pay records in salary_history and copies the pay of each added record
 * onto the users row. Reading is a single query; adding runs the input checks, an upsert, the
 * users update and a read-back in that order, and the first failure ends the call. Both commands
 * read their argument before they open a connection of their own.
 */
#include "payroll/salary_history.hpp"

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/db_queries.hpp"
#include "payroll/failure_text.hpp"
#include "payroll/payroll_frame.hpp"
#include "payroll/record_json.hpp"

namespace mt::payroll {
namespace {

// Names the same columns in the same order as kSelectRecord, because read_salary_history_row
// decodes both; change the two lists together. Dates of the form yyyy-mm-dd sort as text in
// calendar order.
constexpr std::string_view kSelectHistory =
    "SELECT id, user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from, reason, created_at "
    "FROM salary_history WHERE user_id = ?1 ORDER BY effective_from";

// A deleted employee counts as missing, so no record can be added for one. load_salary_history
// does not ask this, so records already stored for a deleted employee can still be read.
constexpr std::string_view kCountLiveUser = "SELECT COUNT(*) FROM users WHERE uid = ?1 AND deleted_at IS NULL";

// ON CONFLICT needs a unique index over user_id and effective_from; SQLite refuses the statement
// without one. Adding 2024-03-01 at 1500 cents and then the same date at 1800 leaves one row, at
// 1800.
constexpr std::string_view kUpsertRecord =
    "INSERT INTO salary_history (user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from, reason) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(user_id, effective_from) DO UPDATE SET "
    "pay_mode = excluded.pay_mode, hourly_rate_cents = excluded.hourly_rate_cents, "
    "monthly_salary_cents = excluded.monthly_salary_cents, reason = excluded.reason";

// The parameters are numbered, so the uid is bound first although its place in the text is last.
constexpr std::string_view kUpdateUserPayColumns =
    "UPDATE users SET pay_mode = ?2, hourly_rate_cents = ?3, monthly_salary_cents = ?4 WHERE uid = ?1";

constexpr std::string_view kSelectRecord =
    "SELECT id, user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from, reason, created_at "
    "FROM salary_history WHERE user_id = ?1 AND effective_from = ?2";

std::string query_failure(const std::string& cause) { return std::string(kQuerySalaryHistory) + cause; }

// The tests on the values come before the user query, so malformed input is refused without
// reading the database.
Status check_salary_history_input(db::Connection& connection, const SalaryHistoryInput& input) {
  if (input.pay_mode != "hourly" && input.pay_mode != "salary") return fail(std::string(kInvalidPayMode));
  if (!parse_iso_date(input.effective_from)) {
    return fail(with_quoted(kInvalidEffectiveDate, input.effective_from));
  }
  // Both rates are tested whatever the mode: an "hourly" record with a monthly salary of -1 is
  // refused, while 0 passes.
  if (input.hourly_rate_cents < 0 || input.monthly_salary_cents < 0) return fail(std::string(kNegativeRates));
  auto live = db::count_rows(connection, kCountLiveUser, input.user_id);
  if (!live) return fail(with_prefix(kCheckUser, live.error()));
  if (*live == 0) return fail(std::string(kUserNotFound));
  return {};
}

}  // namespace

Result<std::vector<SalaryHistoryEntry>> load_salary_history(db::Connection& connection, std::int64_t uid) {
  auto history = db::fetch_all_rows(connection, kSelectHistory, read_salary_history_row, uid);
  if (!history) return fail(query_failure(history.error()));
  // The move takes the vector out of the Result; returning *history alone would copy it.
  return std::move(*history);
}

Result<SalaryHistoryEntry> add_salary_history(db::Connection& connection, const SalaryHistoryInput& input) {
  if (auto checked = check_salary_history_input(connection, input); !checked) return fail(checked.error());
  auto saved = connection.run(kUpsertRecord, input.user_id, input.pay_mode, input.hourly_rate_cents,
                              input.monthly_salary_cents, input.effective_from, input.reason);
  if (!saved) return fail(with_prefix(kSaveSalaryHistory, saved.error()));
  auto pay = connection.run(kUpdateUserPayColumns, input.user_id, input.pay_mode, input.hourly_rate_cents,
                            input.monthly_salary_cents);
  if (!pay) return fail(with_prefix(kUpdateUserPay, pay.error()));
  // Looks the row up by employee and date, not by last insert id: when the upsert updates an
  // existing row, SQLite leaves that id unchanged. The id and created_at in the answer come from
  // this read.
  auto entry =
      db::fetch_one_row(connection, kSelectRecord, read_salary_history_row, input.user_id, input.effective_from);
  if (!entry) return fail(with_prefix(kFetchSavedSalaryHistory, entry.error()));
  return std::move(*entry);
}

void register_salary_history_commands(CommandTable& table) {
  table.add("salary_history_get", [](CommandContext& call) -> CommandResult {
    auto uid = call.required<std::int64_t>("userId");
    if (!uid) return fail(uid.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    auto history = load_salary_history(*connection, *uid);
    if (!history) return fail(history.error());
    // An employee without records is answered as [], not as an error.
    return list_json(*history);
  });

  table.add("salary_history_add", [](CommandContext& call) -> CommandResult {
    auto input = call.record("input", read_salary_history_input);
    if (!input) return fail(input.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    auto entry = add_salary_history(*connection, *input);
    if (!entry) return fail(entry.error());
    return json(*entry);
  });
}

}  // namespace mt::payroll
