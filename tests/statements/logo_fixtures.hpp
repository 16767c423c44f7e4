// Logo files made on the spot: PNGs drawn by Cairo, JPEGs written by
// stb_image_write, and PNGs built chunk by chunk for sizes and headers no
// drawing library would produce.
#pragma once

#include <cairo.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace mt::testing {

inline cairo_status_t append_png_bytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// A one-colour picture of that size.
inline std::string png_bytes(int width, int height) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* context = cairo_create(surface);
  cairo_set_source_rgb(context, 0.1, 0.4, 0.8);
  cairo_paint(context);
  cairo_destroy(context);
  std::string bytes;
  cairo_surface_write_to_png_stream(surface, append_png_bytes, &bytes);
  cairo_surface_destroy(surface);
  return bytes;
}

inline void append_written(void* closure, void* data, int size) {
  static_cast<std::string*>(closure)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

inline std::string jpeg_bytes(int width, int height) {
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width * height * 3), 200);
  std::string bytes;
  stbi_write_jpg_to_func(append_written, &bytes, width, height, 3, pixels.data(), 90);
  return bytes;
}

// A small JPEG whose one scan is repeated `scans` times: each scan redraws
// the picture, as each refinement scan of a progressive JPEG passes over it.
inline std::string jpeg_with_scans(int scans) {
  const std::string single = jpeg_bytes(8, 8);
  const std::size_t scan = single.find("\xFF\xDA");
  const std::size_t end = single.rfind("\xFF\xD9");
  std::string bytes = single.substr(0, scan);
  const std::string repeated = single.substr(scan, end - scan);
  bytes.reserve(bytes.size() + repeated.size() * static_cast<std::size_t>(scans) + 2);
  for (int i = 0; i < scans; ++i) bytes += repeated;
  return bytes + "\xFF\xD9";
}

inline void append_big_endian(std::string& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xff));
}

// A PNG chunk: length, type, data and the CRC over type and data.
inline std::string png_chunk(const std::string& type, const std::string& data) {
  std::string chunk;
  append_big_endian(chunk, static_cast<std::uint32_t>(data.size()));
  const std::string typed = type + data;
  chunk += typed;
  append_big_endian(chunk, static_cast<std::uint32_t>(
                               crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()))));
  return chunk;
}

inline const std::string kPngSignature("\x89PNG\r\n\x1a\n", 8);

// A PNG that is only its signature and header, declaring `width` × `height`.
inline std::string png_header_only(unsigned width, unsigned height) {
  std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  append_big_endian(bytes, width);
  append_big_endian(bytes, height);
  bytes.append("\x08\x06\0\0\0", 5);
  return bytes;
}

// A drawn PNG grown to exactly `size` bytes by a comment chunk before its end.
inline std::string png_of_size(std::size_t size) {
  const std::string drawn = png_bytes(8, 8);
  const std::string end = png_chunk("IEND", "");
  const std::string body = drawn.substr(0, drawn.size() - end.size());
  const std::size_t framing = body.size() + end.size() + 12 + 8;  // chunk frame and "Comment\0"
  return body + png_chunk("tEXt", "Comment" + std::string(1, '\0') + std::string(size - framing, 'x')) + end;
}

// A complete, valid grey PNG of `width` × `height` black pixels: its picture
// data deflates to a small file however large the picture is.
inline std::string grey_png(std::uint32_t width, std::uint32_t height) {
  std::string header;
  append_big_endian(header, width);
  append_big_endian(header, height);
  header.append("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
  z_stream stream{};
  deflateInit(&stream, Z_DEFAULT_COMPRESSION);
  const std::string row(width + 1, '\0');  // filter byte and pixels
  std::string compressed;
  std::vector<unsigned char> out(1 << 16);
  for (std::uint32_t y = 0; y < height; ++y) {
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    stream.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = out.data();
      stream.avail_out = static_cast<uInt>(out.size());
      deflate(&stream, flush);
      compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return kPngSignature + png_chunk("IHDR", header) + png_chunk("IDAT", compressed) + png_chunk("IEND", "");
}

}  // namespace mt::testing
