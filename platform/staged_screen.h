// What a presenting backend last showed of the screen, and the band of rows
// that changed since it last drew. The loops redraw unchanged menus and
// erase and rewrite the readout on every pass: only rows whose generation
// moved are compared, and only rows whose pixels really changed join the
// band. The window (SDL2) and the browser backends share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/framebuffer.h"

namespace platform {

// How a backend's 32-bit pixels hold a colour, always opaque: 0xAARRGGBB
// words (SDL's ARGB8888), or R, G, B, A bytes in memory (a canvas's image
// data, as little-endian words).
enum class PixelOrder { argb_words, rgba_bytes };

class StagedScreen {
 public:
  StagedScreen() { reset(); }
  // A black screen not shown yet: the band is the whole screen, and every
  // row is compared at the next stage().
  void reset();
  // Takes the rows of fb that changed since the last stage() into the band;
  // false (nothing compared) when fb is the frame staged last or not of the
  // screen's size.
  bool stage(const Framebuffer& fb);
  bool has_band() const { return bottom_ >= top_; }
  int band_top() const { return top_; }
  int band_rows() const { return has_band() ? bottom_ - top_ + 1 : 0; }
  // The band's rows as pixels of `order`: row band_top() + r at
  // out + r * pitch bytes.
  void write_band(PixelOrder order, void* out, std::size_t pitch) const;
  // The band is shown: empty until the next change.
  void clear_band() {
    top_ = screen_h;
    bottom_ = -1;
  }

 private:
  std::vector<uint8_t> pixels_;
  std::vector<uint64_t> rows_;  // row generations last compared
  uint64_t generation_ = 0;
  int top_ = 0, bottom_ = -1;
};

}  // namespace platform
