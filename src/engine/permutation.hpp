// Puts a list in a computed order without a second copy of it: a run sorts
// lists of tens of thousands of rows by position, and copying them into a new
// list cost more in fresh memory than the sort itself.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace mt::engine {

// Afterwards items[k] holds what was items[order[k]]; `order` must be a
// permutation of the positions, and is used up.
template <class T>
void apply_order(std::vector<T>& items, std::vector<std::size_t>& order) {
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    T held = std::move(items[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      items[at] = std::move(items[from]);
      order[at] = at;
      at = from;
    }
    items[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace mt::engine
