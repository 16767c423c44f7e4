/*
 * Checks how compare_semantic_versions orders two version texts, and that it gives no order when
 * the first one is malformed. One table drives the single test: each row holds two texts and the
 * expected sign, or nullopt.
 */
#include "shell/update_manifest.hpp"

#include <gtest/gtest.h>

namespace mt::shell {
namespace {

TEST(SemanticVersions, OrderByPrecedence) {
  struct Case {
    const char* a;
    const char* b;
    std::optional<int> order;
  };
  const Case cases[] = {
      {"3.1.0", "3.0.0", 1},
      {"v3.0.0", "3.0.0", 0},
      {"3.0.0+build.7", "3.0.0", 0},       // build metadata does not count
      {"3.0.10", "3.0.9", 1},              // numbers, not text
      {"10.0.0", "9.99.99", 1},
      {"3.0.0-rc.1", "3.0.0", -1},         // a pre-release ranks below its release
      {"3.0.0-alpha", "3.0.0-alpha.1", -1},
      {"3.0.0-alpha.1", "3.0.0-alpha.beta", -1},  // numeric below alphanumeric
      {"3.0.0-beta.2", "3.0.0-beta.11", -1},
      {"3.0.0-rc.1", "3.0.0-beta.11", 1},
      {"3.1", "3.0.0", std::nullopt},
      {"03.1.0", "3.0.0", std::nullopt},   // leading zero
      {"3.1.0-01", "3.0.0", std::nullopt},
      {"3.1.0-", "3.0.0", std::nullopt},
      {"V3.1.0", "3.0.0", std::nullopt},
      {"3.1.0 ", "3.0.0", std::nullopt},
      {"latest", "3.0.0", std::nullopt},
  };
  for (const auto& c : cases) {
    auto order = compare_semantic_versions(c.a, c.b);
    // Only the sign counts, so whatever size the result has is folded to -1, 0 or 1: 5 becomes 1 -
    // 0 = 1. An empty result skips this step.
    if (order) order = (*order > 0) - (*order < 0);
    EXPECT_EQ(order, c.order) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace mt::shell
