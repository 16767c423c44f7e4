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

#include <mutex>
#include <string>
#include <string_view>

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

// whatsapp_get_config, whatsapp_save_config (config).
void register_payroll_whatsapp_commands(CommandTable& table);

}  // namespace mt::statements
