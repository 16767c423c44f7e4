/*
 * Records payments against payroll entries, deletes them, and offers both, with a period's list,
 * as commands. Both paying paths run in one order: check the input, begin the transaction, read
 * the entry with its period's status, sum what is already paid, insert, commit. Only then is the
 * period loaded for the answer, so it includes the new rows. The balance is worked out each time
 * as net pay less the sum of payment rows, so deleting a payment reopens it with no further
 * update. The functions take no lock; the writing commands do.
 */
#include "payroll/payments.hpp"

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "core/db_queries.hpp"
#include "core/saturating.hpp"
#include "payroll/failure_text.hpp"
#include "payroll/payroll_frame.hpp"
#include "payroll/periods.hpp"
#include "payroll/record_json.hpp"

namespace mt::payroll {
namespace {

// Texts ending in a colon and a space are prefixes, completed where the failure occurs with the
// refused value or the underlying error; the others are whole messages.
constexpr std::string_view kAmountNotPositive = "Payment amount must be greater than zero";
constexpr std::string_view kInvalidMethod = "Invalid payment method: ";
constexpr std::string_view kInvalidPaidAt = "Invalid paid_at date: ";
constexpr std::string_view kFinalizedOnly = "Payments can only be recorded for finalized payroll periods";
constexpr std::string_view kExceedsRemaining = "Payment exceeds the employee's remaining net pay";
constexpr std::string_view kEntryNotFound = "Payroll entry not found";
constexpr std::string_view kUpdatedEntryNotFound = "Updated payroll entry not found";
constexpr std::string_view kBeginPayment = "Begin payment transaction: ";
constexpr std::string_view kFetchEntry = "Fetch payroll entry: ";
constexpr std::string_view kCalculateRemaining = "Calculate remaining payment: ";
constexpr std::string_view kRecordPayment = "Record payment: ";
constexpr std::string_view kCommitPayment = "Commit payment: ";

constexpr std::string_view kNoEntriesSelected = "No entries selected for payment";
constexpr std::string_view kSamePeriodOnly = "Bulk payments must belong to the same payroll period";
constexpr std::string_view kNoPeriodFound = "No period found";
constexpr std::string_view kBeginBulk = "Begin transaction: ";
constexpr std::string_view kCommitBulk = "Commit bulk payment: ";

constexpr std::string_view kDeletePayment = "Delete payment: ";
constexpr std::string_view kPaymentNotFound = "Payment record not found";

// An inner join: an entry whose period row is missing gives no row and reads as not found. The
// column order is the one fetch_entry reads by position.
constexpr std::string_view kSelectEntrySql =
    "SELECT e.period_id, e.net_cents, p.status FROM payroll_entries e JOIN payroll_periods p ON p.id = e.period_id "
    "WHERE e.id = ?1";
// SUM over no rows is NULL in SQL; COALESCE turns it into 0, so an entry without payments reads as
// nothing paid.
constexpr std::string_view kSelectPaidSql = "SELECT COALESCE(SUM(amount_cents), 0) FROM payments WHERE entry_id = ?1";
constexpr std::string_view kInsertPaymentSql =
    "INSERT INTO payments (entry_id, amount_cents, method, reference, paid_at, notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr std::string_view kDeletePaymentSql = "DELETE FROM payments WHERE id = ?1";

constexpr std::string_view kFinalized = "finalized";

// The entry with its period, read inside the payment's transaction.
struct EntryOfPeriod {
  std::int64_t period_id = 0;
  std::int64_t net_cents = 0;
  std::string period_status;
};

// Every payment write checks these two the same way, before its transaction.
Status check_method_and_paid_at(const std::string& method, const std::string& paid_at) {
  // An exact, case-sensitive match: "Cash" is refused, and so is an empty text.
  if (method != "cash" && method != "bank_transfer" && method != "cheque") {
    return fail(with_quoted(kInvalidMethod, method));
  }
  // Stored as received: the three forms sort together as text.
  if (!parse_iso_date(paid_at) && !parse_timestamp_text(paid_at)) return fail(with_quoted(kInvalidPaidAt, paid_at));
  return {};
}

// None when there is no such entry.
Result<std::optional<EntryOfPeriod>> fetch_entry(db::Connection& connection, std::int64_t entry_id) {
  // Two layers to test in order: the outer Result carries a database failure, the inner optional
  // the absence of the entry. Callers dereference the entry only after both checks.
  return db::fetch_optional_row(
      connection, kSelectEntrySql,
      [](const db::Statement& row) -> Result<EntryOfPeriod> {
        return EntryOfPeriod{row.int64(0), row.int64(1), row.text(2)};
      },
      entry_id);
}

}  // namespace

Result<PayrollEntry> record_payment(db::Connection& connection, const PaymentInput& input) {
  // One cent is the least accepted. A negative row would lower the paid sum and so raise the
  // balance open to later payments.
  if (input.amount_cents < 1) return fail(std::string(kAmountNotPositive));
  if (auto checked = check_method_and_paid_at(input.method, input.paid_at); !checked) return fail(checked.error());

  auto tx = begin_payroll_transaction(connection);
  if (!tx) return fail(with_prefix(kBeginPayment, tx.error()));
  auto entry = fetch_entry(connection, input.entry_id);
  if (!entry) return fail(with_prefix(kFetchEntry, entry.error()));
  if (!*entry) return fail(std::string(kEntryNotFound));
  if ((*entry)->period_status != kFinalized) return fail(std::string(kFinalizedOnly));
  // Used here to read one integer: the value is a sum in cents, not a number of rows.
  auto paid = db::count_rows(connection, kSelectPaidSql, input.entry_id);
  if (!paid) return fail(with_prefix(kCalculateRemaining, paid.error()));
  // Paying exactly the balance is allowed. With net pay of 100000 and 60000 paid, 40000 remains:
  // 40000 passes, 40001 is refused. If the entry is already fully paid, the balance is 0 and even
  // one cent fails.
  if (input.amount_cents > saturating_sub((*entry)->net_cents, *paid)) return fail(std::string(kExceedsRemaining));
  auto inserted = connection.run(kInsertPaymentSql, input.entry_id, input.amount_cents, input.method, input.reference,
                                 input.paid_at, input.notes);
  if (!inserted) return fail(with_prefix(kRecordPayment, inserted.error()));
  if (auto committed = tx->commit(); !committed) return fail(with_prefix(kCommitPayment, committed.error()));

  auto detail = load_payroll_period_detail(connection, (*entry)->period_id);
  if (!detail) return fail(detail.error());
  // The detail is local and dropped on return, so the matching entry is moved out of it instead of
  // copied.
  for (PayrollEntry& loaded : detail->entries) {
    if (loaded.id == input.entry_id) return std::move(loaded);
  }
  return fail(std::string(kUpdatedEntryNotFound));
}

Result<PayrollPeriodDetail> record_bulk_payments(db::Connection& connection, const BulkPaymentInput& input) {
  if (input.entry_ids.empty()) return fail(std::string(kNoEntriesSelected));
  if (auto checked = check_method_and_paid_at(input.method, input.paid_at); !checked) return fail(checked.error());

  auto tx = begin_payroll_transaction(connection);
  if (!tx) return fail(with_prefix(kBeginBulk, tx.error()));
  std::optional<std::int64_t> batch_period;
  for (const std::int64_t entry_id : input.entry_ids) {
    const std::string id = std::to_string(entry_id);
    auto entry = fetch_entry(connection, entry_id);
    if (!entry) return fail("Fetch entry " + id + ": " + entry.error());
    if (!*entry) return fail("Payroll entry " + id + " not found");
    if ((*entry)->period_status != kFinalized) return fail(std::string(kFinalizedOnly));
    if (batch_period && *batch_period != (*entry)->period_id) return fail(std::string(kSamePeriodOnly));
    // Set before the skip below, so an entry with nothing left still fixes the period that later
    // ids must match and that the answer loads.
    batch_period = (*entry)->period_id;
    // Counts the rows this batch inserted already, so a repeated id is paid once.
    auto paid = db::count_rows(connection, kSelectPaidSql, entry_id);
    if (!paid) return fail("Calculate paid for " + id + ": " + paid.error());
    // For an entry with net pay of 50000 listed twice, the first pass inserts 50000; the second
    // sums 50000 as paid, gets 0 and skips. Net pay of zero or below is skipped the same way,
    // without an error.
    const std::int64_t remaining = saturating_sub((*entry)->net_cents, *paid);
    if (remaining <= 0) continue;
    auto inserted = connection.run(kInsertPaymentSql, entry_id, remaining, input.method, input.reference,
                                   input.paid_at, input.notes);
    if (!inserted) return fail("Record bulk payment for " + id + ": " + inserted.error());
  }
  // The one commit for the whole batch: a failure at a later id returns before it, so the rows
  // inserted for earlier ids are not committed either.
  if (auto committed = tx->commit(); !committed) return fail(with_prefix(kCommitBulk, committed.error()));
  // The list is not empty and each completed pass sets the period, so it has a value here; the
  // test guards the dereference below should the loop change.
  if (!batch_period) return fail(std::string(kNoPeriodFound));
  return load_payroll_period_detail(connection, *batch_period);
}

Status delete_payment(db::Connection& connection, std::int64_t payment_id) {
  auto deleted = connection.run(kDeletePaymentSql, payment_id);
  if (!deleted) return fail(with_prefix(kDeletePayment, deleted.error()));
  // The statement answers how many rows it removed; an unknown id is no SQL error, so zero has to
  // be turned into a failure here.
  if (*deleted == 0) return fail(std::string(kPaymentNotFound));
  return {};
}

void register_payment_commands(CommandTable& table) {
  table.add("payroll_record_payment", [](CommandContext& call) -> CommandResult {
    // Arguments are read before the database is opened, so a malformed call never waits for the
    // write lock.
    auto input = call.record("input", read_payment_input);
    if (!input) return fail(input.error());
    // Keeps the connection and the write lock together until the handler returns, which covers the
    // commit and the reload of the period after it.
    auto opened = open_locked_payroll_database(call.app());
    if (!opened) return fail(opened.error());
    auto entry = record_payment(opened->connection, *input);
    if (!entry) return fail(entry.error());
    return json(*entry);
  });

  table.add("payroll_record_bulk_payments", [](CommandContext& call) -> CommandResult {
    auto input = call.record("input", read_bulk_payment_input);
    if (!input) return fail(input.error());
    auto opened = open_locked_payroll_database(call.app());
    if (!opened) return fail(opened.error());
    auto detail = record_bulk_payments(opened->connection, *input);
    if (!detail) return fail(detail.error());
    return json(*detail);
  });

  // No lock: a payment's transaction is seen before or after its commit.
  table.add("payroll_list_payments", [](CommandContext& call) -> CommandResult {
    auto period_id = call.required<std::int64_t>("periodId");
    if (!period_id) return fail(period_id.error());
    auto connection = open_payroll_database(call.app());
    if (!connection) return fail(connection.error());
    auto payments = load_period_payments(*connection, *period_id);
    if (!payments) return fail(payments.error());
    return list_json(*payments);
  });

  table.add("payroll_delete_payment", [](CommandContext& call) -> CommandResult {
    auto payment_id = call.required<std::int64_t>("paymentId");
    if (!payment_id) return fail(payment_id.error());
    // A single DELETE still needs the lock, because it changes the paid sum that a payment on
    // another thread may be about to rely on.
    auto opened = open_locked_payroll_database(call.app());
    if (!opened) return fail(opened.error());
    if (auto deleted = delete_payment(opened->connection, *payment_id); !deleted) return fail(deleted.error());
    return json(nullptr);
  });
}

}  // namespace mt::payroll
