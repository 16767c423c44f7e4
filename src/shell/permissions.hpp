// Which framework operations the interface may call. Our own commands are not
// listed here (the window may call every one of them); operations of the
// shell and its plug-ins are named "plugin:<group>|<operation>" and pass only
// when the window `main`, on our own origin, is granted them below. Two
// grants carry a scope that the plug-in checks itself: the text-file read and
// write (TextFileScope) and the link opener (LinkOpener).
#pragma once

#include <string_view>

#include "core/result.hpp"

namespace mt::shell {

inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kPluginPrefix = "plugin:";

// Where a call comes from: the label of the window and whether its page is of
// our own origin (app://localhost, or the loopback host's page with its token).
struct CallOrigin {
  std::string_view window;
  bool own_origin;
};

// Refuses, before anything runs, a plug-in operation outside the list or from
// another window or origin.
Status check_permission(const CallOrigin& origin, std::string_view command);

}  // namespace mt::shell
