#include "engine/ordered_stretches.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace mt::engine {
namespace {

// Lists of each shape the reads meet: in order, a few ordered stretches (one
// per employee or terminal), many short ones, reversed, and the edges.
std::vector<std::vector<int>> shapes() {
  std::vector<std::vector<int>> lists{{}, {5}, {2, 1}, {1, 2, 3}, {3, 2, 1}};
  std::mt19937 random(7);
  std::vector<int> in_order(1000);
  for (int i = 0; i < 1000; ++i) in_order[static_cast<std::size_t>(i)] = i;
  lists.push_back(in_order);
  lists.push_back(std::vector<int>(in_order.rbegin(), in_order.rend()));
  for (const int stretches : {2, 3, 7, 64, 200, 999}) {
    // Deal the values round-robin into stretches, each then in order.
    std::vector<int> dealt;
    for (int s = 0; s < stretches; ++s) {
      for (int v = s; v < 1000; v += stretches) dealt.push_back(v);
    }
    lists.push_back(dealt);
  }
  std::vector<int> shuffled = in_order;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  lists.push_back(shuffled);
  // In order but for a few values out of place.
  std::vector<int> nearly = in_order;
  for (int i = 0; i < 5; ++i) std::swap(nearly[random() % 1000], nearly[random() % 1000]);
  lists.push_back(nearly);
  return lists;
}

TEST(OrderedStretches, GivesTheSortedListForEveryShape) {
  for (const std::vector<int>& list : shapes()) {
    std::vector<int> expected = list;
    std::sort(expected.begin(), expected.end());
    std::vector<int> got = list;
    sort_by_ordered_stretches(got, std::less<>{});
    EXPECT_EQ(got, expected) << "a list of " << list.size();
  }
}

TEST(OrderedStretches, OrdersPositionsByTheItemsTheyPointAt) {
  const std::vector<std::string> texts{"b", "d", "a", "c", "e", "0"};
  std::vector<std::size_t> order{0, 1, 2, 3, 4, 5};
  sort_by_ordered_stretches(order, [&](std::size_t x, std::size_t y) { return texts[x] < texts[y]; });
  EXPECT_EQ(order, (std::vector<std::size_t>{5, 2, 0, 3, 1, 4}));
}

}  // namespace
}  // namespace mt::engine
