// Indexed PNG snapshots through libpng: 8 bits per pixel, a 16-entry PLTE of
// the VGA palette, pixel values the framebuffer's palette indices (the low
// four bits; the painter never writes more). A file is written whole or not
// at all (AtomicFile). libpng reports errors by longjmp; no C++ object with
// a destructor lives across a setjmp frame here.
#include "platform/png/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/atomic_file.h"

namespace platform {

namespace {

// Larger images than this are refused on reading: no snapshot is near it.
constexpr png_uint_32 max_side = 16384;

// Errors are reported by the false result, not on stderr.
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

bool write_rows(std::FILE* f, int w, int h, png_bytepp rows) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color palette[16];
  for (int k = 0; k < 16; ++k) palette[k] = {vga_palette[k].r, vga_palette[k].g, vga_palette[k].b};
  png_set_PLTE(png, info, palette, 16);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool write_png(const std::string& path, const Framebuffer& fb, int scale) {
  if (scale < 1 || scale > 64 || fb.width() < 1 || fb.height() < 1) return false;
  const int w = fb.width() * scale, h = fb.height() * scale;
  std::vector<uint8_t> image(std::size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image[std::size_t(y) * w + x] = fb.at(x / scale, y / scale) & 15;
  std::vector<png_bytep> rows(h);
  for (int y = 0; y < h; ++y) rows[y] = image.data() + std::size_t(y) * w;

  AtomicFile out(path);
  const bool ok = out.file() && write_rows(out.file(), w, h, rows.data()) && out.commit();
  if (!ok) errno = out.error() != 0 ? out.error() : EIO;
  return ok;
}

namespace {

// Reads the image into `pixels`; false for anything but an indexed PNG.
bool read_rows(std::FILE* f, png_uint_32& w, png_uint_32& h, std::vector<uint8_t>& pixels,
               std::vector<png_bytep>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  w = png_get_image_width(png, info);
  h = png_get_image_height(png, info);
  const int type = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (type != PNG_COLOR_TYPE_PALETTE || w < 1 || h < 1 || w > max_side || h > max_side) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  if (depth < 8) png_set_packing(png);  // one byte per pixel whatever the depth
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The buffers belong to the caller, so a longjmp out of here frees nothing
  // by hand; resizing happens before any further libpng call can jump.
  pixels.resize(std::size_t(w) * h);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = pixels.data() + std::size_t(y) * w;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool read_png(const std::string& path, Framebuffer& fb) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  png_uint_32 w = 0, h = 0;
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  const bool ok = read_rows(f, w, h, pixels, rows);
  std::fclose(f);
  if (!ok) return false;
  if (fb.width() != int(w) || fb.height() != int(h)) fb = Framebuffer(int(w), int(h));
  for (png_uint_32 y = 0; y < h; ++y)
    for (png_uint_32 x = 0; x < w; ++x) fb.set(int(x), int(y), pixels[std::size_t(y) * w + x]);
  return true;
}

}  // namespace platform
