// Batch sending: every ready or failed statement of a prepared batch whose
// employee agreed goes out as its PDF in the approved template, one recipient
// after the other. The outbox row says where each statement stands at every
// moment: 'sending' is committed before its request leaves, so a crash, an
// error or a repeated run never sends a statement twice without the user's
// decision.
#include <mutex>
#include <nlohmann/json.hpp>
#include <shared_mutex>

#include "core/db_queries.hpp"
#include "core/log.hpp"
#include "statements/payroll_pdf.hpp"
#include "statements/payroll_statements.hpp"
#include "statements/payroll_whatsapp.hpp"
#include "statements/phone_numbers.hpp"
#include "statements/statement_branding.hpp"
#include "statements/statement_document.hpp"
#include "statements/statement_texts.hpp"
#include "statements/whatsapp_cloud.hpp"

namespace mt::statements {
namespace {

// The one provider refusal that concerns a single number (it cannot receive
// the message) and so does not end the run.
constexpr std::string_view kUndeliverableNumber = "meta_131026";
constexpr std::string_view kPeriodSeparator = " \u2013 ";
constexpr std::string_view kLogTarget = "app_lib";
constexpr std::string_view kRecoveryFailedLine = "A failed statement send could not mark its interrupted delivery";

Failure<std::string> database_failure() { return fail(std::string(kDatabaseError)); }

std::string code(std::string_view text) { return std::string(text); }

// {{2}} of the template: the statement's dates as the statement writes them.
std::string statement_period_text(const Statement& statement) {
  return format_statement_date(statement.start) + std::string(kPeriodSeparator) +
         format_statement_date(statement.end);
}

std::string_view pdf_text(const Bytes& pdf) {
  return {reinterpret_cast<const char*>(pdf.data()), pdf.size()};
}

enum class Loop { Next, Stop };

// What every recipient of one run shares. The sender and template are checked
// once, when the first recipient gets as far as needing them.
struct SendRun {
  db::Connection& connection;
  const WhatsAppConfig& config;
  const Branding& branding;
  const CloudApiClient& client;
  bool sender_checked = false;
};

// The number still names the employee alone and the permission still holds;
// checked before the upload and again between upload and send. A recipient
// whose number changed is written changed_recipient; one without permission
// is passed over and keeps its row.
Result<bool> still_addressable(SendRun& run, const Recipient& recipient) {
  auto unchanged = recipient_phone_unchanged(run.connection, recipient, run.config);
  if (!unchanged) return fail(unchanged.error());
  if (!*unchanged) {
    if (auto written = set_delivery_status(run.connection, *recipient.delivery_id, DeliveryStatus::ChangedRecipient);
        !written) {
      return fail(written.error());
    }
    return false;
  }
  return recipient_consented(run.connection, recipient.user_id, recipient.phone, run.config.phone_number_id);
}

Result<Loop> failed_with(SendRun& run, const std::string& delivery_id, const std::string& failure) {
  if (auto written = set_delivery_status(run.connection, delivery_id, DeliveryStatus::Failed, failure); !written) {
    return fail(written.error());
  }
  return stops_batch(failure) ? Loop::Stop : Loop::Next;
}

// One recipient's steps; a failure is the command's, a recipient's own
// outcome is written to its row.
Result<Loop> send_to(SendRun& run, const Recipient& recipient) {
  if (recipient.status != kStatusReady && recipient.status != kStatusFailed) return Loop::Next;
  if (!recipient.delivery_id) return fail(code(kBatchMissing));
  const std::string& id = *recipient.delivery_id;
  auto addressable = still_addressable(run, recipient);
  if (!addressable) return fail(addressable.error());
  if (!*addressable) return Loop::Next;
  if (!run.sender_checked) {
    auto checked = check_sender_and_template(run.client, run.config);
    if (!checked) return fail(checked.error());
    run.sender_checked = true;
  }

  auto snapshot = read_delivery_snapshot(run.connection, id);
  if (!snapshot || !*snapshot) return database_failure();
  auto statement = read_statement_json(**snapshot);
  if (!statement) return database_failure();
  auto file_name = batch_statement_file_name(statement->start, statement->end, recipient.user_id);
  if (!file_name) return fail(file_name.error());
  auto pdf = run_render_job([&] { return render_statement_pdf(*statement, run.branding); });
  if (!pdf) return fail(code(statement_render_error));
  if (!*pdf) return failed_with(run, id, pdf->error());

  auto media = upload_statement_pdf(run.client, pdf_text(**pdf), *file_name);
  if (!media) return failed_with(run, id, media.error());
  // Number and permission may have changed during the upload; the uploaded
  // file then stays unused with the service.
  addressable = still_addressable(run, recipient);
  if (!addressable) return fail(addressable.error());
  if (!*addressable) return Loop::Next;

  if (auto written = set_delivery_status(run.connection, id, DeliveryStatus::Sending); !written) {
    return fail(written.error());
  }
  const StatementMessage message{recipient.phone,         run.config.template_name, run.config.template_language,
                                 std::move(*media),       *file_name,               statement->entry.user_name,
                                 statement_period_text(*statement)};
  auto sent = send_statement_template(run.client, message);
  if (sent) {
    if (auto written = set_delivery_status(run.connection, id, DeliveryStatus::Submitted, std::nullopt, *sent);
        !written) {
      return fail(written.error());
    }
    return Loop::Next;
  }
  const SendFailure& failure = sent.error();
  const DeliveryStatus outcome = failure.uncertain ? DeliveryStatus::Uncertain : DeliveryStatus::Failed;
  if (auto written = set_delivery_status(run.connection, id, outcome, failure.code); !written) {
    return fail(written.error());
  }
  return failure.uncertain || stops_batch(failure.code) ? Loop::Stop : Loop::Next;
}

// From the consent check on: the part of the command whose error exit must
// recover a row it left in sending.
Result<Batch> send_prepared_batch(db::Connection& connection, std::string_view batch_id, const WhatsAppConfig& config,
                                  const Branding& branding, const CloudApiClient& client) {
  if (!config.employees_consented) return fail(code(kStatusConsentRequired));
  auto batch = load_batch_state(connection, batch_id);
  if (!batch) return fail(batch.error());
  if (batch->sender != config.phone_number_id || batch->connection != connection_fingerprint(config)) {
    return fail(code(kConfigChanged));
  }
  SendRun run{connection, config, branding, client};
  for (const Recipient& recipient : batch->recipients) {
    auto step = send_to(run, recipient);
    if (!step) return fail(step.error());
    if (*step == Loop::Stop) break;
  }
  return load_batch_state(connection, batch_id);
}

CommandResult send_batch_command(CommandContext& call) {
  auto batch_id = call.required<std::string>("batchId");
  if (!batch_id) return fail(batch_id.error());

  auto delivery = lock_whatsapp_writes();
  std::shared_lock database(call.db_lock());
  auto data_dir = resolve_app_data_dir(call.app());
  if (!data_dir) return fail(data_dir.error());
  auto config = read_whatsapp_config(*data_dir, call.key());
  if (!config) return fail(config.error());
  if (config->transport != kTransportCloud) return fail(code(kOfficialConnectionRequired));
  // Read once: every statement of the run carries the same branding.
  auto branding = read_branding(*data_dir);
  if (!branding) return fail(branding.error());
  if (auto valid = validate_whatsapp_config(*config); !valid) return fail(valid.error());
  auto client = build_command_cloud_client(call, *config);
  if (!client) return fail(client.error());
  auto connection = open_statements_database(call.app());
  if (!connection) return fail(connection.error());
  // This command holds the delivery lock, so a row still 'sending' now is one
  // a stopped send left behind.
  if (auto recovered = mark_interrupted_deliveries(*connection); !recovered) return fail(recovered.error());

  auto batch = send_prepared_batch(*connection, *batch_id, *config, *branding, *client);
  if (!batch) {
    // A row the failing step left in sending is uncertain from now on, not
    // only from the next run. Should this update fail too, the next send or
    // preparation does it; the step's own error is the one to report.
    if (auto recovered = mark_interrupted_deliveries(*connection); !recovered) {
      log::warn(kLogTarget, kRecoveryFailedLine);
    }
    return fail(batch.error());
  }
  return batch_json(*batch);
}

}  // namespace

std::string_view delivery_status_text(DeliveryStatus status) {
  switch (status) {
    case DeliveryStatus::Ready: return kStatusReady;
    case DeliveryStatus::Sending: return kStatusSending;
    case DeliveryStatus::Submitted: return kStatusSubmitted;
    case DeliveryStatus::Failed: return kStatusFailed;
    case DeliveryStatus::Uncertain: return kStatusUncertain;
    case DeliveryStatus::ChangedRecipient: return kStatusChangedRecipient;
  }
  panic("unknown delivery status");
}

Status set_delivery_status(db::Connection& connection, std::string_view delivery_id, DeliveryStatus status,
                           std::optional<std::string_view> error_code, std::optional<std::string_view> provider_id) {
  auto written = connection.run(
      "UPDATE payroll_whatsapp_deliveries SET status = ?2, error_code = ?3, provider_id = ?4, "
      "updated_at = datetime('now') WHERE id = ?1",
      delivery_id, delivery_status_text(status), error_code, provider_id);
  if (!written) return database_failure();
  return {};
}

Result<bool> recipient_phone_unchanged(db::Connection& connection, const Recipient& recipient,
                                       const WhatsAppConfig& config) {
  auto owners = db::fetch_all_rows(
      connection, "SELECT uid, COALESCE(phone, '') FROM users WHERE deleted_at IS NULL ORDER BY uid",
      [](const db::Statement& row) -> Result<PhoneOwner> { return PhoneOwner{row.int64(0), row.text(1)}; });
  if (!owners) return database_failure();
  auto holders = find_employees_by_phone(*owners, config.default_country, recipient.phone);
  const auto first = holders.next();
  return first == recipient.user_id && !holders.next();
}

bool stops_batch(std::string_view code) {
  if (code == kUndeliverableNumber) return false;
  for (const std::string_view prefix : {"meta_", "http_", "send_", "upload_"}) {
    if (code.starts_with(prefix)) return true;
  }
  return false;
}

void register_whatsapp_sending_commands(CommandTable& table) { table.add("whatsapp_send_batch", send_batch_command); }

}  // namespace mt::statements
