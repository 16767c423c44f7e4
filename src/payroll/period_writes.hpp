// Saving payroll periods: a run becomes a draft period in one transaction
// that also books what the run takes from pending standalone deductions and
// due loan instalments, and closes the loans that are then fully repaid; a
// draft is recomputed in place, or deleted with those amounts given back.
//
//   auto opened = open_locked_payroll_database(call.app());
//   auto detail = generate_payroll_period(opened->connection, request);
//
// The caller holds the payroll write lock. Deduction commands do not take
// it, so a pending deduction may change between the computation and the
// write: the write then fails with a "retry" text and leaves nothing behind.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "payroll/payroll_records.hpp"

namespace mt::payroll {

struct GenerateRequest {
  std::string start;  // "YYYY-MM-DD", stored as received
  std::string end;
  std::optional<std::string> name;   // none: ''
  std::optional<std::string> notes;  // none: ''
  std::vector<PayrollAdjustment> adjustments;  // id and period_id ignored
  std::optional<std::vector<std::int64_t>> user_ids;  // none: every employee
};

// The computed entries of `period_id` with their lines and lateness rows, in
// the given order, inside the caller's transaction. New row ids.
Status insert_payroll_entries(db::Connection& connection, std::int64_t period_id,
                              const std::vector<PayrollEntry>& entries);

// Computes the run, refuses blocking issues and empty runs, then writes the
// period and its ledger bookings in one transaction and reads the detail
// back. `before_write` runs after the computation and before the
// transaction begins (tests change the ledgers there).
Result<PayrollPeriodDetail> generate_payroll_period(db::Connection& connection, const GenerateRequest& request,
                                                    const std::function<void()>& before_write = {});

// Recomputes a draft over its stored dates, selection and adjustments (the
// ledger links replayed as fixed deductions, nothing new taken, the
// period's waivers applied) and replaces its entries; refuses finalized
// periods and periods with payments. The caller holds the lock.
Result<PayrollPeriodDetail> recalculate_payroll_period(db::Connection& connection, std::int64_t period_id);

// Gives back what a draft took from deductions and loan instalments
// (counting what other periods took) and deletes it with its rows; a
// finalized or unknown period changes nothing. The caller holds the lock.
Status delete_payroll_period(db::Connection& connection, std::int64_t period_id);

// payroll_generate, payroll_recalculate and payroll_delete_period.
void register_period_write_commands(CommandTable& table);

}  // namespace mt::payroll
