// logo_image: the company logo, PNG or JPEG, as the branding save checks it
// and the statement layout draws it. The size is read from the file's own
// header before any pixel memory is taken, so a small file declaring a huge
// picture is refused cheaply.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.hpp"

typedef struct _cairo_surface cairo_surface_t;

namespace mt::statements {

// The largest width or height a logo may have, in pixels.
inline constexpr int max_logo_side = 4096;

enum class LogoFormat { png, jpeg };

struct LogoHeader {
  LogoFormat format = LogoFormat::png;
  int width = 0;
  int height = 0;
};

// The format and size a PNG (IHDR) or JPEG (first frame header) declares,
// judged by content, never decoded. Fails on anything else or a truncated
// header.
Result<LogoHeader> read_logo_header(std::string_view bytes);

// "image/png" or "image/jpeg".
std::string_view logo_media_type(LogoFormat format);

// The header's size checked against the limits: 1 to max_logo_side a side.
Result<LogoHeader> check_logo_size(std::string_view bytes);

struct LogoImage {
  int width = 0;
  int height = 0;
  // The decoded picture; a JPEG keeps its own bytes attached, so a PDF
  // embeds the JPEG data instead of the decoded pixels.
  std::shared_ptr<cairo_surface_t> surface;
};

// Checks the size from the header, then decodes: PNG by Cairo, JPEG by
// stb_image.
Result<LogoImage> decode_logo(std::string_view bytes);

}  // namespace mt::statements
