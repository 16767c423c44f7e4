/*
 * Checks what the window does when the page's process ends: reload, or show a message if the
 * previous end was less than a minute ago. The tests also cover the log line for either choice and
 * the message's text in English and Arabic. Time comes from a clock the test sets, so nothing
 * waits.
 */
#include "shell/web_process_recovery.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "statements/statements.hpp"

namespace mt::shell {
namespace {

using std::chrono::seconds;

TEST(WebProcessRecoveryTest, ReloadsAtMostOnceAMinute) {
  // Seconds since the start at which the page's process ends, and what the
  // window does each time.
  struct Case {
    const char* name;
    std::vector<std::pair<int, AfterWebProcessEnd>> ends;
  };
  constexpr auto reload = AfterWebProcessEnd::Reload;
  constexpr auto message = AfterWebProcessEnd::ShowMessage;
  // Every gap is measured from the end just before: 64 - 5 = 59 s is too soon, 65 - 5 = 60 s is
  // enough. In the last row 80 shows the message because 30 was 50 s earlier, although the last
  // reload was 80 s back.
  const Case cases[] = {
      {"a first end reloads", {{5, reload}}},
      {"a second end within the minute shows the message", {{5, reload}, {20, message}}},
      {"one second short of the minute is within it", {{5, reload}, {64, message}}},
      {"a second end a minute later reloads again", {{5, reload}, {65, reload}}},
      {"long after, reloads again", {{5, reload}, {3605, reload}, {3700, reload}}},
      {"counted from the end before, even one that showed the message",
       {{0, reload}, {30, message}, {80, message}, {200, reload}}},
  };
  for (const auto& c : cases) {
    std::chrono::steady_clock::time_point now{};
    // A new object for each case, since it remembers the previous end. The clock reads `now` by
    // reference, so setting the variable moves time.
    WebProcessRecovery recovery([&now] { return now; });
    for (const auto& [at, expected] : c.ends) {
      now = std::chrono::steady_clock::time_point{} + seconds(at);
      EXPECT_EQ(recovery.on_process_end(), expected) << c.name << ", end at " << at << " s";
    }
  }
}

TEST(WebProcessRecoveryTest, LogLinesNameTheReasonAndWhatFollows) {
  EXPECT_EQ(web_process_end_line("crashed", AfterWebProcessEnd::Reload),
            "the web content process crashed; reloading the interface");
  EXPECT_EQ(web_process_end_line("exceeded its memory limit", AfterWebProcessEnd::ShowMessage),
            "the web content process exceeded its memory limit again within a minute; not reloading, the window "
            "shows a message");
}

TEST(WebProcessRecoveryTest, TheMessageHasATextInBothLanguages) {
  for (const char* locale : {"en", "ar"}) {
    const std::string text = statements::localized_text(locale, kStoppedAgainKey);
    // Differing from the key shows that a text was found.
    EXPECT_NE(text, kStoppedAgainKey) << locale;
    EXPECT_NE(text.find("MorvantaTime"), std::string::npos) << locale;
  }
  EXPECT_NE(statements::localized_text("en", kStoppedAgainKey), statements::localized_text("ar", kStoppedAgainKey));
}

}  // namespace
}  // namespace mt::shell
