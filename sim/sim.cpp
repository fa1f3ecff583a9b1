// The simulation run and its plot. Scale: sample n at x = 175 + 2n (0.004 s
// a pixel), a value v at y = 200 + 2v (0.01 mV a pixel); grid squares of
// 50 px (0.2 s, 0.5 mV) with dotted 10 px squares (0.04 s, 0.1 mV).
// Traces are never confined to the plot area, and the plot is never
// cleared: every record, and every later run, draws over what is there.
#include "sim/sim.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/frame.h"
#include "app/state.h"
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
// i < 400. The dots depend on nothing, so the walk runs once; they are kept
// in row order (all one colour, so the order of painting changes nothing)
// and painted from the list, some 27000 a record.
const std::vector<Dot>& grid_dots() {
  static const std::vector<Dot> dots = [] {
    std::vector<Dot> d;
    for (int gi = 0; gi <= 630; gi += 10) {
      const bool major = gi % 50 == 0;
      for (int j = 0; j < 639;) {
        if (!major) ++j;
        if (j < 400) d.push_back({static_cast<int16_t>(plot_left + gi), static_cast<int16_t>(j)});
        if (gi < 400) d.push_back({static_cast<int16_t>(plot_left + j), static_cast<int16_t>(gi)});
        j += 2;
      }
    }
    const auto key = [](const Dot& p) { return p.y * 4096 + p.x; };
    std::sort(d.begin(), d.end(), [&](const Dot& p, const Dot& q) { return key(p) < key(q); });
    d.erase(std::unique(d.begin(), d.end(), [&](const Dot& p, const Dot& q) { return key(p) == key(q); }), d.end());
    return d;
  }();
  return dots;
}

void draw_grid() {
  platform::setcolor(light_blue);
  for (int y = 0; y < plot_bottom; y += 50) platform::line(plot_left, y, plot_right, y);

  const std::vector<Dot>& dots = grid_dots();
  platform::painter().putpixels(dots.data(), dots.size(), light_blue);

  platform::setcolor(light_blue);
  for (int x = plot_left; x <= 625; x += 50) platform::line(x, 0, x, plot_bottom);
}

void draw_trace() {
  platform::moveto(plot_left, baseline);
  platform::setcolor(yellow);
  const int n_len = bounded_count(tolead);
  for (int n = 0; n < n_len; ++n) platform::lineto(plot_left + 2 * n, trace_y(leads[n]));
}

}  // namespace

int trace_y(float v) { return trunc16(2.0 * v + 200.0); }

void sim_run(const std::function<void(int record_index)>& after_record, TransformPath path) {
  for (Buffer* b : {&s1, &dc, &s2, &s3, &s4, &leads, &h, &xr}) b->fill(0.0f);
  int index = 0;
  read_records(working_file, [&](const ecg& record, const RecordBytes&) {
    load_lead(record, leadz);
    add_noise();
    filter_step(path);
    screen_frame();
    menu_panel();
    // Serves the next record's noise, or the next run's.
    platform::srand(static_cast<unsigned>(platform::time()));
    draw_grid();
    draw_trace();
    screen_frame();
    if (after_record) after_record(index);
    ++index;
  });
  t = 0;
  next_menu(1);
  t = 1;
}

void sim_ecg() { sim_run({}); }

}  // namespace ecg
