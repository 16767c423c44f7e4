// Delivery configuration: how statements reach employees (the administrator's
// own WhatsApp Cloud API sender and template, or by hand) and the region that
// reads local phone numbers. It lives sealed in one file of the data folder,
// replaced whole by each save; the access token is kept only there and in the
// Authorization header of Cloud API requests, and is never shown.
//
// The seal is the database container keyed by the machine identifier, which
// local accounts can read: it obscures the token. What protects it is the
// file's mode 0600 inside the 0700 data folder.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/db.hpp"
#include "core/result.hpp"
#include "dispatch/dispatch.hpp"

namespace mt::statements {

inline constexpr std::string_view kWhatsAppConfigFileName = "payroll-whatsapp.enc";

inline constexpr std::string_view kConfigRead = "config_read";
inline constexpr std::string_view kConfigInvalid = "config_invalid";
inline constexpr std::string_view kConfigSave = "config_save";
inline constexpr std::string_view kOfficialConnectionRequired = "official_connection_required";

inline constexpr std::string_view kTransportCloud = "cloud";
inline constexpr std::string_view kTransportManual = "manual";
// A retired delivery method, still read from old files and never saved.
inline constexpr std::string_view kTransportLinked = "linked";

// What a fresh installation reads until the first save: delivery by hand.
struct WhatsAppConfig {
  std::string transport{kTransportManual};
  std::string business_account_id;
  std::string phone_number_id;
  std::string access_token;
  std::string template_name = "morvantatime_payroll";
  std::string template_language = "en_US";
  std::string default_country = "EG";
  std::string api_version = "v25.0";
  bool employees_consented = false;
};

// The process-wide delivery lock: statement preparation, sending, resolving
// uncertain deliveries, reading and saving this configuration and saving the
// branding hold it for their whole run. It is taken before the database lock.
[[nodiscard]] std::unique_lock<std::mutex> lock_whatsapp_writes();

// 1 to 32 ASCII digits: account and sender ids.
bool is_numeric_id(std::string_view text);

// 1 to 4096 visible ASCII characters (33 to 126): the token goes into a
// request header as it is.
bool is_access_token(std::string_view token);

// "v", then one to three digits, ".", and one or two digits ("v25.0"): the
// version becomes a path segment of every request.
bool is_api_version(std::string_view version);

// The stored configuration, the defaults when there is no file (nothing is
// written), or "config_read" (unreadable, not opened by `key_material`, or
// not a configuration). Never validates.
Result<WhatsAppConfig> read_whatsapp_config(const std::string& data_dir, std::string_view key_material);

// A configuration read by the reading rules of the file and of a `config`
// argument alike: `transport` (absent: "cloud") and `business_account_id`
// (absent: "") may be missing, the other keys are required, unknown keys (the
// view's `has_token` and `legacy_linked`) are skipped. Fails with the
// reader's cause.
Result<WhatsAppConfig> whatsapp_config_from_json(const json& value);

// "config_invalid" or "official_connection_required" for the first rule that
// fails; the region is checked for every transport.
Status validate_whatsapp_config(const WhatsAppConfig& config);

struct Recipient;  // statements/payroll_statements.hpp

// The state of one statement's outbox row. A run sends only from Ready and
// Failed, and writes Sending before its send request leaves, so a statement
// is never sent twice without the user's decision:
//
//   Ready, Failed -> ChangedRecipient   the number no longer names this employee alone
//   Ready, Failed -> Failed             rendering or upload failed (its code)
//   Ready, Failed -> Sending            uploaded, number and permission checked again
//   Sending -> Submitted                the service returned a message id
//   Sending -> Failed                   the service refused it, certainly not sent
//   Sending -> Uncertain                the outcome cannot be told; also "interrupted":
//                                       a row found Sending by the next send or
//                                       preparation, or left by a send's error exit
//   ChangedRecipient -> Ready           preparation meets the row again
//   Uncertain -> Submitted, Failed      the user's review ("reviewed_submitted",
//                                       "reviewed_not_sent")
//
// A batch shows besides these the statuses of preparation and
// "consent_required" for a Ready or Failed row without permission; neither is
// ever stored in the row.
enum class DeliveryStatus { Ready, Sending, Submitted, Failed, Uncertain, ChangedRecipient };

// The row's text for the status: "ready", "sending", ...
std::string_view delivery_status_text(DeliveryStatus status);

// Error codes a review writes into an uncertain row.
inline constexpr std::string_view kReviewedSubmitted = "reviewed_submitted";
inline constexpr std::string_view kReviewedNotSent = "reviewed_not_sent";

// The batch was prepared for another sender or connection, or a number no
// longer belongs to its employee alone.
inline constexpr std::string_view kConfigChanged = "config_changed";

// Writes status, error code and provider id of delivery `delivery_id`
// together (a NULL for none) with the database's current UTC time, as one
// statement of its own, committed before it returns. No such row is not an
// error. "database" on failure.
Status set_delivery_status(db::Connection& connection, std::string_view delivery_id, DeliveryStatus status,
                           std::optional<std::string_view> error_code = std::nullopt,
                           std::optional<std::string_view> provider_id = std::nullopt);

// True exactly when the recipient's number, read by `config`'s region, now
// belongs to the recipient's employee alone among the active employees: a
// number changed, moved, shared by a second employee, or whose employee was
// deleted gives false. "database" on failure.
Result<bool> recipient_phone_unchanged(db::Connection& connection, const Recipient& recipient,
                                       const WhatsAppConfig& config);

// Whether a recipient's failure code ends the run: every network, answer and
// service code does, but for "meta_131026" (the service refuses that one
// number) and "pdf" (one statement could not be drawn).
bool stops_batch(std::string_view code);

// whatsapp_get_config, whatsapp_save_config (config), whatsapp_send_batch
// (batchId), whatsapp_set_consent (batchId, userId, consented),
// whatsapp_resolve_uncertain (deliveryId, submitted), whatsapp_chat_phone
// (batchId, userId).
void register_payroll_whatsapp_commands(CommandTable& table);

// The commands of sending and of the recipients' delivery controls, added by
// register_payroll_whatsapp_commands.
void register_whatsapp_sending_commands(CommandTable& table);
void register_whatsapp_recipient_commands(CommandTable& table);

}  // namespace mt::statements
