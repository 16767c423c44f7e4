// Statement batches: one payroll period, or an unsaved preview, frozen as one
// statement per employee in the outbox (payroll_whatsapp_deliveries), and a
// batch listing every employee it covers with a preparation status.
//
// A statement's delivery id is a digest of what would be sent (its content
// without the build time, the number, and the sending connection), so
// preparing the same payroll again meets the rows it made before and leaves
// them as they are: a statement already submitted keeps its state and is
// never offered again as new. Rows are only ever inserted.
//
// Previews, exports and sending read a batch back through load_batch_state
// and its statements through the stored snapshot, never the live payroll.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "payroll/payroll_records.hpp"
#include "statements/payroll_whatsapp.hpp"
#include "statements/statement_snapshot.hpp"

namespace mt::statements {

// Failure codes of preparation and of the batch reads.
inline constexpr std::string_view kLocaleError = "locale";
inline constexpr std::string_view kPayrollInvalid = "payroll_invalid";
inline constexpr std::string_view kDatabaseError = "database";
inline constexpr std::string_view kBatchMissing = "batch_missing";

// Recipient statuses: the five of preparation, and the live states a stored
// batch shows once its delivery rows are read back.
inline constexpr std::string_view kStatusReady = "ready";
inline constexpr std::string_view kStatusMissingPhone = "missing_phone";
inline constexpr std::string_view kStatusInvalidPhone = "invalid_phone";
inline constexpr std::string_view kStatusDuplicatePhone = "duplicate_phone";
inline constexpr std::string_view kStatusMissingCalculation = "missing_calculation";
inline constexpr std::string_view kStatusConsentRequired = "consent_required";
inline constexpr std::string_view kStatusSending = "sending";
inline constexpr std::string_view kStatusSubmitted = "submitted";
inline constexpr std::string_view kStatusFailed = "failed";
inline constexpr std::string_view kStatusUncertain = "uncertain";
inline constexpr std::string_view kStatusChangedRecipient = "changed_recipient";

// The error code of a 'sending' row recovered as 'uncertain'.
inline constexpr std::string_view kInterrupted = "interrupted";

// What a batch is prepared from: a stored period, or a preview computed now.
struct PayrollSource {
  enum class Kind { Preview, Period };
  Kind kind = Kind::Period;
  std::int64_t period_id = 0;                            // Period
  std::string start_date;                                // Preview, "YYYY-MM-DD"
  std::string end_date;                                  // Preview
  std::vector<payroll::PayrollAdjustment> adjustments;   // Preview, may be empty
  std::optional<std::vector<std::int64_t>> user_ids;     // Preview; none: every employee
};

// The `source` argument: `kind` "preview" or "period" selects the variant;
// keys the variant does not define are skipped. Fails with the record
// reader's cause.
Result<PayrollSource> read_payroll_source(const json& value);

struct Recipient {
  std::int64_t user_id = 0;  // the employee's uid
  std::string name;
  std::string phone;   // E.164 when the stored phone normalised, else as stored
  std::string status;  // preparation status; live state once read back
  std::optional<std::string> delivery_id;
  std::optional<std::string> error_code;
  std::optional<std::int64_t> net_cents;  // none without a payroll result
  bool consented = false;
  friend bool operator==(const Recipient&, const Recipient&) = default;
};

struct Batch {
  std::string id;  // random version-4 UUID
  std::string currency;
  std::string connection;  // connection_fingerprint at preparation
  std::string sender;      // the cloud sender's phone_number_id, else ""
  std::vector<Recipient> recipients;
  friend bool operator==(const Batch&, const Batch&) = default;
};

// The batch as stored and as answered: compact JSON, keys in declared order.
std::string write_batch_json(const Batch& batch);
json batch_json(const Batch& batch);

// A stored batch: `id`, `currency`, `connection` and `recipients` required,
// `sender` "" when missing; in a recipient `user_id`, `name`, `phone` and
// `status` required, `delivery_id`, `error_code` and `net_cents` missing or
// null, `consented` false when missing. Fails with the reader's cause.
Result<Batch> read_batch_json(std::string_view text);

// The identity of the sending connection: one digest of "manual" for every
// configuration that does not send through the cloud, else of the sender and
// the template's name and language.
std::string connection_fingerprint(const WhatsAppConfig& config);

// The delivery id of one statement: a digest over the statement with every
// object's keys sorted and `as_of` left out (and, for the cloud, the
// attendance block), the recipient phone, and the connection's sender and
// template. `snapshot` is the statement's stored text.
Result<std::string> delivery_id(std::string_view snapshot, std::string_view phone, const WhatsAppConfig& config);

// Prepares and stores one batch on `connection` and answers it as
// load_batch_state reads it back. Failures: "locale", "payroll_invalid",
// "database", and load_batch_state's. Holds the payroll write lock while it
// runs; the caller holds the delivery lock and the database read lock.
Result<Batch> prepare_statement_batch(const PayrollSource& source, db::Connection& connection,
                                      std::string_view locale, const WhatsAppConfig& config,
                                      const engine::LocalClock& clock = engine::local_now);

// The stored batch with the live status, error code and consent of each of
// its deliveries. "batch_missing" or "database"; writes nothing.
Result<Batch> load_batch_state(db::Connection& connection, std::string_view batch_id);

// Every delivery row of any batch left 'sending' becomes 'uncertain' with
// the error code "interrupted": a send that stopped midway may or may not
// have reached the recipient. "database" on failure.
Status mark_interrupted_deliveries(db::Connection& connection);

// True exactly when the recipient agreed to statements from `sender` at
// `phone`. "database" on failure.
Result<bool> recipient_consented(db::Connection& connection, std::int64_t user_id, std::string_view phone,
                                 std::string_view sender);

// The module's own connection: the data folder's failure passes through as
// it reads, any failure to connect is "database".
Result<db::Connection> open_statements_database(const AppHandle& app);

// The stored snapshot text of delivery `delivery_id`; none when there is no
// such row. Fails with the database's text.
Result<std::optional<std::string>> read_delivery_snapshot(db::Connection& connection, std::string_view delivery_id);

// whatsapp_prepare (source, locale), whatsapp_batch_status (batchId).
void register_payroll_statements_commands(CommandTable& table);

}  // namespace mt::statements
