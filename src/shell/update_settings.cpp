/*
 * Packs the two build-time macros into the settings, service address first.
 */
#include "shell/update_settings.hpp"

namespace mt::shell {

UpdateSettings build_update_settings() { return {MT_UPDATE_SERVICE_URL, MT_UPDATE_PUBLIC_KEY}; }

}  // namespace mt::shell
