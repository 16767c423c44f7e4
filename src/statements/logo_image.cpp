#include "statements/logo_image.hpp"

#include <cairo.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <mutex>
#include <utility>

#include "core/db_crypto.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace mt::statements {
namespace {

constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";

std::uint32_t big_endian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

Result<LogoHeader> read_png_header(std::string_view bytes) {
  // Signature, then the IHDR chunk: length, type, width, height.
  if (bytes.size() < 24 || bytes.substr(12, 4) != "IHDR") return fail("PNG without an IHDR header");
  auto width = big_endian(bytes, 16, 4);
  auto height = big_endian(bytes, 20, 4);
  if (width > 0x7fffffff || height > 0x7fffffff) return fail("PNG size out of range");
  return LogoHeader{LogoFormat::png, static_cast<int>(width), static_cast<int>(height)};
}

bool is_frame_marker(unsigned char marker) {
  // SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

Result<LogoHeader> read_jpeg_header(std::string_view bytes) {
  std::size_t at = 2;
  while (at < bytes.size()) {
    if (static_cast<unsigned char>(bytes[at]) != 0xFF) return fail("JPEG segment without a marker");
    while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) == 0xFF) ++at;  // fill bytes
    if (at >= bytes.size()) break;
    auto marker = static_cast<unsigned char>(bytes[at++]);
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD9 || marker == 0xDA) break;                          // end, or scan before any frame
    if (at + 2 > bytes.size()) break;
    auto length = big_endian(bytes, at, 2);
    if (length < 2) return fail("JPEG segment length out of range");
    if (is_frame_marker(marker)) {
      // length, precision, height, width
      if (length < 7 || at + 7 > bytes.size()) break;
      return LogoHeader{LogoFormat::jpeg, static_cast<int>(big_endian(bytes, at + 5, 2)),
                        static_cast<int>(big_endian(bytes, at + 3, 2))};
    }
    at += length;
  }
  return fail("JPEG without a frame header");
}

unsigned char byte_at(std::string_view bytes, std::size_t at) { return static_cast<unsigned char>(bytes[at]); }

// Markers without a length: TEM, the restart markers and SOI.
bool is_standalone_marker(unsigned char marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

// Where the entropy-coded data starting at `at` ends: at the first FF followed
// by a marker that is not a restart marker. FF00 is a stuffed FF of the data,
// and FF followed by FF is fill before the marker. Anything that is not a
// marker is passed over the same way, as a decoder looking for the next
// marker would.
std::size_t skip_entropy_data(std::string_view bytes, std::size_t at) {
  while (at + 1 < bytes.size()) {
    if (byte_at(bytes, at) != 0xFF) {
      ++at;
      continue;
    }
    const unsigned char next = byte_at(bytes, at + 1);
    if (next == 0xFF) {
      ++at;
    } else if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
      at += 2;
    } else {
      return at;
    }
  }
  return bytes.size();
}

struct PngReader {
  std::string_view bytes;
  std::size_t at = 0;
};

cairo_status_t read_png_bytes(void* closure, unsigned char* data, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  if (reader->bytes.size() - reader->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, reader->bytes.data() + reader->at, length);
  reader->at += length;
  return CAIRO_STATUS_SUCCESS;
}

std::shared_ptr<cairo_surface_t> own_surface(cairo_surface_t* surface) {
  return std::shared_ptr<cairo_surface_t>(surface, cairo_surface_destroy);
}

Result<std::shared_ptr<cairo_surface_t>> decode_png(std::string_view bytes) {
  PngReader reader{bytes};
  auto surface = own_surface(cairo_image_surface_create_from_png_stream(read_png_bytes, &reader));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail("PNG does not decode");
  return surface;
}

// The decoded pixels only; a JPEG's own bytes are attached to each view.
Result<std::shared_ptr<cairo_surface_t>> decode_jpeg(std::string_view bytes, const LogoHeader& header) {
  int width = 0;
  int height = 0;
  int channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &width,
                            &height, &channels, 4),
      stbi_image_free);
  if (!pixels || width != header.width || height != header.height) return fail("JPEG does not decode");
  auto surface = own_surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return fail("JPEG does not fit in memory");
  cairo_surface_flush(surface.get());
  unsigned char* target = cairo_image_surface_get_data(surface.get());
  int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(target + static_cast<std::ptrdiff_t>(y) * stride);
    const stbi_uc* source = pixels.get() + static_cast<std::ptrdiff_t>(y) * width * 4;
    for (int x = 0; x < width; ++x, source += 4) {
      row[x] = 0xFF000000u | (std::uint32_t{source[0]} << 16) | (std::uint32_t{source[1]} << 8) | source[2];
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// The PDF keeps the file's own JPEG data rather than the decoded pixels.
Status attach_jpeg_bytes(cairo_surface_t* surface, std::string_view bytes) {
  auto* copy = static_cast<unsigned char*>(std::malloc(bytes.size()));
  if (copy == nullptr) return fail("JPEG does not fit in memory");
  std::memcpy(copy, bytes.data(), bytes.size());
  if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, copy, bytes.size(), std::free, copy) !=
      CAIRO_STATUS_SUCCESS) {
    std::free(copy);
    return fail("JPEG does not fit in memory");
  }
  return {};
}

std::atomic<std::size_t> decodes{0};

