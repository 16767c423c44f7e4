// Sorts for lists that mostly come in order already. Rows read in a table's
// own order follow the order they were written in: punches mostly each
// terminal's or each employee's in time, sessions each run's in key order.
// Punches read newest first give each employee's in the reverse of time
// order, and sessions made employee by employee come as one ordered stretch
// per employee. Merging the list's ordered stretches pairwise costs about
// n log(stretches) comparisons instead of the n log n of a sort afresh, which
// a list of many short stretches still gets.
#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <vector>

namespace mt::session_core {

namespace ordered_stretches_detail {

// Below this mean length of a stretch the merging is not worth its rounds.
constexpr std::size_t kShortestMeanStretch = 8;

// Merges neighbouring stretches, the earlier one first on ties, until one is
// left: the order a stable sort gives. `bounds` holds where each stretch
// starts, then the count.
template <class T, class Less>
void merge_stretches(std::vector<T>& items, std::vector<std::size_t> bounds, Less less) {
  const std::size_t count = items.size();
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

}  // namespace ordered_stretches_detail

// `less` must be a strict order under which no two items tie, so that the
// result is the one std::sort gives.
template <class T, class Less>
void sort_by_ordered_stretches(std::vector<T>& items, Less less) {
  using namespace ordered_stretches_detail;
  const std::size_t count = items.size();
  std::vector<std::size_t> bounds{0};
  for (std::size_t i = 1; i < count; ++i) {
    if (less(items[i], items[i - 1])) bounds.push_back(i);
  }
  bounds.push_back(count);
  const std::size_t stretches = bounds.size() - 1;
  if (stretches <= 1) return;
  if (stretches > count / kShortestMeanStretch) {
    std::sort(items.begin(), items.end(), less);
    return;
  }
  merge_stretches(items, std::move(bounds), less);
}

// Leaves `items` in the order std::stable_sort with `less` gives them; a list
// in the reverse order, without two equal items, costs one pass.
template <class T, class Less>
void stable_sort_ordered_stretches(std::vector<T>& items, Less less) {
  using namespace ordered_stretches_detail;
  const std::size_t count = items.size();
  if (count < 2) return;
  // Counted first, so that a list of many short stretches keeps no bounds.
  std::size_t stretches = 1;
  for (std::size_t i = 1; i < count; ++i) {
    if (less(items[i], items[i - 1])) ++stretches;
  }
  if (stretches == 1) return;
  // Every item strictly before the one ahead of it: the reversal is the
  // stable order.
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
  merge_stretches(items, std::move(bounds), less);
}

}  // namespace mt::session_core
