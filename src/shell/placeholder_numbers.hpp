#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace mt::shell {

// The numbers of a statement's "$n" placeholders in the order SQLite gives
// them their indexes (first appearance; a repeated one keeps its first
// index), read from the statement's text in one pass. Asking SQLite for the
// name of each index instead costs a scan of every name per index, which for
// a statement of thousands of placeholders took longer than running it.
// Empty when the text holds a parameter of any other form, or one this
// reading cannot place with certainty; the caller then asks SQLite.
std::optional<std::vector<std::size_t>> placeholder_numbers(std::string_view statement_text);

}  // namespace mt::shell
