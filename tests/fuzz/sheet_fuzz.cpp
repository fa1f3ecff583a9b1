// `sheet` on fuzzed settings and record files: its figures (three Simulate
// runs, the spectra, the filter responses, the paper and the dB axis), held
// to what the painter relies on, and the page drawn from them. The first
// twelve bytes are the lead, noise and filter codes (16 bits each), the
// seed, the record (1..8), whether to force a file that does not look like
// records (top bit) and the page's format; the rest is the record file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/settings.h"
#include "tools/ecg-tool/sheet.h"
#include "tools/ecg-tool/sheet_draw.h"

namespace {

using namespace ecg::tool;

void require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "sheet_fuzz: %s\n", what);
  __builtin_trap();
}

void check_figures(const SheetData& d) {
  require(d.samples >= 1 && d.samples <= ecg::samples_per_lead, "samples outside 1..230");
  const std::size_t bins = static_cast<std::size_t>(d.samples / 2 + 1);
  for (const Trace* t : {&d.raw, &d.noisy, &d.filtered}) {
    require(t->plotted.size() == static_cast<std::size_t>(d.samples), "a strip of another length");
    require(t->magnitude.size() == bins, "a spectrum of another length");
  }
  require(d.filtering.applied.empty() || d.filtering.applied.size() == bins, "a response of another length");
  for (const SheetPass& pass : d.filtering.passes)
    require(pass.applied.size() == bins && pass.design_gain.size() == bins, "a pass of another length");

  // The axis: finite, 80 dB deep, in whole 10 dB steps that always advance.
  const DbAxis& a = d.spectrum;
  require(std::isfinite(a.top_db) && std::fabs(a.top_db) < 1e4, "the dB axis top is not a usable number");
  require(a.top_db - a.bottom_db == db_axis_depth, "the dB axis is not 80 dB deep");
  require(std::remainder(a.top_db, 10.0) == 0.0, "the dB axis top is not a whole 10 dB");
  bool any = false;
  for (const Trace* t : {&d.raw, &d.noisy, &d.filtered})
    for (std::size_t k = 0; k < t->magnitude.size(); ++k)
      any = any || std::isfinite(amplitude_db(t->magnitude[k], static_cast<int>(k), d.samples));
  require(a.empty == !any, "the dB axis says empty where there is something to plot, or the reverse");

  // The paper fits its room in whole 5 mm squares, with the pulse on it.
  const Paper& p = d.paper;
  for (double v : {p.mm_per_s, p.mm_per_mv, p.mv_low, p.mv_high, p.seconds, p.t0_mm})
    require(std::isfinite(v), "a paper figure is not finite");
  require(p.mm_per_s > 0 && p.mm_per_mv > 0 && p.seconds > 0, "paper without speed, gain or length");
  require(p.height_mm() >= 2 * ecg::lab::large_mm - 1e-9, "less than two large squares of height");
  require(p.height_mm() <= ecg::lab::strip_max_height_mm + 1e-9, "a strip taller than its room");
  require(std::fabs(p.t0_mm + p.seconds * p.mm_per_s - p.width_mm) < 1e-9, "a strip not the column's width");
  require(std::remainder(p.height_mm(), ecg::lab::large_mm) < 1e-6 &&
              std::remainder(p.height_mm(), ecg::lab::large_mm) > -1e-6,
          "a strip not in whole large squares");
  require(p.mv_low <= 0 && p.mv_high > ecg::lab::calibration_mv, "the baseline or the pulse off the strip");
  require(p.seconds >= (d.samples - 1) * ecg::seconds_per_sample - 1e-9, "paper shorter than the lead");
  require(d.qrs.tim >= 0 && d.qrs.tim < ecg::samples_per_lead && d.qrs.jim >= 0 &&
              d.qrs.jim < ecg::samples_per_lead,
          "QRS marks outside the lead");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  constexpr std::size_t head = ecg::fuzz::settings_bytes + 2;
  if (size < head) return 0;
  const ecg::fuzz::Settings settings = ecg::fuzz::settings_at(data);
  SheetOptions o;
  o.codes = settings.codes;
  o.seed = settings.seed;
  o.record = 1 + (data[10] & 7);
  o.force = (data[10] & 0x80) != 0;
  const SheetFormat format = data[11] % 3 == 0 ? SheetFormat::svg : data[11] % 3 == 1 ? SheetFormat::pdf
                                                                                       : SheetFormat::png;
  o.file = ecg::fuzz::scratch() + "/record.dat";
  if (!ecg::fuzz::write_file(o.file, data + head, size - head)) return 0;
  ecg::fuzz::NullStream err;
  SheetData d;
  if (make_sheet_data(o, d, err) != exit_ok) return 0;
  check_figures(d);

  static std::FILE* sink = std::fopen("/dev/null", "wb");
  if (!sink) return 0;
  std::string why;
  // A missing font is the machine's, not the sheet's.
  SheetLayout layout;
  draw_sheet(d, format, 1, sink, &layout, why);
  return 0;
}
