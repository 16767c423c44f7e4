/*
 * Holds stable_sort_ordered_stretches to the exact result of std::stable_sort for many shapes of
 * input, from empty to shuffled. Each key carries its starting position, so a change in the order
 * of equal keys shows up as a difference.
 */
#include "session-core/ordered_stretches.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using Item = std::pair<int, int>;  // the key sorted by, and where the item started

// The position is not seen by the comparison used for sorting, but it is by the equality check
// afterwards.
std::vector<Item> numbered(const std::vector<int>& keys) {
  std::vector<Item> items;
  for (std::size_t i = 0; i < keys.size(); ++i) items.emplace_back(keys[i], static_cast<int>(i));
  return items;
}

// Stretches of keys, each rising or falling, laid one after another.
std::vector<int> stretches(int count, int length, bool rising, int step, int shift) {
  // Stretch s is moved by s * shift. With length 40, step 3 and shift 1, falling, the first runs
  // from 120 down to 3 and the second from 121 to 4, so they overlap almost wholly.
  std::vector<int> keys;
  for (int s = 0; s < count; ++s) {
    for (int i = 0; i < length; ++i) keys.push_back(s * shift + (rising ? i : length - i) * step);
  }
  return keys;
}

TEST(StableSortOrderedStretches, GivesTheStableSortsOrderForEveryShape) {
  // The fixed seed repeats the same keys on every run, and 500 keys below 40 are bound to hold
  // ties.
  std::mt19937 random(7);
  std::vector<int> shuffled(500);
  for (auto& key : shuffled) key = static_cast<int>(random() % 40);
  const std::vector<std::pair<std::string, std::vector<int>>> shapes = {
      {"empty", {}},
      {"one", {4}},
      {"two equal", {4, 4}},
      {"all equal", std::vector<int>(30, 9)},
      {"rising", {1, 2, 3, 5, 8, 13}},
      {"rising with ties", {1, 2, 2, 2, 3, 3, 8}},
      {"falling", {9, 7, 5, 3, 1}},
      {"falling with ties", {9, 7, 7, 5, 3, 3, 1}},
      {"falling, then one rise", {9, 7, 5, 6, 3, 1}},
      {"falling stretches (newest first per employee)", stretches(12, 40, false, 3, 1)},
      {"rising stretches that overlap, ties between them", stretches(30, 25, true, 2, 1)},
      {"rising stretches, an odd count", stretches(7, 20, true, 1, 3)},
      {"short stretches", stretches(100, 3, true, 1, -1)},
      {"shuffled with ties", shuffled},
  };
  const auto less = [](const Item& a, const Item& b) { return a.first < b.first; };
  for (const auto& [shape, keys] : shapes) {
    auto expected = numbered(keys);
    std::stable_sort(expected.begin(), expected.end(), less);
    auto sorted = numbered(keys);
    mt::session_core::stable_sort_ordered_stretches(sorted, less);
    EXPECT_EQ(sorted, expected) << shape;
  }
}

}  // namespace
