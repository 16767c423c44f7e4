// logo_image: the company logo, PNG or JPEG, as the branding save checks it
// and the statement layout draws it. The size is read from the file's own
// header before any pixel memory is taken, so a small file declaring a huge
// picture is refused cheaply; a JPEG's scans are counted before it is
// decoded, since each progressive scan costs a pass over the whole picture.
// A decoded picture is kept for the next use of the same bytes, so a save and
// the renders after it decode the logo once.
#pragma once

#include <cstddef>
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

// The most start-of-scan markers a JPEG logo may hold. A progressive JPEG
// needs about ten; tens of thousands of small refinement scans make a 2 MiB
// file take minutes to decode.
inline constexpr std::size_t max_logo_scans = 100;

// The start-of-scan markers of a JPEG, found by walking its segments and
// skipping each scan's entropy-coded data (stuffed FF00 bytes and restart
// markers are data), so bytes inside other segments are never counted. The
// walk stops at the end of image or of the bytes.
std::size_t count_jpeg_scans(std::string_view bytes);

// The header's size checked against the limits: 1 to max_logo_side a side.
Result<LogoHeader> check_logo_size(std::string_view bytes);

struct LogoImage {
  int width = 0;
  int height = 0;
  // The decoded picture; a JPEG keeps its own bytes attached, so a PDF
  // embeds the JPEG data instead of the decoded pixels.
  std::shared_ptr<cairo_surface_t> surface;
};

// Checks the size from the header and a JPEG's scan count, then decodes: PNG
// by Cairo, JPEG by stb_image. The pixels of the last two logos are kept,
// keyed by a SHA-256 of their bytes; each call returns its own surface over
// them, so renders on several threads share no Cairo object. Safe to call
// from any thread.
Result<LogoImage> decode_logo(std::string_view bytes);

// How many times decode_logo has decoded pixels in this process: a picture
// served from memory does not count.
std::size_t logo_decode_count();

}  // namespace mt::statements
