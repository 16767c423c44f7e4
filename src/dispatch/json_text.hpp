// The one way JSON leaves the program as text: compact (no blank between
// tokens), keys in the order written, characters other than the JSON escapes
// as themselves in UTF-8. Bytes that are not valid UTF-8 (a name cut by a
// terminal, say) are written as U+FFFD instead of failing the whole reply.
#pragma once

#include <string>

#include "dispatch/app_error.hpp"  // json (forward declared)

namespace mt {

std::string compact_json_text(const json& value);

// The same value with the keys of every object, at every depth, in ascending
// byte order (for UTF-8 keys, the order of their code points): the canonical
// form where a text is hashed or compared.
json with_sorted_keys(const json& value);

}  // namespace mt
