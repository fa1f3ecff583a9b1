/*
 * Keeps a copy of the staged palette indices and turns its changed rows into 32-bit pixels. The
 * band of changed rows grows over successive stage() calls until clear_band(), so a frame that is
 * never drawn loses no rows. write_band() reads the copy, so the framebuffer may change in
 * between.
 */
#include "platform/staged_screen.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace platform {

void StagedScreen::reset() {
  pixels_.assign(std::size_t(screen_w) * screen_h, 0);
  rows_.assign(std::size_t(screen_h), ~uint64_t{0});
  generation_ = ~uint64_t{0};
  top_ = 0;
  bottom_ = screen_h - 1;
}

bool StagedScreen::stage(const Framebuffer& fb) {
  if (fb.generation() == generation_) return false;
  generation_ = fb.generation();
  if (fb.width() != screen_w || fb.height() != screen_h) return false;
  const std::vector<uint8_t>& px = fb.pixels();
  for (int y = 0; y < screen_h; ++y) {
    const uint64_t g = fb.row_generation(y);
    if (g == rows_[std::size_t(y)]) continue;
    rows_[std::size_t(y)] = g;
    const std::size_t at = std::size_t(y) * screen_w;
    if (std::memcmp(px.data() + at, pixels_.data() + at, screen_w) == 0) continue;
    std::memcpy(pixels_.data() + at, px.data() + at, screen_w);
    // After clear_band(), changes in rows 10 and 20 give top 10 and bottom 20: 11 rows, including
    // the unchanged ones between.
    top_ = std::min(top_, y);
    bottom_ = std::max(bottom_, y);
  }
  return true;
}

void StagedScreen::write_band(PixelOrder order, void* out, std::size_t pitch) const {
  std::array<uint32_t, 16> words;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const Rgb c = vga_palette[k];
    // Pure red, 255, becomes 0xffff0000 for argb_words and 0xff0000ff for rgba_bytes.
    const uint32_t first = order == PixelOrder::argb_words ? c.r : c.b;
    const uint32_t last = order == PixelOrder::argb_words ? c.b : c.r;
    words[k] = 0xff000000u | first << 16 | uint32_t(c.g) << 8 | last;
  }
  for (int r = 0; r < band_rows(); ++r) {
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(out) + std::size_t(r) * pitch);
    const uint8_t* src = pixels_.data() + std::size_t(top_ + r) * screen_w;
    // The mask keeps the index within the 16 words.
    for (int x = 0; x < screen_w; ++x) row[x] = words[src[x] & 15];
  }
}

}  // namespace platform
