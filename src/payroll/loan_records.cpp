/*
 * Translates loans between database rows, command input and JSON. Rows and input are read field by
 * field into a record, and the reader's result at the end gives either the record or the failure.
 * On the way out, a loan alone and a loan with its detail share one writer for the common fields.
 * The key names are the interface seen by the callers of the commands.
 */
#include "payroll/loan_records.hpp"

#include <nlohmann/json.hpp>

#include "core/row_reader.hpp"
#include "dispatch/record_reader.hpp"
#include "payroll/record_json.hpp"

namespace mt::payroll {
namespace {

// Adds to `out` without clearing it, so a caller can put more keys beside these; a field added
// here appears in both JSON forms of a loan.
void write_loan_fields(json& out, const Loan& loan) {
  out["id"] = loan.id;
  out["user_id"] = loan.user_id;
  out["principal_cents"] = loan.principal_cents;
  out["interest_bp"] = loan.interest_bp;
  out["installments_count"] = loan.installments_count;
  out["repayment_start"] = loan.repayment_start;
  out["note"] = loan.note;
  out["status"] = loan.status;
  out["written_off_note"] = loan.written_off_note;
  out["disbursed_at"] = loan.disbursed_at;
  out["created_at"] = loan.created_at;
}

}  // namespace

// The columns named here have to be among those selected through kLoanColumns. Failures are not
// checked field by field; they surface in the result at the end.
Result<Loan> read_loan_row(const db::Statement& row) {
  Loan loan;
  db::RowReader columns(row);
  columns.integer("id", loan.id);
  columns.integer("user_id", loan.user_id);
  columns.integer("principal_cents", loan.principal_cents);
  columns.integer("interest_bp", loan.interest_bp);
  columns.integer("installments_count", loan.installments_count);
  columns.text("repayment_start", loan.repayment_start);
  columns.text("note", loan.note);
  columns.text("status", loan.status);
  columns.text("written_off_note", loan.written_off_note);
  columns.text("disbursed_at", loan.disbursed_at);
  columns.text("created_at", loan.created_at);
  return columns.result(std::move(loan));
}

Result<LoanInstallment> read_loan_installment_row(const db::Statement& row) {
  LoanInstallment installment;
  db::RowReader columns(row);
  columns.integer("id", installment.id);
  columns.integer("loan_id", installment.loan_id);
  columns.integer("seq", installment.seq);
  columns.text("due_date", installment.due_date);
  columns.integer("amount_cents", installment.amount_cents);
  columns.integer("recovered_cents", installment.recovered_cents);
  // May be NULL, unlike the other columns, so the record keeps it as an optional.
  columns.nullable("recovered_period_id", installment.recovered_period_id);
  return columns.result(std::move(installment));
}

// The employee and the principal are required, the rest may be left out. Only the shape is checked
// here, so a principal of 0 passes and is refused by create_loan.
Result<LoanInput> read_loan_input(const json& value) {
  LoanInput input;
  auto fields = RecordReader::plain(value, "struct LoanInput");
  fields.integer("user_id", input.user_id);
  fields.integer("principal_cents", input.principal_cents);
  fields.integer_if_present("interest_bp", input.interest_bp);
  // Stays optional in the record, as does the start, because create_loan must tell a value left
  // out from one given: both missing mean an open balance.
  fields.optional_integer("installments_count", input.installments_count);
  fields.optional_text("repayment_start", input.repayment_start);
  fields.text_if_present("note", input.note);
  return fields.result(std::move(input));
}

// The to_json functions have to stay in the namespace of their types, since nlohmann finds them by
// argument-dependent lookup.
void to_json(json& out, const Loan& loan) {
  out = json::object();
  write_loan_fields(out, loan);
}

void to_json(json& out, const LoanInstallment& installment) {
  out = json::object();
  out["id"] = installment.id;
  out["loan_id"] = installment.loan_id;
  out["seq"] = installment.seq;
  out["due_date"] = installment.due_date;
  out["amount_cents"] = installment.amount_cents;
  out["recovered_cents"] = installment.recovered_cents;
  // The key is written whether or not a period is recorded.
  out["recovered_period_id"] = optional_json(installment.recovered_period_id);
}

void to_json(json& out, const LoanDetail& detail) {
  out = json::object();
  // The loan's fields stand at the top level beside the instalments and balances, not under a key
  // of their own.
  write_loan_fields(out, detail.loan);
  out["installments"] = list_json(detail.installments);
  out["total_repayable_cents"] = detail.total_repayable_cents;
  out["outstanding_cents"] = detail.outstanding_cents;
}

}  // namespace mt::payroll
