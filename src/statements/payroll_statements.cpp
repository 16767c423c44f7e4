/*
 * Turns a stored payroll period, or a preview computed on the spot, into a stored batch of
 * statements, and answers the commands that prepare a batch and read one back. Both sources are
 * first reduced to the same PayrollResult, so a single path follows: entries are matched to active
 * employees, built into snapshot texts, stored as deliveries together with their batch in one
 * transaction, and read back. Locks are taken in a fixed order: delivery, database, then payroll
 * writes inside prepare_statement_batch. Lower-level errors are mostly folded into a few short
 * codes on the way out.
 */
#include "statements/payroll_statements.hpp"

#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/db_crypto.hpp"
#include "core/text_encoding.hpp"
#include "payroll/attendance_currency.hpp"
#include "payroll/computation.hpp"
#include "payroll/deductions.hpp"
#include "payroll/loan_reads.hpp"
#include "payroll/payroll_frame.hpp"
#include "payroll/periods.hpp"
#include "statements/phone_numbers.hpp"

namespace mt::statements {
namespace {

// Fills the status of the statement period when no stored period supplies one.
constexpr std::string_view kPreviewStatus = "preview";

// The underlying error text is dropped here; callers of these two see only the code.
Failure<std::string> database_failure() { return fail(std::string(kDatabaseError)); }
Failure<std::string> payroll_invalid() { return fail(std::string(kPayrollInvalid)); }

// One active employee as a batch reads it; NULL phone and department are "".
struct ActiveEmployee {
  // Payroll entries, selections and delivery rows refer to an employee by this number, while the
  // attendance lookup goes by `code`.
  std::int64_t uid = 0;
  std::string name;
  std::string phone;
  std::string code;  // users.user_id
  std::string department;
};

// The payroll result a batch is made of.
struct PayrollResult {
  StatementPeriod period;
  std::optional<std::vector<std::int64_t>> selection;  // none: every employee
  std::vector<payroll::PayrollEntry> entries;
  std::unordered_set<std::int64_t> uncalculated;  // uids the preview could not price
};

// Every load failure becomes "payroll_invalid". `uncalculated` stays empty, so each entry of a
// stored period counts as priced and gets a statement.
Result<PayrollResult> stored_period(db::Connection& connection, std::int64_t period_id) {
  auto detail = payroll::load_payroll_period_detail(connection, period_id);
  if (!detail) return payroll_invalid();
  const auto& period = detail->period;
  return PayrollResult{{period.start_date, period.end_date, period.name, period.status, period.currency},
                       period.user_ids,
                       std::move(detail->entries),
                       {}};
}

// One blocking issue refuses the whole preview. A missing rate that passes that check only marks
// its employee, whose entry stays in the list and later becomes a recipient without a statement.
Result<PayrollResult> computed_preview(db::Connection& connection, const PayrollSource& source) {
  auto run = payroll::compute_payroll(connection, source.start_date, source.end_date, source.adjustments,
                                      source.user_ids);
  if (!run) return payroll_invalid();
  if (payroll::first_blocking_issue(run->issues)) return payroll_invalid();
  PayrollResult result{{run->period_start, run->period_end, run->period_name, std::string(kPreviewStatus),
                        run->currency},
                       source.user_ids,
                       std::move(run->entries),
                       {}};
  for (const auto& issue : run->issues) {
    // An issue without a user id cannot be tied to an entry, so it marks nobody.
    if (issue.code == payroll::kIssueMissingRate && issue.user_id) result.uncalculated.insert(*issue.user_id);
  }
  return result;
}

// In uid order: the order of the employees appended without a result.
Result<std::vector<ActiveEmployee>> active_employees(db::Connection& connection) {
  auto query = connection.prepare(
      "SELECT uid, name, COALESCE(phone, ''), user_id, COALESCE(department, '') FROM users "
      "WHERE deleted_at IS NULL ORDER BY uid");
  if (!query) return fail(query.error());
  std::vector<ActiveEmployee> employees;
  while (true) {
    auto row = query->step();
    if (!row) return fail(row.error());
    // A step that yields no row is the only successful way out of the loop; a failed step returns
    // its error instead of a partial list.
    if (!*row) return employees;
    employees.push_back({query->int64(0), query->text(1), query->text(2), query->text(3), query->text(4)});
  }
}

// Read once for a batch and handed to each build_statement call, so all its statements draw on the
// same lists. One failed read fails all three.
Result<StatementLists> statement_lists(db::Connection& connection) {
  StatementLists lists;
  auto loans = payroll::list_employee_loans(connection, std::nullopt);
  if (!loans) return fail(loans.error());
  lists.loans = std::move(*loans);
  auto pending = payroll::list_employee_deductions(connection, std::string("pending"));
  if (!pending) return fail(pending.error());
  lists.pending_deductions = std::move(*pending);
  auto recoveries = list_loan_recoveries(connection);
  if (!recoveries) return fail(recoveries.error());
  lists.recoveries = std::move(*recoveries);
  return lists;
}

// A name made only of white space gives way to the code: name "  " with code "E7" shows as "E7".
// Any other name is returned as stored, with its outer spaces.
std::string display_name(const ActiveEmployee& employee) {
  return trim_unicode_white_space(employee.name).empty() ? employee.code : employee.name;
}

// A missing selection admits everyone, but one that is present and empty admits nobody.
bool admitted(const std::optional<std::vector<std::int64_t>>& selection, std::int64_t uid) {
  if (!selection) return true;
  for (const auto selected : *selection) {
    if (selected == uid) return true;
  }
  return false;
}

// A recipient made from an entry, with its statement's stored text; no
// snapshot for a recipient without a result.
struct Prepared {
  Recipient recipient;
  std::string snapshot;
};

// Completes the recipients in place: a ready one may become a duplicate, and each stored one
// receives its delivery id. A failure can leave earlier rows of the loop written, so this must run
// inside the caller's transaction, which is committed only once the batch row is stored too.
Status store_deliveries(db::Connection& connection, std::vector<Prepared>& prepared,
                        const std::unordered_map<std::string, int>& numbers, const WhatsAppConfig& config) {
  auto insert = connection.prepare(
      "INSERT INTO payroll_whatsapp_deliveries (id, user_id, phone, snapshot) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (id) DO NOTHING");
  if (!insert) return database_failure();
  // A statement met again after its recipient changed is offered afresh.
  auto reoffer = connection.prepare(
      "UPDATE payroll_whatsapp_deliveries SET status = 'ready', error_code = NULL "
      "WHERE id = ?1 AND status = 'changed_recipient'");
  if (!reoffer) return database_failure();
  for (auto& [recipient, snapshot] : prepared) {
    // There is no snapshot to digest or send here, so the recipient keeps an empty delivery id and
    // gets no row.
    if (recipient.status == kStatusMissingCalculation) continue;
    // Only a ready recipient can turn into a duplicate; one with a phone problem keeps that
    // reason. The counts cover all active employees, so a number shared with somebody outside the
    // selection is a duplicate as well. Two employees on one number give a count of 2, and both
    // are marked. Their rows are stored all the same.
    if (recipient.status == kStatusReady) {
      const auto counted = numbers.find(recipient.phone);
      if (counted != numbers.end() && counted->second > 1) recipient.status = std::string(kStatusDuplicatePhone);
    }
    auto id = delivery_id(snapshot, recipient.phone, config);
    if (!id) return database_failure();
    // The statement is reused for every recipient, so it has to be reset before new values are
    // bound.
    if (!insert->reset() || !insert->bind_all(*id, recipient.user_id, recipient.phone, snapshot) || !insert->run()) {
      return database_failure();
    }
    if (!reoffer->reset() || !reoffer->bind_all(*id) || !reoffer->run()) return database_failure();
    recipient.delivery_id = std::move(*id);
  }
  return {};
}

// The JSON freezes the recipients with their preparation statuses, so the batch has to be complete
// before this call.
Status store_batch(db::Connection& connection, const Batch& batch) {
  auto stored = connection.run("INSERT INTO payroll_whatsapp_batches (id, recipients) VALUES (?1, ?2)", batch.id,
                               write_batch_json(batch));
  if (!stored) return database_failure();
  return {};
}

// The warnings that the attendance of the statements' days is not current:
// their pay and attendance blocks show what is stored, which a
// recalculation would change. Employees in uid order, the order of the
// recipients without a result.
Result<std::vector<payroll::PayrollIssue>> attendance_warnings(const PayrollSource& source,
                                                               db::Connection& connection) {
  std::string start = source.start_date;
  std::string end = source.end_date;
  std::optional<std::vector<std::int64_t>> selection = source.user_ids;
  // The dates and user ids of the source belong to previews only; for a stored period they come
  // from the period itself.
  if (source.kind == PayrollSource::Kind::Period) {
    auto period = payroll::load_payroll_period(connection, source.period_id);
    if (!period) return database_failure();
    start = period->start_date;
    end = period->end_date;
    selection = period->user_ids;
  }
  auto employees = active_employees(connection);
  if (!employees) return database_failure();
  std::erase_if(*employees, [&](const ActiveEmployee& employee) { return !admitted(selection, employee.uid); });
  // Left unset when there is no selection, so that "no selection" and "a selection matching
  // nobody" remain different in the call below.
  std::optional<std::vector<std::string>> numbers;
  if (selection) {
    numbers.emplace();
    for (const ActiveEmployee& employee : *employees) numbers->push_back(employee.code);
  }
  auto days = payroll::payable_days_not_current(connection, start, end, numbers);
  if (!days) return database_failure();
  const auto dates = payroll::not_current_dates(*days);
  std::vector<payroll::PayrollIssue> warnings;
  for (const ActiveEmployee& employee : *employees) {
    // The dates are keyed by employee code, not by uid; an employee without an entry has nothing
    // out of date and gets no warning.
    if (const auto found = dates.find(employee.code); found != dates.end()) {
      payroll::add_not_current_warnings(employee.uid, employee.name, employee.code, found->second, warnings);
    }
  }
  return warnings;
}

// Arguments are read before any lock, so a malformed request fails without waiting for a running
// send.
CommandResult prepare_command(CommandContext& call) {
  auto source = call.record("source", read_payroll_source);
  if (!source) return fail(source.error());
  auto locale = call.required<std::string>("locale");
  if (!locale) return fail(locale.error());

  auto delivery = lock_whatsapp_writes();
  std::shared_lock database(call.db_lock());
  auto data_dir = resolve_app_data_dir(call.app());
  if (!data_dir) return fail(data_dir.error());
  // Not validated: a manual configuration with empty ids is normal here.
  auto config = read_whatsapp_config(*data_dir, call.key());
  if (!config) return fail(config.error());
  auto connection = open_statements_database(call.app());
  if (!connection) return fail(connection.error());
  // Sending holds the delivery lock, so a row still 'sending' now is one a
  // stopped send left behind. Done before anything else and kept even when
  // the preparation then fails.
  if (auto recovered = mark_interrupted_deliveries(*connection); !recovered) return fail(recovered.error());
  auto batch = prepare_statement_batch(*source, *connection, *locale, *config);
  if (!batch) return fail(batch.error());
  // The batch is committed and the payroll write lock released by now. A failure here answers with
  // an error, but the stored batch remains.
  auto warnings = attendance_warnings(*source, *connection);
  if (!warnings) return fail(warnings.error());
  json reply = batch_json(*batch);
  reply["issues"] = *warnings;
  return reply;
}

// Takes no delivery lock, so it need not wait for a send in progress, and it leaves 'sending' rows
// alone because they may belong to that send.
CommandResult batch_status_command(CommandContext& call) {
  auto batch_id = call.required<std::string>("batchId");
  if (!batch_id) return fail(batch_id.error());
  std::shared_lock database(call.db_lock());
  auto connection = open_statements_database(call.app());
  if (!connection) return fail(connection.error());
  auto batch = load_batch_state(*connection, *batch_id);
  if (!batch) return fail(batch.error());
  return batch_json(*batch);
}

}  // namespace

Result<db::Connection> open_statements_database(const AppHandle& app) {
  // The path is resolved only for its error, which passes through unchanged; the same failure
  // inside open_database_connection would come out as "database".
  auto path = database_file_path(app);
  if (!path) return fail(path.error());
  auto connection = open_database_connection(app);
  if (!connection) return database_failure();
  return connection;
}

Result<Batch> prepare_statement_batch(const PayrollSource& source, db::Connection& connection,
                                      std::string_view locale, const WhatsAppConfig& config,
                                      const engine::LocalClock& clock) {
  // Checked before the payroll lock is taken or anything is read.
  if (locale != "en" && locale != "ar") return fail(std::string(kLocaleError));
  // No payroll, payment, deduction or loan change while the result is read
  // and the statements are built.
  auto payroll_lock = payroll::lock_payroll_writes();

  auto result = source.kind == PayrollSource::Kind::Period ? stored_period(connection, source.period_id)
                                                           : computed_preview(connection, source);
  if (!result) return fail(result.error());
  auto employees = active_employees(connection);
  if (!employees) return database_failure();
  auto lists = statement_lists(connection);
  if (!lists) return database_failure();

  Batch batch;
  auto batch_id = random_uuid_v4();
  if (!batch_id) return database_failure();
  batch.id = std::move(*batch_id);
  batch.currency = result->period.currency;

  // Each phone normalised once; how many active employees share each
  // number, however it was written.
  std::vector<Result<std::string>> normalised;
  // Runs parallel to `employees`: index i is the same person in both, and `by_uid` leads from an
  // entry's user id to that index.
  normalised.reserve(employees->size());
  std::unordered_map<std::string, int> numbers;
  std::unordered_map<std::int64_t, std::size_t> by_uid;
  for (std::size_t i = 0; i < employees->size(); ++i) {
    const ActiveEmployee& employee = (*employees)[i];
    by_uid.emplace(employee.uid, i);
    normalised.push_back(normalize_phone_number(employee.phone, config.default_country));
    // Only numbers that normalised are counted, so employees with missing or unusable phones never
    // become duplicates of each other.
    if (normalised.back()) ++numbers[*normalised.back()];
  }

  std::vector<Prepared> prepared;
  std::unordered_set<std::int64_t> listed;
  for (auto& entry : result->entries) {
    const auto found = by_uid.find(entry.user_id);
    if (found == by_uid.end()) continue;  // deleted since the run
    const ActiveEmployee& employee = (*employees)[found->second];
    const Result<std::string>& number = normalised[found->second];
    const bool uncalculated = result->uncalculated.contains(employee.uid);
    Prepared made;
    Recipient& recipient = made.recipient;
    recipient.user_id = employee.uid;
    recipient.name = display_name(employee);
    recipient.phone = number ? *number : employee.phone;
    // A missing calculation outranks a phone problem. Otherwise the error text of
    // normalize_phone_number becomes the status as it is, so its errors must be valid recipient
    // statuses.
    recipient.status = uncalculated ? std::string(kStatusMissingCalculation)
                                    : (number ? std::string(kStatusReady) : number.error());
    // Skipping this leaves the net amount unset and the snapshot empty, which is what
    // store_deliveries expects of a recipient without a calculation.
    if (!uncalculated) {
      recipient.net_cents = entry.net_cents;
      // The entry is moved into the statement, so whatever is needed from it has to be read before
      // this call.
      auto statement = build_statement(connection, std::move(entry), result->period,
                                       {employee.uid, employee.code, employee.department}, locale, *lists, clock);
      if (!statement) return database_failure();
      made.snapshot = write_statement_json(*statement);
    }
    // Uncalculated employees are listed too; otherwise the loop over the remaining employees would
    // append them a second time.
    listed.insert(employee.uid);
    prepared.push_back(std::move(made));
  }

  // Opened only after all statements are built, which keeps the write transaction short. An
  // immediate transaction claims SQLite's write lock at once, so a busy database shows here and
  // not halfway through the inserts.
  auto transaction = db::Transaction::begin(connection, db::TransactionKind::Immediate);
  if (!transaction) return database_failure();
  if (auto stored = store_deliveries(connection, prepared, numbers, config); !stored) return fail(stored.error());
  // The recipients are moved out only now because store_deliveries still had to set their delivery
  // ids and duplicate statuses.
  for (auto& made : prepared) batch.recipients.push_back(std::move(made.recipient));

  // Adds the covered employees that had no entry. With selection 3, 5, 9 and entries for 9 and 3,
  // the batch lists 9, 3 and then 5. Their phone stays as stored, and they have no net amount and
  // no delivery.
  for (const auto& employee : *employees) {
    if (listed.contains(employee.uid) || !admitted(result->selection, employee.uid)) continue;
    Recipient recipient;
    recipient.user_id = employee.uid;
    recipient.name = display_name(employee);
    recipient.phone = employee.phone;
    recipient.status = std::string(kStatusMissingCalculation);
    batch.recipients.push_back(std::move(recipient));
  }
  // Both fields must be set before store_batch, which writes the batch as it stands.
  batch.connection = connection_fingerprint(config);
  batch.sender = config.transport == kTransportCloud ? config.phone_number_id : std::string();

  if (auto stored = store_batch(connection, batch); !stored) return fail(stored.error());
  if (auto committed = transaction->commit(); !committed) return database_failure();
  // Read back instead of returning `batch`, whose statuses are those of preparation: a statement
  // submitted earlier is "ready" in it, while its delivery row says "submitted".
  return load_batch_state(connection, batch.id);
}

void register_payroll_statements_commands(CommandTable& table) {
  table.add("whatsapp_prepare", prepare_command);
  table.add("whatsapp_batch_status", batch_status_command);
}

}  // namespace mt::statements
