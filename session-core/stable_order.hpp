// A stable sort for lists that mostly come in order already. Punches are read
// newest first, so each employee's punches arrive in the reverse of time
// order, and sessions are made employee by employee, each employee's in time
// order: a sort afresh spent n log n comparisons of time texts on what one
// pass, a reversal or a merge of a few ordered stretches puts in order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace mt::session_core {

// Leaves `items` in the order std::stable_sort with `less` gives them.
template <class T, class Less>
void stable_sort_ordered_stretches(std::vector<T>& items, Less less) {
  // Below this mean length of a stretch the merging is not worth its rounds.
  constexpr std::size_t kShortestMeanStretch = 8;
  const std::size_t count = items.size();
  if (count < 2) return;
  // Counted first, so that a list of many short stretches keeps no bounds.
  std::size_t stretches = 1;
  for (std::size_t i = 1; i < count; ++i) {
    if (less(items[i], items[i - 1])) ++stretches;
  }
  if (stretches == 1) return;
  // Every item strictly before the one ahead of it: without two equal items
  // the reversal is the stable order.
  if (stretches == count) {
    std::reverse(items.begin(), items.end());
    return;
  }
  if (stretches > count / kShortestMeanStretch) {
    std::stable_sort(items.begin(), items.end(), less);
    return;
  }
  std::vector<std::size_t> bounds{0};
  bounds.reserve(stretches + 1);
  for (std::size_t i = 1; i < count; ++i) {
    if (less(items[i], items[i - 1])) bounds.push_back(i);
  }
  bounds.push_back(count);
  // Neighbouring stretches merged in their order, the earlier one first on
  // ties: what a stable sort keeps.
  std::vector<T> merged;
  merged.reserve(count);
  std::vector<std::size_t> merged_bounds;
  const auto at = [&](std::size_t position) { return items.begin() + static_cast<std::ptrdiff_t>(position); };
  while (bounds.size() > 2) {
    merged.clear();
    merged_bounds.assign(1, 0);
    for (std::size_t k = 0; k + 1 < bounds.size(); k += 2) {
      if (k + 2 < bounds.size()) {
        std::merge(std::make_move_iterator(at(bounds[k])), std::make_move_iterator(at(bounds[k + 1])),
                   std::make_move_iterator(at(bounds[k + 1])), std::make_move_iterator(at(bounds[k + 2])),
                   std::back_inserter(merged), less);
      } else {
        std::move(at(bounds[k]), at(bounds[k + 1]), std::back_inserter(merged));
      }
      merged_bounds.push_back(merged.size());
    }
    items.swap(merged);
    bounds.swap(merged_bounds);
  }
}

}  // namespace mt::session_core