Result<std::shared_ptr<cairo_surface_t>> decode_pixels(std::string_view bytes, const LogoHeader& header) {
  if (header.format == LogoFormat::jpeg && count_jpeg_scans(bytes) > max_logo_scans) {
    return fail("JPEG with more than " + std::to_string(max_logo_scans) + " scans");
  }
  decodes.fetch_add(1, std::memory_order_relaxed);
  auto surface = header.format == LogoFormat::png ? decode_png(bytes) : decode_jpeg(bytes, header);
  if (!surface) return surface;
  int width = cairo_image_surface_get_width(surface->get());
  int height = cairo_image_surface_get_height(surface->get());
  if (width != header.width || height != header.height) return fail("logo size differs from its header");
  return surface;
}

// The pixels of the last two logos decoded, the most recent first: the
// branding holds one logo, and a save checks the next one. Two keep the
// memory bounded (a 4096 × 4096 picture takes 64 MiB).
class DecodedLogos {
 public:
  Result<std::shared_ptr<cairo_surface_t>> get(std::string_view bytes, const LogoHeader& header) {
    const std::string key = sha256_hex(bytes);
    // Held while decoding, so two renders of a new logo decode it once.
    std::lock_guard lock(mutex_);
    for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
      if (entry->first == key) {
        entries_.splice(entries_.begin(), entries_, entry);
        return entries_.front().second;
      }
    }
    auto decoded = decode_pixels(bytes, header);
    if (!decoded) return decoded;
    entries_.emplace_front(key, *decoded);
    if (entries_.size() > kKept) entries_.pop_back();
    return decoded;
  }

 private:
  static constexpr std::size_t kKept = 2;
  std::mutex mutex_;
  std::list<std::pair<std::string, std::shared_ptr<cairo_surface_t>>> entries_;
};

DecodedLogos& decoded_logos() {
  static DecodedLogos logos;
  return logos;
}

const cairo_user_data_key_t kSharedPixels{};

void release_shared_pixels(void* pixels) { delete static_cast<std::shared_ptr<cairo_surface_t>*>(pixels); }

// A surface of its own over the shared pixels, which it keeps alive. Cairo
// only reads a source's pixels, but it may change its own objects of a
// surface while drawing it, so threads never share one.
Result<std::shared_ptr<cairo_surface_t>> view_of(const std::shared_ptr<cairo_surface_t>& pixels) {
  cairo_surface_t* shared = pixels.get();
  auto view = own_surface(cairo_image_surface_create_for_data(
      cairo_image_surface_get_data(shared), cairo_image_surface_get_format(shared), cairo_image_surface_get_width(shared),
      cairo_image_surface_get_height(shared), cairo_image_surface_get_stride(shared)));
  if (cairo_surface_status(view.get()) != CAIRO_STATUS_SUCCESS) return fail("logo does not fit in memory");
  auto* keeper = new std::shared_ptr<cairo_surface_t>(pixels);
  if (cairo_surface_set_user_data(view.get(), &kSharedPixels, keeper, release_shared_pixels) != CAIRO_STATUS_SUCCESS) {
    delete keeper;
    return fail("logo does not fit in memory");
  }
  return view;
}

}  // namespace

Result<LogoHeader> read_logo_header(std::string_view bytes) {
  if (bytes.starts_with(png_signature)) return read_png_header(bytes);
  if (bytes.starts_with("\xFF\xD8")) return read_jpeg_header(bytes);
  return fail("neither PNG nor JPEG");
}

std::string_view logo_media_type(LogoFormat format) {
  return format == LogoFormat::png ? "image/png" : "image/jpeg";
}

Result<LogoHeader> check_logo_size(std::string_view bytes) {
  auto header = read_logo_header(bytes);
  if (!header) return header;
  if (header->width < 1 || header->height < 1 || header->width > max_logo_side || header->height > max_logo_side) {
    return fail("logo size out of range");
  }
  return header;
}

std::size_t count_jpeg_scans(std::string_view bytes) {
  if (!bytes.starts_with("\xFF\xD8")) return 0;
  std::size_t scans = 0;
  std::size_t at = 2;
  while (at < bytes.size()) {
    if (byte_at(bytes, at) != 0xFF) {
      at = skip_entropy_data(bytes, at);
      continue;
    }
    while (at < bytes.size() && byte_at(bytes, at) == 0xFF) ++at;  // fill bytes
    if (at >= bytes.size()) break;
    const unsigned char marker = byte_at(bytes, at++);
    if (marker == 0xD9) break;  // end of image
    if (is_standalone_marker(marker)) continue;
    if (at + 2 > bytes.size()) break;
    const std::size_t length = big_endian(bytes, at, 2);
    if (length < 2) break;
    at += length;
    if (marker == 0xDA) {
      ++scans;
      at = skip_entropy_data(bytes, at);
    }
  }
  return scans;
}

Result<LogoImage> decode_logo(std::string_view bytes) {
  auto header = check_logo_size(bytes);
  if (!header) return fail(header.error());
  auto pixels = decoded_logos().get(bytes, *header);
  if (!pixels) return fail(pixels.error());
  auto view = view_of(*pixels);
  if (!view) return fail(view.error());
  if (header->format == LogoFormat::jpeg) {
    if (auto attached = attach_jpeg_bytes(view->get(), bytes); !attached) return fail(attached.error());
  }
  return LogoImage{header->width, header->height, std::move(*view)};
}

std::size_t logo_decode_count() { return decodes.load(std::memory_order_relaxed); }

}  // namespace mt::statements
