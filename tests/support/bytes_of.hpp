#pragma once

#include <string_view>

#include "core/db_crypto.hpp"

namespace mt::testing {

// The bytes of a text, for fixtures that write or compare raw file content.
inline Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace mt::testing
