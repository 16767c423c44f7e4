// The stored side of statement batches: the source argument, the batch's JSON
// form, the two digests (delivery id, connection fingerprint) and the reads
// that put a batch's live delivery states together.
#include <array>
#include <nlohmann/json.hpp>

#include "core/db_crypto.hpp"
#include "core/db_queries.hpp"
#include "core/request_json.hpp"
#include "dispatch/json_text.hpp"
#include "dispatch/record_reader.hpp"
#include "payroll/record_json.hpp"
#include "statements/payroll_statements.hpp"

namespace mt::statements {
namespace {

// The position carries the meaning: read_payroll_source takes index 1 as a stored period and index
// 0 as a preview.
constexpr std::array<std::string_view, 2> kSourceKinds = {"preview", "period"};

// The recipients whose delivery row holds their state: the held-back
// statuses of preparation keep what the batch stored.
constexpr std::array<std::string_view, 7> kLiveStatuses = {kStatusReady,     kStatusFailed,    kStatusConsentRequired,
                                                           kStatusSending,   kStatusSubmitted, kStatusUncertain,
                                                           kStatusChangedRecipient};

bool has_live_status(std::string_view status) {
  for (const auto live : kLiveStatuses) {
    if (status == live) return true;
  }
  return false;
}

// Every other transport, the retired one included, counts as delivery by hand in both digests.
bool is_cloud(const WhatsAppConfig& config) { return config.transport == kTransportCloud; }

Failure<std::string> database_failure() { return fail(std::string(kDatabaseError)); }

// The keys must stay the same as in read_recipient_fields, or stored batches can no longer be read
// back.
json recipient_json(const Recipient& recipient) {
  json out = json::object();
  out["user_id"] = recipient.user_id;
  out["name"] = recipient.name;
  out["phone"] = recipient.phone;
  out["status"] = recipient.status;
  out["delivery_id"] = payroll::optional_json(recipient.delivery_id);
  out["error_code"] = payroll::optional_json(recipient.error_code);
  out["net_cents"] = payroll::optional_json(recipient.net_cents);
  out["consented"] = recipient.consented;
  return out;
}

void read_recipient_fields(RecordReader& fields, Recipient& recipient) {
  fields.integer("user_id", recipient.user_id);
  fields.text("name", recipient.name);
  fields.text("phone", recipient.phone);
  fields.text("status", recipient.status);
  fields.optional_text("delivery_id", recipient.delivery_id);
  fields.optional_text("error_code", recipient.error_code);
  fields.optional_integer("net_cents", recipient.net_cents);
  fields.boolean_or("consented", recipient.consented);
}

// Reads what batch_json writes. `sender` may be missing; load_batch_state holds nobody back for
// consent when it is empty.
Result<Batch> read_batch_value(const json& value) {
  Batch batch;
  auto fields = RecordReader::located(value, "struct Batch");
  fields.text("id", batch.id);
  fields.text("currency", batch.currency);
  fields.text("connection", batch.connection);
  fields.text_or("sender", batch.sender);
  fields.record_list("recipients", "struct Recipient",
                     [&](RecordReader& item) { read_recipient_fields(item, batch.recipients.emplace_back()); });
  return fields.result(std::move(batch));
}

// The live status and error code of one delivery row; none when the row
// does not exist.
struct DeliveryState {
  std::string status;
  std::optional<std::string> error_code;
};

// Tells three outcomes apart: a failure, no such row, and the row's state. The statement is reused
// for one recipient after another, so it is reset before new values are bound. Columns 0 and 1 are
// status and error code, in the order of the SELECT in load_batch_state.
Result<std::optional<DeliveryState>> read_delivery_state(db::Statement& query, std::string_view delivery_id) {
  if (auto reset = query.reset(); !reset) return fail(reset.error());
  if (auto bound = query.bind_all(delivery_id); !bound) return fail(bound.error());
  auto row = query.step();
  if (!row) return fail(row.error());
  if (!*row) return std::optional<DeliveryState>();
  return std::optional<DeliveryState>(DeliveryState{query.text(0), query.optional_text(1)});
}

// Only a stored 1 is permission: no row, a NULL or another value gives false, while a failed query
// stays an error and is not taken for a refusal.
Result<bool> consented_by(db::Statement& query, std::int64_t user_id, std::string_view phone,
                          std::string_view sender) {
  if (auto reset = query.reset(); !reset) return fail(reset.error());
  if (auto bound = query.bind_all(user_id, phone, sender); !bound) return fail(bound.error());
  auto row = query.step();
  if (!row) return fail(row.error());
  return *row && !query.is_null(0) && query.int64(0) == 1;
}

// Permission is tied to employee, number and sender together, so a new number or another sender
// finds no row until consent is recorded for it.
constexpr std::string_view kConsentQuery =
    "SELECT consented FROM payroll_whatsapp_consents WHERE user_id = ?1 AND phone = ?2 AND sender = ?3";

}  // namespace

Result<PayrollSource> read_payroll_source(const json& value) {
  PayrollSource source;
  auto fields = RecordReader::plain(value, "internally tagged enum PayrollSource");
  std::size_t kind = 0;
  fields.word("kind", "variant identifier", kSourceKinds, kind);
  // Must come before the branch: after a missing or unknown kind the index is still 0, and the
  // value would be read as a preview.
  if (!fields.ok()) return fail(*fields.failure());
  if (kind == 1) {
    source.kind = PayrollSource::Kind::Period;
    fields.integer("period_id", source.period_id);
    return fields.result(std::move(source));
  }
  source.kind = PayrollSource::Kind::Preview;
  fields.text("start_date", source.start_date);
  fields.text("end_date", source.end_date);
  // Reports a missing or malformed date before the adjustments are looked at, as those are read
  // outside the field reader.
  if (!fields.ok()) return fail(*fields.failure());
  // Required, as the run screen always sends its list; an empty one is fine.
  const auto adjustments = value.find("adjustments");
  if (adjustments == value.end()) return fail("missing field `adjustments`");
  auto read_adjustments = payroll::read_payroll_adjustments_json(*adjustments);
  if (!read_adjustments) return fail(read_adjustments.error());
  source.adjustments = std::move(*read_adjustments);
  // A missing list and a null both leave the selection as the source starts out; a list that
  // cannot be read fails the whole source.
  if (const auto user_ids = value.find("user_ids"); user_ids != value.end() && !user_ids->is_null()) {
    auto selection = read_integer_list(*user_ids);
    if (!selection) return fail(selection.error());
    source.user_ids = std::move(*selection);
  }
  return source;
}

json batch_json(const Batch& batch) {
  json out = json::object();
  out["id"] = batch.id;
  out["currency"] = batch.currency;
  out["connection"] = batch.connection;
  out["sender"] = batch.sender;
  // Set before the loop, so that a batch without recipients still writes an empty list instead of
  // leaving the key out.
  out["recipients"] = json::array();
  for (const auto& recipient : batch.recipients) out["recipients"].push_back(recipient_json(recipient));
  return out;
}

std::string write_batch_json(const Batch& batch) { return compact_json_text(batch_json(batch)); }

Result<Batch> read_batch_json(std::string_view text) {
  auto parsed = parse_strict_json(text);
  if (!parsed) return fail(parsed.error());
  return read_batch_value(*parsed);
}

// Changes when the sending number, template name or template language changes, which marks a batch
// as prepared for another connection. Token, API version and region are left out, so renewing a
// token keeps prepared batches usable. All configurations without the cloud share one value.
std::string connection_fingerprint(const WhatsAppConfig& config) {
  if (!is_cloud(config)) return sha256_hex(std::string_view(kTransportManual));
  // An array keeps the borders between the parts: ["1","23"] and ["12","3"] give different texts,
  // where plain joining would give "123" for both.
  json identity = json::array({config.phone_number_id, config.template_name, config.template_language});
  return sha256_hex(compact_json_text(identity));
}

// The digest of statement content, number, sender, template name and language. Preparing the same
// statement again for the same number and connection gives the same id and so leads to the same
// delivery row; a changed amount, number or template gives a new one. Adding, dropping or
// reordering a part changes the ids of deliveries already stored, which would then look unsent.
Result<std::string> delivery_id(std::string_view snapshot, std::string_view phone, const WhatsAppConfig& config) {
  auto parsed = parse_strict_json(snapshot);
  if (!parsed) return fail(parsed.error());
  json statement = std::move(*parsed);
  // Erasing by key throws on a JSON value that is not an object, so this has to come first.
  if (!statement.is_object()) return fail("a statement is an object");
  // What would be sent, not when it was built; under the cloud the message
  // carries no attendance, so a punch corrected later sends nothing new.
  statement.erase("as_of");
  if (is_cloud(config)) statement.erase("attendance");
  json identity = json::array();
  // Sorted keys make the digest independent of the order in the snapshot: {"a":1,"b":2} and
  // {"b":2,"a":1} give one id.
  identity.push_back(with_sorted_keys(statement));
  identity.push_back(std::string(phone));
  // By hand the transport's name stands in for the sender and the template parts stay blank, so
  // editing the cloud settings does not change the ids of manual deliveries.
  identity.push_back(is_cloud(config) ? config.phone_number_id : std::string(kTransportManual));
  identity.push_back(is_cloud(config) ? config.template_name : std::string());
  identity.push_back(is_cloud(config) ? config.template_language : std::string());
  return sha256_hex(compact_json_text(identity));
}

// Takes the batch as it was prepared and lays the present delivery rows and consents over it. The
// result exists only in memory; neither the batch nor its rows are written. An unknown id gives
// "batch missing" as its own code, while a stored batch that does not parse counts as a database
// failure.
Result<Batch> load_batch_state(db::Connection& connection, std::string_view batch_id) {
  auto stored = connection.prepare("SELECT recipients FROM payroll_whatsapp_batches WHERE id = ?1");
  if (!stored) return database_failure();
  if (auto bound = stored->bind_all(batch_id); !bound) return database_failure();
  auto row = stored->step();
  if (!row) return database_failure();
  if (!*row) return fail(std::string(kBatchMissing));
  auto batch = read_batch_json(stored->text(0));
  if (!batch) return database_failure();

  // Both queries are prepared once and rebound for each recipient.
  auto deliveries = connection.prepare("SELECT status, error_code FROM payroll_whatsapp_deliveries WHERE id = ?1");
  if (!deliveries) return database_failure();
  auto consents = connection.prepare(kConsentQuery);
  if (!consents) return database_failure();
  for (auto& recipient : batch->recipients) {
    // Recipients without a delivery, or held back by preparation, keep the stored status, error
    // code and consent, as no row could say more.
    if (!recipient.delivery_id || !has_live_status(recipient.status)) continue;
    auto state = read_delivery_state(*deliveries, *recipient.delivery_id);
    // A live recipient must have a row. A missing one fails the whole load, since falling back on
    // the stored status could offer a statement for sending that has already left.
    if (!state || !*state) return database_failure();
    recipient.status = (*state)->status;
    recipient.error_code = (*state)->error_code;
    // Asks for the number and sender the batch was prepared with, not those of the present
    // configuration.
    auto consented = consented_by(*consents, recipient.user_id, recipient.phone, batch->sender);
    if (!consented) return database_failure();
    recipient.consented = *consented;
    // Only the statuses a run sends from are replaced: a "failed" row without permission shows as
    // "consent_required" and keeps its error code, while a "submitted" one still shows its outcome
    // after consent is withdrawn.
    if (!batch->sender.empty() && !recipient.consented &&
        (recipient.status == kStatusReady || recipient.status == kStatusFailed)) {
      recipient.status = std::string(kStatusConsentRequired);
    }
  }
  return batch;
}

// Covers the rows of all batches, so the caller must hold the delivery lock: during a running send
// this would turn a delivery still under way into an uncertain one. Marking them uncertain instead
// of failed keeps them out of the next run until the user decides.
Status mark_interrupted_deliveries(db::Connection& connection) {
  auto marked = connection.run(
      "UPDATE payroll_whatsapp_deliveries SET status = 'uncertain', error_code = ?1 WHERE status = 'sending'",
      kInterrupted);
  if (!marked) return database_failure();
  return {};
}

// Tells a failed query from an id without a row, which gives an empty optional.
Result<std::optional<std::string>> read_delivery_snapshot(db::Connection& connection, std::string_view delivery_id) {
  return db::fetch_optional_row(
      connection, "SELECT snapshot FROM payroll_whatsapp_deliveries WHERE id = ?1",
      [](const db::Statement& found) -> Result<std::string> { return found.text(0); }, delivery_id);
}

// The check for a single recipient. It shares query and reading rule with load_batch_state, so the
// batch on display and a check made on its own judge consent alike.
Result<bool> recipient_consented(db::Connection& connection, std::int64_t user_id, std::string_view phone,
                                 std::string_view sender) {
  auto query = connection.prepare(kConsentQuery);
  if (!query) return database_failure();
  auto consented = consented_by(*query, user_id, phone, sender);
  if (!consented) return database_failure();
  return *consented;
}

}  // namespace mt::statements
