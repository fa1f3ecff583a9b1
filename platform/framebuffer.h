// An indexed-colour framebuffer (one byte per pixel, a palette index) and the
// standard 16-colour VGA palette that backends map it through.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace platform {

inline constexpr int screen_w = 640;
inline constexpr int screen_h = 480;

struct Rgb {
  uint8_t r, g, b;
};

// The standard VGA palette, indices 0..15.
extern const std::array<Rgb, 16> vga_palette;

class Framebuffer {
 public:
  Framebuffer(int w = screen_w, int h = screen_h)
      : w_(w), h_(h), px_(std::size_t(w) * h, 0), row_generation_(std::size_t(h), 0) {}
  int width() const { return w_; }
  int height() const { return h_; }
  uint8_t at(int x, int y) const { return px_[std::size_t(y) * w_ + x]; }
  // Out-of-bounds writes are dropped: drawing is clipped, never a memory error.
  void set(int x, int y, uint8_t c) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    uint8_t& p = px_[std::size_t(y) * w_ + x];
    // Repainting a pixel in its own colour is no change: menus are redrawn
    // on every pass, and an unchanged screen is not presented again.
    if (p == c) return;
    p = c;
    row_generation_[std::size_t(y)] = ++generation_;
  }
  // Writes n pixels of row y from x on (the caller has clipped them).
  void put_span(int x, int y, const uint8_t* src, int n) {
    if (n <= 0) return;
    uint8_t* dst = &px_[std::size_t(y) * w_ + x];
    if (std::equal(src, src + n, dst)) return;
    std::copy(src, src + n, dst);
    row_generation_[std::size_t(y)] = ++generation_;
  }
  // Sets n pixels of row y from x on to c (the caller has clipped them).
  void fill_span(int x, int y, int n, uint8_t c) {
    if (n <= 0) return;
    uint8_t* dst = &px_[std::size_t(y) * w_ + x];
    if (std::all_of(dst, dst + n, [c](uint8_t p) { return p == c; })) return;
    std::fill(dst, dst + n, c);
    row_generation_[std::size_t(y)] = ++generation_;
  }
  // Sets the pixels at points p[0..n-1] (members x and y) to c; points off
  // the framebuffer are skipped. The loop keeps everything in registers.
  template <typename Point>
  void set_points(const Point* p, std::size_t n, uint8_t c) {
    uint8_t* px = px_.data();
    uint64_t* rows = row_generation_.data();
    const auto w = static_cast<unsigned>(w_), h = static_cast<unsigned>(h_);
    uint64_t gen = generation_;
    for (std::size_t k = 0; k < n; ++k) {
      const auto x = static_cast<unsigned>(p[k].x), y = static_cast<unsigned>(p[k].y);
      if (x >= w || y >= h) continue;
      uint8_t& dst = px[std::size_t(y) * w + x];
      if (dst == c) continue;
      dst = c;
      rows[y] = ++gen;
    }
    generation_ = gen;
  }
  void fill(uint8_t c) {
    std::fill(px_.begin(), px_.end(), c);
    std::fill(row_generation_.begin(), row_generation_.end(), ++generation_);
  }
  const std::vector<uint8_t>& pixels() const { return px_; }
  // Grows on every change; a backend presents only when it moved.
  uint64_t generation() const { return generation_; }
  // The generation of row y's last change (0 <= y < height): a backend
  // compares only the rows that moved since it last looked.
  uint64_t row_generation(int y) const { return row_generation_[std::size_t(y)]; }

 private:
  int w_, h_;
  std::vector<uint8_t> px_;
  std::vector<uint64_t> row_generation_;
  uint64_t generation_ = 0;
};

}  // namespace platform
