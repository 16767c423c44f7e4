#include "payroll/salary_history.hpp"

#include <nlohmann/json.hpp>

#include "payroll/payroll_frame.hpp"
#include "payroll/record_json.hpp"

namespace mt::payroll {
namespace {

constexpr std::string_view kSelectHistory =
    "SELECT id, user_id, pay_mode, hourly_rate_cents, monthly_salary_cents, effective_from, reason, created_at "
    "FROM salary_history WHERE user_id = ?1 ORDER BY effective_from";

std::string query_failure(const std::string& cause) { return std::string(kQuerySalaryHistory) + cause; }

}  // namespace

Result<std::vector<SalaryHistoryEntry>> load_salary_history(db::Connection& connection, std::int64_t uid) {
  auto statement = connection.prepare(kSelectHistory);
  if (!statement) return fail(query_failure(statement.error()));
  if (auto bound = statement->bind(1, uid); !bound) return fail(query_failure(bound.error()));
  std::vector<SalaryHistoryEntry> history;
  for (;;) {
    auto row = statement->step();
    if (!row) return fail(query_failure(row.error()));
    if (!*row) break;
    auto entry = read_salary_history_row(*statement);
    if (!entry) return fail(query_failure(entry.error()));
    history.push_back(std::move(*entry));
  }
  return history;
}

void register_salary_history_commands(CommandTable& table) {
  table.add("salary_history_get", [](CommandContext& call) -> CommandResult {
    auto uid = call.required<std::int64_t>("userId");
    if (!uid) return fail(uid.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    auto history = load_salary_history(*connection, *uid);
    if (!history) return fail(history.error());
    return list_json(*history);
  });
}

}  // namespace mt::payroll
