/*
 * Checks that os_error_text gives the system's description of a Linux error number, followed by
 * the number in brackets.
 */
#include "core/os_error.hpp"

#include <gtest/gtest.h>

namespace mt {
namespace {

TEST(OsErrorText, WritesTheDescriptionThenTheNumber) {
  EXPECT_EQ(os_error_text(2), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_text(111), "Connection refused (os error 111)");
  EXPECT_EQ(os_error_text(110), "Connection timed out (os error 110)");
}

}  // namespace
}  // namespace mt
