// Money paid against the entries of finalized periods: one payment of a
// chosen amount, the whole remaining balance of several entries of one
// period at once, and the deletion of one payment (a period's payments are
// read with load_payroll_period_detail or load_period_payments).
//
//   auto opened = open_locked_payroll_database(call.app());
//   auto entry = record_payment(opened->connection, input);
//
// An entry's payments never exceed its net pay: each write reads what is
// already paid inside its own transaction, and the caller holds the payroll
// write lock, so no other writer of payments or net pay comes in between.
#pragma once

#include <cstdint>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "payroll/payroll_records.hpp"

namespace mt::payroll {

// Checks the input, stores one payment of an entry of a finalized period
// within its remaining net pay, and answers the entry as its period now
// loads. A failure to load it comes after the commit: the payment stays.
Result<PayrollEntry> record_payment(db::Connection& connection, const PaymentInput& input);

// Pays each listed entry of one finalized period its whole remaining
// balance, all or nothing; an entry with nothing left gets no row, a
// repeated id is paid once. Answers the period's detail after the commit.
Result<PayrollPeriodDetail> record_bulk_payments(db::Connection& connection, const BulkPaymentInput& input);

// Whatever the period's status ("Payment record not found" when there is no
// such payment).
Status delete_payment(db::Connection& connection, std::int64_t payment_id);

// payroll_record_payment, payroll_record_bulk_payments,
// payroll_list_payments and payroll_delete_payment.
void register_payment_commands(CommandTable& table);

}  // namespace mt::payroll
