/*
 * Embeds four font files in the program and gives each thread a Pango font map that finds only
 * those fonts. The first request in the process copies each font into a sealed memory file and
 * registers its path with a new fontconfig configuration. That configuration is then shared by the
 * whole process, while font maps are created and cached per thread.
 */
#include "statements/statement_fonts.hpp"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

// The font files are included by the assembler: no generated source to
// compile, and the bytes sit in read-only data. MT_FONT_DIR and
// MT_ARABIC_FONT_DIR are set by the build to the fonts' folders.
#define MT_EMBED_FONT(symbol, dir, file)                                   \
  __asm__(".section .rodata\n"                                             \
          ".balign 16\n"                                                   \
          ".globl " #symbol "\n" #symbol ":\n"                             \
          ".incbin \"" dir "/" file "\"\n"                                 \
          ".globl " #symbol "_end\n" #symbol "_end:\n"                     \
          ".previous\n");                                                  \
  extern "C" const unsigned char symbol[];                                 \
  extern "C" const unsigned char symbol##_end[];

// Each use defines a start and an end symbol around the file's bytes, so the length is the
// distance between them. The symbols are global and must be unique in the program; a missing font
// file stops the build.
MT_EMBED_FONT(mt_font_noto_sans_regular, MT_FONT_DIR, "400Regular/NotoSans_400Regular.ttf")
MT_EMBED_FONT(mt_font_noto_sans_bold, MT_FONT_DIR, "700Bold/NotoSans_700Bold.ttf")
MT_EMBED_FONT(mt_font_noto_sans_arabic_regular, MT_ARABIC_FONT_DIR, "NotoSansArabic-Regular.ttf")
MT_EMBED_FONT(mt_font_noto_sans_arabic_bold, MT_ARABIC_FONT_DIR, "NotoSansArabic-Bold.ttf")

namespace mt::statements {
namespace {

// The bytes run from `begin` up to but not including `end`. `name` only labels the memory file and
// the error message.
struct EmbeddedFont {
  const char* name;
  const unsigned char* begin;
  const unsigned char* end;
};

// A sealed memfd holding `font`; its procfs path is what fontconfig opens.
// The descriptor stays open for the life of the process.
Result<std::string> seal_font(const EmbeddedFont& font) {
  // Sealing must be allowed at creation, or adding seals later is refused. Close-on-exec keeps the
  // descriptor out of programs this process starts.
  int fd = memfd_create(font.name, MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return fail("memfd_create failed");
  const unsigned char* at = font.begin;
  while (at < font.end) {
    // A write may take fewer bytes than asked, so the loop continues from where it stopped.
    // Treating zero as a failure keeps it from looping forever.
    ssize_t written = write(fd, at, static_cast<std::size_t>(font.end - at));
    if (written <= 0) {
      close(fd);
      return fail("font write failed");
    }
    at += written;
  }
  // Must follow the last write, because the write seal refuses further ones. The final seal stops
  // the set of seals from being changed.
  if (fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    close(fd);
    return fail("font seal failed");
  }
  // The path refers to this descriptor number, so closing it would leave the path pointing at
  // nothing or at another file.
  return "/proc/self/fd/" + std::to_string(fd);
}

Result<FcConfig*> make_font_config() {
  const EmbeddedFont fonts[] = {
      {"NotoSans-Regular.ttf", mt_font_noto_sans_regular, mt_font_noto_sans_regular_end},
      {"NotoSans-Bold.ttf", mt_font_noto_sans_bold, mt_font_noto_sans_bold_end},
      {"NotoSansArabic-Regular.ttf", mt_font_noto_sans_arabic_regular, mt_font_noto_sans_arabic_regular_end},
      {"NotoSansArabic-Bold.ttf", mt_font_noto_sans_arabic_bold, mt_font_noto_sans_arabic_bold_end},
  };
  // A newly created configuration lists no fonts, so only those added below can be found. One
  // failing font discards the whole configuration; on success the caller receives it.
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return fail("FcConfigCreate failed");
  for (const auto& font : fonts) {
    auto path = seal_font(font);
    if (!path || !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path->c_str()))) {
      FcConfigDestroy(config);
      return fail(std::string("font not loaded: ") + font.name);
    }
  }
  return config;
}

// Made once per process, then shared read-only.
const Result<FcConfig*>& font_config() {
  // Initialisation of a local static runs once even when threads race for it. A failure is stored
  // as well, so later calls get the same error without another attempt.
  static const Result<FcConfig*> config = make_font_config();
  return config;
}

// Releases the thread's reference to its map when the thread ends.
struct FontMapOwner {
  PangoFontMap* map = nullptr;
  ~FontMapOwner() {
    if (map != nullptr) g_object_unref(map);
  }
};

}  // namespace

Result<PangoFontMap*> statement_font_map() {
  thread_local FontMapOwner owner;
  // The caller borrows this pointer and must not release it or use it after the thread has ended.
  if (owner.map != nullptr) return owner.map;
  const auto& config = font_config();
  if (!config) return fail(config.error());
  PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
  // The type check guards the cast below, which is valid only for a fontconfig-based map.
  if (map == nullptr || !PANGO_IS_FC_FONT_MAP(map)) {
    if (map != nullptr) g_object_unref(map);
    return fail("no fontconfig font map");
  }
  // The private configuration is set before the map is stored or returned, so no lookup can happen
  // through the default one.
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), *config);
  owner.map = map;
  return map;
}

}  // namespace mt::statements
