// The delivery controls of a batch's recipients: an employee's permission to
// receive statements from the batch's sender at the batch's number, the
// user's verdict on a statement whose sending outcome was left open, and the
// checked number for sharing a PDF by hand.
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>

#include "statements/payroll_statements.hpp"
#include "statements/payroll_whatsapp.hpp"

namespace mt::statements {
namespace {

std::string code(std::string_view text) { return std::string(text); }

// The first recipient of the batch for employee `user_id`.
const Recipient* recipient_of(const Batch& batch, std::int64_t user_id) {
  for (const Recipient& recipient : batch.recipients) {
    if (recipient.user_id == user_id) return &recipient;
  }
  return nullptr;
}

// A permission belongs to the sender the batch was prepared for; under
// another configuration it would be recorded for a connection that is no
// longer the one sending.
bool prepared_for(const Batch& batch, const WhatsAppConfig& config) {
  return config.transport == kTransportCloud && !batch.sender.empty() && batch.sender == config.phone_number_id &&
         batch.connection == connection_fingerprint(config);
}

Status record_consent(db::Connection& connection, std::int64_t user_id, std::string_view phone,
                      std::string_view sender, bool consented) {
  auto written = connection.run(
      "INSERT INTO payroll_whatsapp_consents (user_id, phone, sender, consented) VALUES (?1, ?2, ?3, ?4) "
      "ON CONFLICT (user_id, phone, sender) DO UPDATE SET consented = excluded.consented, "
      "updated_at = datetime('now')",
      user_id, phone, sender, consented);
  if (!written) return fail(code(kDatabaseError));
  return {};
}

// The configuration and the module's connection, after the read side of the
// database lock is taken.
struct RecipientCall {
  WhatsAppConfig config;
  db::Connection connection;
};

Result<RecipientCall> open_recipient_call(const CommandContext& call) {
  auto data_dir = resolve_app_data_dir(call.app());
  if (!data_dir) return fail(data_dir.error());
  auto config = read_whatsapp_config(*data_dir, call.key());
  if (!config) return fail(config.error());
  auto connection = open_statements_database(call.app());
  if (!connection) return fail(connection.error());
  return RecipientCall{std::move(*config), std::move(*connection)};
}

CommandResult set_consent_command(CommandContext& call) {
  auto batch_id = call.required<std::string>("batchId");
  if (!batch_id) return fail(batch_id.error());
  auto user_id = call.required<std::int64_t>("userId");
  if (!user_id) return fail(user_id.error());
  auto consented = call.required<bool>("consented");
  if (!consented) return fail(consented.error());

  // Not the delivery lock: a permission can be removed while a send runs.
  std::shared_lock database(call.db_lock());
  auto opened = open_recipient_call(call);
  if (!opened) return fail(opened.error());
  auto& [config, connection] = *opened;
  auto batch = load_batch_state(connection, *batch_id);
  if (!batch) return fail(batch.error());
  if (!prepared_for(*batch, config)) return fail(code(kConfigChanged));
  const Recipient* recipient = recipient_of(*batch, *user_id);
  if (recipient == nullptr) return fail(code(kBatchMissing));
  // Removing a permission needs no check: it only ever stops a message.
  if (*consented) {
    auto unchanged = recipient_phone_unchanged(connection, *recipient, config);
    if (!unchanged) return fail(unchanged.error());
    if (!*unchanged) return fail(code(kConfigChanged));
  }
  if (auto written = record_consent(connection, *user_id, recipient->phone, batch->sender, *consented); !written) {
    return fail(written.error());
  }
  auto after = load_batch_state(connection, *batch_id);
  if (!after) return fail(after.error());
  return batch_json(*after);
}

CommandResult resolve_uncertain_command(CommandContext& call) {
  auto delivery_id = call.required<std::string>("deliveryId");
  if (!delivery_id) return fail(delivery_id.error());
  auto submitted = call.required<bool>("submitted");
  if (!submitted) return fail(submitted.error());

  // Waits for a running send, which may still change the row.
  auto delivery = lock_whatsapp_writes();
  std::shared_lock database(call.db_lock());
  auto connection = open_statements_database(call.app());
  if (!connection) return fail(connection.error());
  const DeliveryStatus verdict = *submitted ? DeliveryStatus::Submitted : DeliveryStatus::Failed;
  auto changed = connection->run(
      "UPDATE payroll_whatsapp_deliveries SET status = ?2, error_code = ?3, updated_at = datetime('now') "
      "WHERE id = ?1 AND status = ?4",
      *delivery_id, delivery_status_text(verdict), *submitted ? kReviewedSubmitted : kReviewedNotSent,
      delivery_status_text(DeliveryStatus::Uncertain));
  if (!changed) return fail(code(kDatabaseError));
  if (*changed != 1) return fail(code(kBatchMissing));
  return json(nullptr);
}

CommandResult chat_phone_command(CommandContext& call) {
  auto batch_id = call.required<std::string>("batchId");
  if (!batch_id) return fail(batch_id.error());
  auto user_id = call.required<std::int64_t>("userId");
  if (!user_id) return fail(user_id.error());

  std::shared_lock database(call.db_lock());
  auto opened = open_recipient_call(call);
  if (!opened) return fail(opened.error());
  auto& [config, connection] = *opened;
  auto batch = load_batch_state(connection, *batch_id);
  if (!batch) return fail(batch.error());
  const Recipient* recipient = recipient_of(*batch, *user_id);
  if (recipient == nullptr) return fail(code(kBatchMissing));
  // The chat opens on this number: it must still be this employee's alone.
  auto unchanged = recipient_phone_unchanged(connection, *recipient, config);
  if (!unchanged) return fail(unchanged.error());
  if (!*unchanged) return fail(code(kConfigChanged));
  return json(recipient->phone);
}

}  // namespace

void register_whatsapp_recipient_commands(CommandTable& table) {
  table.add("whatsapp_set_consent", set_consent_command);
  table.add("whatsapp_resolve_uncertain", resolve_uncertain_command);
  table.add("whatsapp_chat_phone", chat_phone_command);
}

}  // namespace mt::statements
