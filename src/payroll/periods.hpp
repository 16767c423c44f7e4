// Stored payroll periods read back: one period with its sums, the whole
// detail (entries with lines, payments and lateness rows, and adjustments),
// the list, and the commands that read them or finalize a draft.
//
//   auto detail = load_payroll_period_detail(connection, period_id);
//
// Sums saturate at the int64 ends (the arithmetic that wrote the entries
// saturates too), so no stored figure can make a period unreadable.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "payroll/payroll_records.hpp"

namespace mt::payroll {

inline constexpr std::string_view kPeriodNotFound = "Payroll period not found";

// The eleven stored columns of payroll_periods p and the five sums; the
// caller appends its condition or ordering.
std::string period_select_with_sums();

// "paid" when nothing is owed or the payments reach it, "unpaid" when
// nothing is paid, else "partial".
std::string payment_status(std::int64_t net_cents, std::int64_t paid_cents);

// Each registers saturating_sum on the connection it is handed.
Result<PayrollPeriod> load_payroll_period(db::Connection& connection, std::int64_t period_id);
// Every payroll_adjustments row of the period by id: run adjustments and
// ledger links alike ("Query adjustments: " + cause).
Result<std::vector<PayrollAdjustment>> load_period_adjustments(db::Connection& connection, std::int64_t period_id);
// Every payment of the period's entries, newest paid_at first and, for equal
// paid_at, higher id first ("Query payments: " + cause); none for an unknown
// period.
Result<std::vector<Payment>> load_period_payments(db::Connection& connection, std::int64_t period_id);
Result<PayrollPeriodDetail> load_payroll_period_detail(db::Connection& connection, std::int64_t period_id);
Result<std::vector<PayrollPeriod>> list_payroll_periods(db::Connection& connection);

// payroll_list_periods, payroll_get_period, payroll_finalize and
// lateness_override_list.
void register_period_commands(CommandTable& table);

}  // namespace mt::payroll
