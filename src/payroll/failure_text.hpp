// How the payroll commands word a failure: a step's prefix before the cause,
// or a refusal naming the refused text between straight double quotes.
#pragma once

#include <string>
#include <string_view>

namespace mt::payroll {

inline std::string with_prefix(std::string_view prefix, std::string_view cause) {
  return std::string(prefix) + std::string(cause);
}

// The text as received, nothing escaped: `Invalid item kind: "Earning"`.
inline std::string with_quoted(std::string_view prefix, std::string_view text) {
  return std::string(prefix) + "\"" + std::string(text) + "\"";
}

}  // namespace mt::payroll
