// Helpers of the payroll JSON writers (for .cpp files only: it includes the
// JSON library): an empty optional is written as null, a list always as an
// array, [] when empty.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

#include "dispatch/app_error.hpp"

namespace mt::payroll {

template <class T>
json optional_json(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

template <class T>
json list_json(const std::vector<T>& items) {
  json list = json::array();
  for (const auto& item : items) list.push_back(json(item));
  return list;
}

}  // namespace mt::payroll
