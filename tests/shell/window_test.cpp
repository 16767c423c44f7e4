/*
 * Checks that preferred_language turns a locale such as ar_EG.UTF-8 into ar-EG, dropping encoding
 * and modifier, with en-US for C, POSIX and an empty name.
 */
#include "shell/window.hpp"

#include <gtest/gtest.h>

namespace mt::shell {
namespace {

TEST(WindowTest, PreferredLanguageFollowsTheLocale) {
  const std::pair<const char*, const char*> cases[] = {
      {"ar_EG.UTF-8", "ar-EG"}, {"en_GB.UTF-8", "en-GB"}, {"de_DE@euro", "de-DE"},
      {"C", "en-US"},           {"POSIX", "en-US"},       {"C.UTF-8", "en-US"},
      {"", "en-US"},
  };
  for (const auto& [locale, language] : cases) EXPECT_EQ(preferred_language(locale), language) << locale;
}

}  // namespace
}  // namespace mt::shell
