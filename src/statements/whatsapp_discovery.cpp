/*
 * Answers the three setup commands with JSON for the interface. The two that take a submitted
 * configuration share one start: parse it, settle its token, build a client, then ask the service.
 * The connection check instead loads the saved configuration and validates it whole before its
 * client is built. The first failure ends a command with that step's error, so a partial list is
 * never returned.
 */
#include "statements/whatsapp_discovery.hpp"

#include <nlohmann/json.hpp>

#include "core/text_encoding.hpp"
#include "statements/whatsapp_cloud.hpp"

namespace mt::statements {
namespace {

constexpr std::string_view kConfigArgument = "config";

// The submitted configuration with its token resolved, and a client for it.
struct Discovery {
  WhatsAppConfig config;
  CloudApiClient client;
};

Result<Discovery> start_discovery(const CommandContext& call) {
  auto submitted = call.record(kConfigArgument, whatsapp_config_from_json);
  if (!submitted) return fail(submitted.error());
  // Must come before the client is built: the version goes into request addresses as it is, and a
  // blank token is replaced here.
  auto config = resolve_discovery_config(std::move(*submitted), call.app(), call.key());
  if (!config) return fail(config.error());
  auto client = build_command_cloud_client(call, *config);
  if (!client) return fail(client.error());
  // The configuration is moved out only now, since the client was built from it just above.
  return Discovery{std::move(*config), std::move(*client)};
}

CommandResult discover(CommandContext& call) {
  auto discovery = start_discovery(call);
  if (!discovery) return fail(discovery.error());
  auto accounts = list_business_accounts(discovery->client);
  if (!accounts) return fail(accounts.error());
  // Starts as an array so that no accounts, or accounts without numbers, give [] and not null.
  json senders = json::array();
  for (const auto& account : *accounts) {
    // One refused account fails the whole command, including an account reported without an id,
    // whose empty id is refused here.
    auto numbers = list_phone_numbers(discovery->client, account.id, account.name);
    if (!numbers) return fail(numbers.error());
    for (const auto& sender : *numbers) senders.push_back(sender_json(sender));
  }
  return senders;
}

CommandResult templates(CommandContext& call) {
  auto discovery = start_discovery(call);
  if (!discovery) return fail(discovery.error());
  // The account id as submitted: list_message_templates refuses anything but
  // digits before a request is made.
  auto found = list_message_templates(discovery->client, discovery->config.business_account_id);
  if (!found) return fail(found.error());
  json qualifying = json::array();
  for (const auto& chosen : *found) qualifying.push_back(template_json(chosen));
  return qualifying;
}

CommandResult check_connection(CommandContext& call) {
  auto data_dir = resolve_app_data_dir(call.app());
  if (!data_dir) return fail(data_dir.error());
  auto config = read_whatsapp_config(*data_dir, call.key());
  if (!config) return fail(config.error());
  // Tested before validation, so another transport gets its own code, not a validation error.
  if (config->transport != kTransportCloud) return fail(std::string(kOfficialConnectionRequired));
  if (auto valid = validate_whatsapp_config(*config); !valid) return fail(valid.error());
  auto client = build_command_cloud_client(call, *config);
  if (!client) return fail(client.error());
  auto checked = check_sender_and_template(*client, *config);
  if (!checked) return fail(checked.error());
  json connection = json::object();
  connection["sender"] = sender_json(checked->sender);
  connection["template"] = template_json(checked->chosen);
  return connection;
}

}  // namespace

Result<WhatsAppConfig> resolve_discovery_config(WhatsAppConfig submitted, const AppHandle& app,
                                                std::string_view key_material) {
  // A token of nothing but white space counts as blank. The saved configuration is read only in
  // that case, so a typed token works even when nothing can be read from disk.
  if (trim_unicode_white_space(submitted.access_token).empty()) {
    auto data_dir = resolve_app_data_dir(app);
    if (!data_dir) return fail(data_dir.error());
    auto stored = read_whatsapp_config(*data_dir, key_material);
    if (!stored) return fail(stored.error());
    // Only the token is taken over; ids, version and the rest stay as submitted.
    submitted.access_token = std::move(stored->access_token);
  }
  // Applies to a stored token too: " abc " becomes "abc". One that is still empty fails the next
  // check.
  submitted.access_token = std::string(trim_unicode_white_space(submitted.access_token));
  if (!is_access_token(submitted.access_token) || !is_api_version(submitted.api_version)) {
    return fail(std::string(kConfigInvalid));
  }
  return submitted;
}

void register_whatsapp_discovery_commands(CommandTable& table) {
  table.add("whatsapp_discover", discover);
  table.add("whatsapp_templates", templates);
  table.add("whatsapp_check_connection", check_connection);
}

}  // namespace mt::statements
