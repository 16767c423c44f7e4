/*
 * Binds the remote-configuration commands to the service functions of core/admin_api.hpp. Each
 * handler reads its required string arguments in turn, stops with the binding error at the first
 * that fails, and otherwise returns the service function's answer unchanged. The handlers keep no
 * state and do not use the database lock.
 */
#include "app/remote_config.hpp"

#include <nlohmann/json.hpp>

#include "core/admin_api.hpp"

namespace mt {

void register_remote_config_commands(CommandTable& table) {
  table.add("check_kill_switch_cmd", [](CommandContext& call) -> CommandResult {
    auto product = call.required<std::string>("product");
    if (!product) return fail(product.error());
    auto version = call.required<std::string>("version");
    if (!version) return fail(version.error());
    return check_kill_switch(*product, *version);
  });
  table.add("fetch_feature_flags_cmd", [](CommandContext& call) -> CommandResult {
    auto product = call.required<std::string>("product");
    if (!product) return fail(product.error());
    return fetch_feature_flags(*product);
  });
  table.add("fetch_announcements_cmd", [](CommandContext& call) -> CommandResult {
    auto product = call.required<std::string>("product");
    if (!product) return fail(product.error());
    return fetch_announcements(*product);
  });
}

}  // namespace mt
