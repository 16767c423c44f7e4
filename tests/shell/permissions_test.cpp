/*
 * Checks two lists of what is allowed: the plugin operations a call may use, given its window and
 * origin, and the link schemes handed to the system. Operations are named
 * "plugin:<plugin>|<operation>". Links go through a LinkOpener whose launcher records them instead
 * of opening them.
 */
#include "shell/permissions.hpp"

#include <gtest/gtest.h>

#include "shell/link_opener.hpp"

namespace mt::shell {
namespace {

TEST(PermissionsTest, MainWindowGetsTheListedOperationsOnly) {
  const CallOrigin main{"main", true};
  for (const char* allowed : {"plugin:sql|load", "plugin:sql|execute", "plugin:sql|select", "plugin:sql|close",
                              "plugin:fs|read_text_file", "plugin:fs|write_text_file", "plugin:dialog|open",
                              "plugin:dialog|save", "plugin:dialog|message", "plugin:opener|open_url",
                              "plugin:updater|check", "plugin:updater|download_and_install", "plugin:event|listen",
                              "plugin:event|unlisten", "plugin:window|inner_size", "plugin:window|title",
                              "plugin:app|version"}) {
    EXPECT_TRUE(check_permission(main, allowed)) << allowed;
  }
  // Several names share a plugin with an allowed operation, such as read_file beside
  // read_text_file, so allowing one operation must not open its whole plugin.
  for (const char* refused : {"plugin:window|set_size", "plugin:window|show", "plugin:window|set_focus",
                              "plugin:window|unminimize", "plugin:window|close", "plugin:window|create",
                              "plugin:webview|create_webview", "plugin:app|app_hide", "plugin:log|log",
                              "plugin:fs|remove", "plugin:fs|read_file", "plugin:opener|open_path",
                              "plugin:opener|reveal_item_in_dir", "plugin:dialog|ask", "plugin:sql|attach",
                              "plugin:shell|execute"}) {
    auto status = check_permission(main, refused);
    ASSERT_FALSE(status) << refused;
    EXPECT_NE(status.error().find("not allowed"), std::string::npos);
  }
}

TEST(PermissionsTest, OtherWindowsAndOriginsGetNothing) {
  // Each origin differs in one field from the accepted {"main", true}, and the operation is an
  // allowed one, so the origin alone causes the refusal.
  EXPECT_FALSE(check_permission({"settings", true}, "plugin:sql|select"));
  EXPECT_FALSE(check_permission({"main", false}, "plugin:sql|select"));
}

TEST(LinkOpenerTest, HandsOnlyLinksOfTheFourSchemesToTheSystem) {
  std::vector<std::string> launched;
  // The launcher reports success each time, so a false result comes from the opener's own check.
  LinkOpener opener([&](const std::string& url) -> Status {
    launched.push_back(url);
    return {};
  });
  for (const char* url : {"tel:+201001234567", "mailto:hr@example.com", "https://wa.me/201001234567",
                          "http://example.com/x"}) {
    EXPECT_TRUE(opener.open(url)) << url;
  }
  for (const char* url : {"file:///etc/passwd", "/home/user/report.pdf", "ftp://example.com/", "javascript:alert(1)",
                          "HTTPS-not", "https://", ""}) {
    EXPECT_FALSE(opener.open(url)) << url;
  }
  // Exactly the four accepted links arrived, so no refused one reached the launcher.
  EXPECT_EQ(launched.size(), 4u);
}

}  // namespace
}  // namespace mt::shell
