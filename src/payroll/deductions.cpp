/*
 * Records, lists and cancels one-off employee deductions, and exposes the three operations as
 * commands. Each command reads its arguments, opens its own database connection, calls the
 * matching function and turns the result into JSON, passing on any error text as it is. Input is
 * checked before SQL runs, and database failures carry a prefix naming the step that failed. The
 * row's status is what guards it: cancelling changes a row only while it is pending.
 */
#include "payroll/deductions.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <string_view>

#include "core/row_reader.hpp"
#include "core/text_encoding.hpp"
#include "payroll/payroll_frame.hpp"
#include "payroll/record_json.hpp"

namespace mt::payroll {
namespace {

constexpr std::array<std::string_view, 4> kReasonCodes = {"penalty", "damage", "advance", "other"};
constexpr std::array<std::string_view, 3> kDeductionStatuses = {"pending", "applied", "cancelled"};

constexpr std::string_view kNeedsEmployee = "Deduction requires a valid employee";
constexpr std::string_view kNeedsAmount = "Deduction amount must be greater than zero";
constexpr std::string_view kUnknownReason = "Unknown deduction reason '";
constexpr std::string_view kExpectedReasons = "' (expected one of: penalty, damage, advance, other)";
constexpr std::string_view kUnknownStatus = "Unknown deduction status '";
constexpr std::string_view kNotPending = "Deduction not found or already applied/cancelled";
constexpr std::string_view kListDeductions = "List deductions: ";
constexpr std::string_view kInsertDeduction = "Insert deduction: ";
constexpr std::string_view kQueryCreatedDeduction = "Query created deduction: ";
constexpr std::string_view kCancelDeduction = "Cancel deduction: ";

// Shared by the three selects, since their rows all go through the same row reader.
constexpr std::string_view kDeductionColumns =
    "id, user_id, amount_cents, original_amount_cents, reason_code, note, incident_date, status, "
    "applied_period_id, created_at";
const std::string kListAll =
    "SELECT " + std::string(kDeductionColumns) + " FROM employee_deductions ORDER BY id DESC";
const std::string kListOfStatus =
    "SELECT " + std::string(kDeductionColumns) + " FROM employee_deductions WHERE status = ?1 ORDER BY id DESC";
const std::string kSelectOne = "SELECT " + std::string(kDeductionColumns) + " FROM employee_deductions WHERE id = ?1";
// The amount is bound once and fills both amount columns, so a new row starts with them equal.
// Status and applied period are not named, which leaves them to the table's defaults.
constexpr std::string_view kInsert =
    "INSERT INTO employee_deductions (user_id, amount_cents, original_amount_cents, reason_code, note, "
    "incident_date) VALUES (?1, ?2, ?2, ?3, ?4, ?5)";
// Testing the status inside the update makes check and change one step, so a row that a run has
// just applied cannot be cancelled on the strength of an earlier read.
constexpr std::string_view kCancel =
    "UPDATE employee_deductions SET status = 'cancelled' WHERE id = ?1 AND status = 'pending'";

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

std::string with_prefix(std::string_view prefix, const std::string& cause) { return std::string(prefix) + cause; }

// All rows of `statement`, failures behind `prefix`.
Result<std::vector<EmployeeDeduction>> read_deductions(db::Statement& statement, std::string_view prefix) {
  auto rows = db::read_all_rows<EmployeeDeduction>(statement, read_employee_deduction_row);
  if (!rows) return fail(with_prefix(prefix, rows.error()));
  return rows;
}

// Reports the first failure only, in the order employee, amount, reason. An employee id need only
// be positive here; whether such an employee exists is not looked up. The smallest amount accepted
// is 1 cent. Reasons match exactly, so "Penalty" is refused.
Status check_deduction_input(const DeductionInput& input) {
  if (input.user_id < 1) return fail(std::string(kNeedsEmployee));
  if (input.amount_cents < 1) return fail(std::string(kNeedsAmount));
  if (!is_one_of(kReasonCodes, input.reason_code)) {
    return fail(std::string(kUnknownReason) + input.reason_code + std::string(kExpectedReasons));
  }
  return {};
}

}  // namespace

Result<std::vector<EmployeeDeduction>> list_employee_deductions(db::Connection& connection,
                                                                const std::optional<std::string>& status) {
  // This one flag picks the query and decides the bind, which must agree: the unfiltered query has
  // no parameter to bind.
  const bool filtered = status && !status->empty();
  if (filtered && !is_one_of(kDeductionStatuses, *status)) {
    return fail(std::string(kUnknownStatus) + *status + "'");
  }
  auto statement = connection.prepare(filtered ? kListOfStatus : kListAll);
  if (!statement) return fail(with_prefix(kListDeductions, statement.error()));
  if (filtered) {
    if (auto bound = statement->bind(1, *status); !bound) return fail(with_prefix(kListDeductions, bound.error()));
  }
  return read_deductions(*statement, kListDeductions);
}

Result<EmployeeDeduction> create_deduction(db::Connection& connection, const DeductionInput& input) {
  if (auto checked = check_deduction_input(input); !checked) return fail(checked.error());
  // A note of nothing but white space is stored as an empty text.
  const std::string note(trim_unicode_white_space(input.note));
  auto inserted =
      connection.run(kInsert, input.user_id, input.amount_cents, input.reason_code, note, input.incident_date);
  if (!inserted) return fail(with_prefix(kInsertDeduction, inserted.error()));
  // Must be read before anything else inserts on this connection, as the connection remembers only
  // its latest insert.
  const std::int64_t id = connection.last_insert_rowid();

  // The row is stored from here on; a failed read-back is still reported.
  auto statement = connection.prepare(kSelectOne);
  if (!statement) return fail(with_prefix(kQueryCreatedDeduction, statement.error()));
  if (auto bound = statement->bind(1, id); !bound) return fail(with_prefix(kQueryCreatedDeduction, bound.error()));
  auto rows = read_deductions(*statement, kQueryCreatedDeduction);
  // read_deductions has already put the prefix on this error; adding it again would show it twice.
  if (!rows) return fail(rows.error());
  if (rows->empty()) return fail(with_prefix(kQueryCreatedDeduction, "no row"));
  return std::move(rows->front());
}

Status cancel_deduction(db::Connection& connection, std::int64_t deduction_id) {
  auto changed = connection.run(kCancel, deduction_id);
  if (!changed) return fail(with_prefix(kCancelDeduction, changed.error()));
  // No row changed means either an unknown id or a deduction no longer pending, and the text
  // covers both. Cancelling the same id twice therefore fails the second time.
  if (*changed == 0) return fail(std::string(kNotPending));
  return {};
}

// The handlers read their arguments before opening the database, so a malformed call fails without
// a connection.
void register_deduction_commands(CommandTable& table) {
  table.add("deduction_create", [](CommandContext& call) -> CommandResult {
    auto input = call.record("input", read_deduction_input);
    if (!input) return fail(input.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    auto created = create_deduction(*connection, *input);
    if (!created) return fail(created.error());
    return json(*created);
  });
  table.add("deduction_list", [](CommandContext& call) -> CommandResult {
    auto status = call.optional<std::string>("status");
    if (!status) return fail(status.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    // The outer result says whether the argument could be read, the inner optional whether it was
    // given; only the outer one is unwrapped here.
    auto deductions = list_employee_deductions(*connection, *status);
    if (!deductions) return fail(deductions.error());
    return list_json(*deductions);
  });
  table.add("deduction_cancel", [](CommandContext& call) -> CommandResult {
    auto id = call.required<std::int64_t>("id");
    if (!id) return fail(id.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    if (auto cancelled = cancel_deduction(*connection, *id); !cancelled) return fail(cancelled.error());
    return json(nullptr);
  });
}

}  // namespace mt::payroll
