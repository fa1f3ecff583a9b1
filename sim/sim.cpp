// The simulation run and its plot. Scale: sample n at x = 175 + 2n (0.004 s
// a pixel), a value v at y = 200 + 2v (0.01 mV a pixel); grid squares of
// 50 px (0.2 s, 0.5 mV) with dotted 10 px squares (0.04 s, 0.1 mV).
// Traces are never confined to the plot area, and the plot is never
// cleared: every record, and every later run, draws over what is there.
#include "sim/sim.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "state/frame.h"
#include "state/state.h"
#include "dsp/dft.h"
#include "platform/graphics.h"
#include "platform/system.h"
#include "records/record.h"
#include "sim/noise.h"

namespace ecg {

namespace {

constexpr int light_blue = 9, yellow = 14;
constexpr int plot_left = 175, plot_right = 639, plot_bottom = 400, baseline = 200;

struct Dot {
  int16_t x, y;
};

// The dotted fine grid: for i = 0, 10, ..., 630 a walk of j, every 2 px
// when i is a major line (0, 2, ..., 638), otherwise 1, 4, ..., 637; each j
// gives a dot at (175 + i, j) when j < 400 and one at (175 + j, i) when
// i < 400.
void add_dots(std::vector<Dot>& d) {
  for (int gi = 0; gi <= 630; gi += 10) {
    const bool major = gi % 50 == 0;
    for (int j = 0; j < 639;) {
      if (!major) ++j;
      if (j < 400) d.push_back({static_cast<int16_t>(plot_left + gi), static_cast<int16_t>(j)});
      if (gi < 400) d.push_back({static_cast<int16_t>(plot_left + j), static_cast<int16_t>(gi)});
      j += 2;
    }
  }
}

// The solid lines of the grid: rows 0, 50, ..., 350 from the plot's left
// edge to the screen's, columns 175, 225, ..., 625 from row 0 to 400.
void add_lines(std::vector<Dot>& d) {
  for (int y = 0; y < plot_bottom; y += 50)
    for (int x = plot_left; x <= plot_right; ++x) d.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
  for (int x = plot_left; x <= 625; x += 50)
    for (int y = 0; y <= plot_bottom; ++y) d.push_back({static_cast<int16_t>(x), static_cast<int16_t>(y)});
}

// Points in row order, each once, and where each row starts.
struct PointRows {
  std::vector<Dot> points;
  std::array<uint32_t, plot_bottom + 2> row_start{};  // row y: points[row_start[y]..row_start[y + 1])
};

PointRows by_rows(std::vector<Dot> d) {
  const auto key = [](const Dot& p) { return p.y * 4096 + p.x; };
  std::sort(d.begin(), d.end(), [&](const Dot& p, const Dot& q) { return key(p) < key(q); });
  d.erase(std::unique(d.begin(), d.end(), [&](const Dot& p, const Dot& q) { return key(p) == key(q); }), d.end());
  PointRows r;
  std::size_t k = 0;
  for (int y = 0; y <= plot_bottom + 1; ++y) {
    while (k < d.size() && d[k].y < y) ++k;
    r.row_start[std::size_t(y)] = static_cast<uint32_t>(k);
  }
  r.points = std::move(d);
  return r;
}

// The dots alone, and the whole grid: all one colour, so the order of
// painting changes nothing and both are painted from lists made once.
const PointRows& grid_dots() {
  static const PointRows dots = [] {
    std::vector<Dot> d;
    add_dots(d);
    return by_rows(std::move(d));
  }();
  return dots;
}

const PointRows& grid_pixels() {
  static const PointRows pixels = [] {
    std::vector<Dot> d;
    add_dots(d);
    add_lines(d);
    return by_rows(std::move(d));
  }();
  return pixels;
}

// The grid as a mask per row over the plot's columns (from 160, a whole
// number of words; the plot starts at 175): a byte of ones where a grid pixel
// is. Rows repeat, so each distinct mask is kept once.
constexpr int mask_left = 160, mask_width = platform::screen_w - mask_left;

// The widest word the build handles as one value: 16 bytes where the target
// has them as a vector, else 8 (a WebAssembly build without SIMD would take
// a 16-byte vector byte by byte).
#if defined(__SSE2__) || defined(__ARM_NEON)
typedef uint8_t Word __attribute__((vector_size(16)));
#else
typedef uint64_t Word;
#endif
constexpr int words = mask_width / int(sizeof(Word));
static_assert(mask_width % sizeof(Word) == 0);

// The plot's border: the green frame drawn after every record's trace
// covers it, so the grid painted a word at a time leaves it out. Painting it
// blue would only change rows for the frame to change back.
bool on_border(int x, int y) { return x == plot_left || x == plot_right || y == 0 || y == plot_bottom; }

struct GridMasks {
  std::vector<std::array<Word, words>> masks;
  std::array<uint16_t, plot_bottom + 1> row_mask{};
};

const GridMasks& grid_masks() {
  static const GridMasks grid = [] {
    const PointRows& pixels = grid_pixels();
    GridMasks g;
    std::vector<std::array<uint8_t, mask_width>> distinct;
    for (int y = 0; y <= plot_bottom; ++y) {
      std::array<uint8_t, mask_width> m{};
      for (uint32_t k = pixels.row_start[std::size_t(y)]; k < pixels.row_start[std::size_t(y) + 1]; ++k) {
        const int x = pixels.points[k].x;
        if (on_border(x, y)) continue;
        if (x >= mask_left && x < platform::screen_w) m[std::size_t(x - mask_left)] = 0xFF;
      }
      auto at = std::find(distinct.begin(), distinct.end(), m);
      if (at == distinct.end()) at = distinct.insert(distinct.end(), m);
      g.row_mask[std::size_t(y)] = static_cast<uint16_t>(at - distinct.begin());
    }
    for (const auto& m : distinct) {
      std::array<Word, words> w;
      std::memcpy(w.data(), m.data(), sizeof w);
      g.masks.push_back(w);
    }
    return g;
  }();
  return grid;
}

bool all_zero(const Word& w) {
  uint64_t lanes[sizeof(Word) / 8];
  std::memcpy(lanes, &w, sizeof w);
  uint64_t any = 0;
  for (const uint64_t lane : lanes) any |= lane;
  return any == 0;
}

// Every grid pixel inside the border to light blue: a row that holds all of
// its grid pixels, as most do, is only read; in one that lacks some, each
// word that lacks any is written back (put_span, which marks the row
// changed).
void paint_grid(platform::Framebuffer& fb) {
  const GridMasks& grid = grid_masks();
  Word blue;
  std::memset(&blue, light_blue, sizeof blue);
  const uint8_t* px = fb.pixels().data();
  for (int y = 1; y < plot_bottom; ++y) {
    const std::array<Word, words>& mask = grid.masks[grid.row_mask[std::size_t(y)]];
    const uint8_t* row = px + std::size_t(y) * platform::screen_w + mask_left;
    std::array<Word, words> now;
    Word missing{};
    for (int k = 0; k < words; ++k) {
      std::memcpy(&now[std::size_t(k)], row + k * sizeof(Word), sizeof(Word));
      missing |= (now[std::size_t(k)] ^ blue) & mask[std::size_t(k)];
    }
    if (all_zero(missing)) continue;
    for (int k = 0; k < words; ++k) {
      const Word m = mask[std::size_t(k)];
      if (all_zero((now[std::size_t(k)] ^ blue) & m)) continue;
      const Word painted = (now[std::size_t(k)] & ~m) | (blue & m);
      fb.put_span(mask_left + k * int(sizeof(Word)), y, reinterpret_cast<const uint8_t*>(&painted), int(sizeof painted));
    }
  }
}

void draw_grid(platform::Painter& painter) {
  painter.setcolor(light_blue);
  platform::Framebuffer& fb = painter.framebuffer();
  if (painter.whole_screen() && fb.width() == platform::screen_w && fb.height() > plot_bottom) {
    paint_grid(fb);
    return;
  }
  // Clipped by a viewport: the lines clip on their own terms.
  for (int y = 0; y < plot_bottom; y += 50) painter.line(plot_left, y, plot_right, y);
  const PointRows& dots = grid_dots();
  painter.putpixels(dots.points.data(), dots.points.size(), light_blue);
  for (int x = plot_left; x <= 625; x += 50) painter.line(x, 0, x, plot_bottom);
}

void draw_trace() {
  platform::moveto(plot_left, baseline);
  platform::setcolor(yellow);
  const int n_len = bounded_count(tolead);
  for (int n = 0; n < n_len; ++n) platform::lineto(plot_left + 2 * n, trace_y(leads[n]));
}

}  // namespace

int trace_y(float v) { return trunc16(2.0 * v + 200.0); }

void clear_buffers() {
  for (Buffer* b : {&s1, &dc, &s2, &s3, &s4, &leads, &h, &xr}) b->fill(0.0f);
}

namespace {

RunPlan& plan_in_force() {
  static RunPlan plan;
  return plan;
}

}  // namespace

const RunPlan& run_plan() { return plan_in_force(); }
void set_run_plan(const RunPlan& plan) { plan_in_force() = plan; }

void run_record(const ecg& record, const RunPlan& plan, const std::function<void()>& after_noise) {
  load_lead(record, leadz);
  add_noise(plan.noise);
  if (after_noise) after_noise();
  filter_step(plan.filter);
}

void sim_run(const std::function<void(int record_index)>& after_record) {
  clear_buffers();
  int index = 0;
  // For the progress of a long run: a large file takes seconds.
  std::error_code ec;
  const auto bytes = std::filesystem::file_size(working_file, ec);
  const long total = ec ? 0 : static_cast<long>(bytes / record_size);
  read_records(working_file, [&](const ecg& record, const RecordBytes&) {
    run_record(record, run_plan());
    screen_frame();
    menu_panel();
    // Serves the next record's noise, or the next run's.
    platform::srand(static_cast<unsigned>(platform::time()));
    draw_grid(platform::painter());
    draw_trace();
    screen_frame();
    if (after_record) after_record(index);
    ++index;
    platform::working(index, total);
  });
  t = 0;
  next_menu(1);
  t = 1;
  sim_leadz = leadz;
  sim_ha = ha;
  sim_p3 = p3;
}

bool prepare_run(int n_len, int step) {
  switch (step) {
    case 0: {
      prepare_noise();
      // The grid and a zigzag on a screen of its own, twice: the second pass
      // takes the path of a screen that already has the grid.
      platform::Framebuffer scratch;
      platform::Painter painter(scratch);
      for (int pass = 0; pass < 2; ++pass) {
        draw_grid(painter);
        painter.setcolor(yellow);
        painter.moveto(plot_left, baseline);
        for (int n = 0; n < buffer_len; ++n) painter.lineto(plot_left + 2 * n, baseline + (n % 7) * 9 - 27);
        // The frame, panel and menu verbs a run draws around the plot.
        painter.setfillstyle(platform::interleave_fill, 1);
        painter.bar3d(0, 0, 175, 479, 0, 0);
        painter.rectangle(0, 0, 639, 479);
        painter.outtextxy(20, 30, "Simulate");
      }
      return true;
    }
    case 1: {
      // The transform tables of the size, and both kernels run on zeros.
      Buffer x{}, re{}, im{}, out{};
      dft_of(n_len, x.data(), re.data(), im.data());
      idft_of(n_len, re.data(), im.data(), out.data());
      return true;
    }
    case 2: prepare_filters(n_len); return true;
    case 3:
      // The record reader over the working file, reading only.
      read_records(working_file, [](const ecg&, const RecordBytes&) {});
      return true;
    default: return false;
  }
}

void sim_ecg() { sim_run({}); }

}  // namespace ecg
