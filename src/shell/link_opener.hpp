// Hands a link to the system's handler. Only mailto:, tel:, http:// and
// https:// links pass; a file path or any other scheme is refused. The link
// goes to the desktop's default handler as one argument, never through a
// shell; the handler starts with no signal blocked.
#pragma once

#include <functional>
#include <string>

#include "core/result.hpp"

namespace mt::shell {

bool link_in_scope(const std::string& url);

class LinkOpener {
 public:
  using Launcher = std::function<Status(const std::string& url)>;
  // The default launcher starts the default handler of the link's scheme.
  LinkOpener();
  explicit LinkOpener(Launcher launcher);

  Status open(const std::string& url) const;

 private:
  Launcher launcher_;
};

}  // namespace mt::shell
