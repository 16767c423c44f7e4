#include "dispatch/json_text.hpp"

#include <nlohmann/json.hpp>

namespace mt {

std::string compact_json_text(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace mt
