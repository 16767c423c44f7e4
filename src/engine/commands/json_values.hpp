// JSON forms shared by the engine's command replies. Include only from .cpp
// files: it pulls in the whole JSON library.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>

#include "dispatch/app_error.hpp"

namespace mt::engine {

// The value, or null when absent.
template <class T>
json optional_json(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

}  // namespace mt::engine
