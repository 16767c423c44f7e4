// Setting up automatic sending from little more than an access token: the
// sender numbers the token may use, the approved templates of a sender's
// account that can carry a statement, and the check that the saved sender and
// template are still usable. None of these commands takes a lock or touches
// the database, and none stores anything: discovery works on the configuration
// being edited, before anything is saved; the check reads only what is saved.
#pragma once

#include "core/result.hpp"
#include "dispatch/dispatch.hpp"
#include "statements/payroll_whatsapp.hpp"

namespace mt::statements {

// The configuration discovery asks with: the submitted one, its token trimmed,
// or the stored token when the submitted one is blank. Only the token (1 to
// 4096 visible ASCII characters) and the version are checked
// ("config_invalid"); the transport is not looked at. Fails with the data
// folder's message or "config_read" when the stored token is needed and
// cannot be had.
Result<WhatsAppConfig> resolve_discovery_config(WhatsAppConfig submitted, const AppHandle& app,
                                                std::string_view key_material);

// whatsapp_discover (config), whatsapp_templates (config),
// whatsapp_check_connection.
void register_whatsapp_discovery_commands(CommandTable& table);

}  // namespace mt::statements
