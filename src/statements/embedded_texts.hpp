// The two dictionaries, byte for byte as in locales/, generated into the
// program at build time by cmake/embed_texts.cmake.
#pragma once

#include <string_view>

namespace mt::statements {

std::string_view embedded_english_texts();
std::string_view embedded_arabic_texts();

}  // namespace mt::statements
