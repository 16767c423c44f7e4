// Where the self-updater looks for updates and the key that update files must
// be signed with. Both come from the build (MT_UPDATE_SERVICE_URL,
// MT_UPDATE_PUBLIC_KEY), empty by default, and never from the environment: a
// build without them checks for nothing and sends nothing.
#pragma once

#include <string>

namespace mt::shell {

struct UpdateSettings {
  std::string service_url;  // the maker's update service, no trailing "/"
  std::string public_key;   // base64 of minisign's public-key file

  bool configured() const { return !service_url.empty() && !public_key.empty(); }
  // The release manifest's address and the page for downloading by hand.
  std::string endpoint() const { return service_url + "/updates/morvantatime"; }
  std::string download_page() const { return service_url + "/dl/morvantatime/latest"; }
};

// The settings this build was made with.
UpdateSettings build_update_settings();

}  // namespace mt::shell
