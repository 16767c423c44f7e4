/*
 * Checks with tables of cases how a command name is added to a comma-separated list and how the
 * text of a connection failure becomes a typed error. No terminal is involved.
 */
#include "terminal/capabilities.hpp"

#include <gtest/gtest.h>

#include "terminal/device.hpp"

namespace mt::terminal {
namespace {

TEST(CapabilityList, UnlockIsAddedOnceToTheListAsRead) {
  struct Case {
    const char* current;
    const char* expected;
  };
  // Entries are compared whole and without the blanks around them: " unlock " counts as present,
  // "unlocked" does not. Text already there is never tidied, so "reboot,," keeps its empty
  // entries.
  const Case cases[] = {
      {"", "unlock"},
      {"   ", "unlock"},
      {"reboot", "reboot,unlock"},
      {"reboot ", "reboot ,unlock"},  // appended to the text as read, not trimmed
      {"unlock", "unlock"},
      {" reboot , unlock ", " reboot , unlock "},
      {"reboot,,", "reboot,,,unlock"},
      {"unlocked", "unlocked,unlock"},
  };
  for (const auto& c : cases) EXPECT_EQ(add_to_command_list(c.current, "unlock"), c.expected) << c.current;
}

TEST(ConnectionErrors, FailureTextsGiveTheirTypes) {
  struct Case {
    const char* text;
    AppErrorDto expected;
  };
  // Case does not matter in the matching. A text that fits no known type becomes Unknown and keeps
  // its wording.
  const Case cases[] = {
      {"Connection refused (os error 111)", AppErrorDto::connection_refused()},
      {"CONNECTION REFUSED", AppErrorDto::connection_refused()},
      {"Connection timed out (os error 110)", AppErrorDto::timeout()},
      {"read Timeout", AppErrorDto::timeout()},
      {"deadline has elapsed", AppErrorDto::timeout()},
      {"host Not Found", AppErrorDto::not_found()},
      {"Not connected to device", AppErrorDto::unknown("Not connected to device")},
      {"option read failed for ~SerialNumber", AppErrorDto::unknown("option read failed for ~SerialNumber")},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_connection_error(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace mt::terminal
