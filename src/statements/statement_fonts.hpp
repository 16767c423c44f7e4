// statement_fonts: the only fonts statements are set in, Noto Sans and Noto
// Sans Arabic (Regular and Bold), compiled into the program. On first use
// they become sealed in-memory files registered with a private font
// configuration: no system font is ever seen and no font cache is written.
#pragma once

#include "core/result.hpp"

typedef struct _PangoFontMap PangoFontMap;

namespace mt::statements {

// The font families, in the order a character is looked for.
inline constexpr const char* statement_font_families = "Noto Sans, Noto Sans Arabic";

// This thread's font map over the embedded fonts (Pango font maps are not
// shared between threads); owned by the thread.
Result<PangoFontMap*> statement_font_map();

}  // namespace mt::statements
