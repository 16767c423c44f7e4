/*
 * Binds the loan command names to the routines that carry them out. A handler reads its arguments
 * first, then opens the payroll database, runs one routine and turns the result into JSON or a
 * failure. The first failure ends the handler, so an unreadable argument is answered before the
 * database is opened or the lock taken. The commands that change a loan take the payroll write
 * lock here, except loan_resume, whose routine takes it; loan_list only reads and goes without.
 */
#include "payroll/loan_commands.hpp"

#include <nlohmann/json.hpp>

#include "payroll/loan_create.hpp"
#include "payroll/loan_lifecycle.hpp"
#include "payroll/loan_reads.hpp"
#include "payroll/loan_repayment.hpp"
#include "payroll/payroll_frame.hpp"
#include "payroll/record_json.hpp"

namespace mt::payroll {
namespace {

// A failure passes through with its text unchanged; a loan becomes JSON through the to_json of
// LoanDetail.
CommandResult answer(Result<LoanDetail> detail) {
  if (!detail) return fail(detail.error());
  return json(*detail);
}

// Reads the integer argument `key`, opens the connection, takes the payroll
// write lock and hands both to `work`.
template <class Work>
CommandResult with_locked_loan_argument(CommandContext& call, std::string_view key, Work work) {
  auto id = call.required<std::int64_t>(key);
  if (!id) return fail(id.error());
  // `opened` stays alive until `work` has returned, so the connection handed over by reference is
  // valid for the whole call.
  auto opened = open_locked_payroll_database(call.app());
  if (!opened) return fail(opened.error());
  return work(opened->connection, *id);
}

}  // namespace

void register_loan_commands(CommandTable& table) {
  table.add("loan_create", [](CommandContext& call) -> CommandResult {
    // Only the shape of the record is settled here; ranges and the start date are checked by
    // create_loan.
    auto input = call.record("input", read_loan_input);
    if (!input) return fail(input.error());
    auto opened = open_locked_payroll_database(call.app());
    if (!opened) return fail(opened.error());
    return answer(create_loan(opened->connection, *input));
  });

  // Lists without the lock: a run's transaction is seen before or after its commit.
  table.add("loan_list", [](CommandContext& call) -> CommandResult {
    // There are two layers: the outer result fails when the argument cannot be read, while the
    // optional inside it is empty when no status was given, which lists every loan.
    auto status = call.optional<std::string>("status");
    if (!status) return fail(status.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    auto loans = list_employee_loans(*connection, *status);
    if (!loans) return fail(loans.error());
    return list_json(*loans);
  });

  table.add("loan_pause", [](CommandContext& call) -> CommandResult {
    return with_locked_loan_argument(call, "id", [](db::Connection& connection, std::int64_t id) {
      // Calls change_loan_status, not set_loan_status: the lock is already held here and the
      // latter would take it again.
      return answer(change_loan_status(connection, id, "paused"));
    });
  });

  // set_loan_status takes the lock itself, so this command must not.
  table.add("loan_resume", [](CommandContext& call) -> CommandResult {
    auto id = call.required<std::int64_t>("id");
    if (!id) return fail(id.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    return answer(set_loan_status(*connection, *id, "active"));
  });

  table.add("loan_defer_installment", [](CommandContext& call) -> CommandResult {
    // The id is that of the instalment; defer_loan_installment finds the loan through it.
    return with_locked_loan_argument(call, "installmentId", [](db::Connection& connection, std::int64_t id) {
      return answer(defer_loan_installment(connection, id));
    });
  });

  table.add("loan_cancel", [](CommandContext& call) -> CommandResult {
    return with_locked_loan_argument(call, "id", [](db::Connection& connection, std::int64_t id) -> CommandResult {
      // The loan row is gone after a cancel, so success answers null instead of a detail.
      if (auto cancelled = cancel_loan(connection, id); !cancelled) return fail(cancelled.error());
      return json(nullptr);
    });
  });

  table.add("loan_write_off", [](CommandContext& call) -> CommandResult {
    auto id = call.required<std::int64_t>("id");
    if (!id) return fail(id.error());
    // Must be present as text; a blank note gets this far and is refused by write_off_loan.
    auto note = call.required<std::string>("note");
    if (!note) return fail(note.error());
    auto opened = open_locked_payroll_database(call.app());
    if (!opened) return fail(opened.error());
    return answer(write_off_loan(opened->connection, *id, *note));
  });

  table.add("loan_repay_manual", [](CommandContext& call) -> CommandResult {
    auto id = call.required<std::int64_t>("id");
    if (!id) return fail(id.error());
    // A whole number of cents, handed on as sent; no range is checked here.
    auto amount = call.required<std::int64_t>("amountCents");
    if (!amount) return fail(amount.error());
    auto note = call.required<std::string>("note");
    if (!note) return fail(note.error());
    auto opened = open_locked_payroll_database(call.app());
    if (!opened) return fail(opened.error());
    return answer(repay_loan_manually(opened->connection, *id, *amount, *note));
  });
}

}  // namespace mt::payroll
