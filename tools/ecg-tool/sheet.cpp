// The figures of a lesson sheet. The three strips are three Simulate runs of
// the one record, each from a fresh start with the clock fixed at the same
// second, so the noisy and the filtered strip carry the same noise draws;
// the spectra and |H| go through the program's dft; the marks are those of
// the fresh detection `ecg-tool qrs` makes.
#include "tools/ecg-tool/sheet.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <ostream>

#include "state/state.h"
#include "dsp/dft.h"
#include "app/report.h"
#include "platform/atomic_file.h"
#include "platform/system.h"
#include "records/codes.h"
#include "tools/ecg-tool/subcommand.h"
#include "tools/output/output.h"

namespace ecg::tool {

namespace {

SheetPainter painter = nullptr;

// |dft| of x[0..N-1], N = x.size(), bins 0..N/2.
std::vector<double> magnitude_of(const float* x, int n) {
  tolead = static_cast<int16_t>(n);
  for (int k = 0; k < n; ++k) xr[static_cast<std::size_t>(k)] = x[k];
  dft();
  std::vector<double> m(static_cast<std::size_t>(n / 2 + 1));
  for (std::size_t k = 0; k < m.size(); ++k) m[k] = std::hypot(static_cast<double>(s1[k]), static_cast<double>(s2[k]));
  return m;
}

// The passes are the designs of filter codes 1..3.
const char* pass_name(int code) {
  const CodeName* c = code >= low_pass && code <= high_pass ? find_code(filter_codes, code) : nullptr;
  return c ? c->name : "no design";
}

std::string listed(const CodeName* c) { return std::to_string(c->code) + "." + c->label; }

// The codes filter_step runs passes with, in order.
std::vector<int> pass_codes(int16_t ha_code, int16_t p3_code) {
  const int c = p3_code == 4 ? band_reject : p3_code;
  if (c < 1) return {};
  std::vector<int> codes{c};
  if (ha_code == 3) codes.push_back(high_pass);
  return codes;
}

// The strips' range and scale: every value of the three traces inside whole
// major squares, at the larger of the two standard gains (50 mm/s, 20 mm/mV
// or 25 mm/s, 10 mm/mV) that fits the room; what does not fit even then is
// clipped, since smaller squares would no longer carry legible labels.
Paper lay_out(const SheetData& d) {
  double lo = 0.0, hi = 0.0;
  for (const Trace* t : {&d.raw, &d.noisy, &d.filtered})
    for (std::size_t n = 0; n < t->plotted.size(); ++n) {
      const double v = t->mv(n);
      if (!std::isfinite(v)) continue;
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  // A little room so that a peak on a major line is not drawn on the edge;
  // none below or above the baseline when nothing goes there.
  if (lo < 0) lo = std::floor((lo - 0.02) / major_mv) * major_mv;
  if (hi > 0) hi = std::ceil((hi + 0.02) / major_mv) * major_mv;
  if (hi - lo < 2 * major_mv) hi = lo + 2 * major_mv;

  Paper p;
  const double last_s = (d.samples - 1) * seconds_per_sample;
  // At least a second of paper, so that a short lead still has a time axis.
  p.seconds = std::max(5.0, std::ceil(last_s / major_s - 1e-9)) * major_s;
  // Speed and gain in the ratio that keeps the squares square.
  for (const double gain : {20.0, 10.0}) {
    p.mm_per_mv = gain;
    p.mm_per_s = gain * fine_mv / fine_s;
    if ((hi - lo) * gain <= strip_max_height_mm + 1e-9 && p.seconds * p.mm_per_s <= strip_max_width_mm + 1e-9) break;
  }
  const double room_mv = std::floor(strip_max_height_mm / p.mm_per_mv / major_mv + 1e-9) * major_mv;
  if (hi - lo > room_mv + 1e-9) {
    // Wild samples: keep the window around the middle and clip the rest.
    const double mid = std::round((lo + hi) / 2 / major_mv) * major_mv;
    lo = mid - std::floor(room_mv / 2 / major_mv) * major_mv;
    hi = lo + room_mv;
    p.clipped = true;
  }
  p.mv_low = lo;
  p.mv_high = hi;
  return p;
}

DbAxis db_axis(const SheetData& d) {
  DbAxis axis;
  double db_max = -std::numeric_limits<double>::infinity();
  for (const Trace* t : {&d.raw, &d.noisy, &d.filtered})
    for (std::size_t k = 0; k < t->magnitude.size(); ++k) {
      const double db = amplitude_db(t->magnitude[k], static_cast<int>(k), d.samples);
      if (std::isfinite(db)) db_max = std::max(db_max, db);
    }
  // A bin of 0 is -infinity dB: with no other bin, no top can be found.
  if (!std::isfinite(db_max)) return axis;
  axis.empty = false;
  axis.top_db = std::ceil(db_max / 10) * 10;
  axis.bottom_db = axis.top_db - db_axis_depth;
  return axis;
}

}  // namespace

std::optional<SheetFormat> sheet_format_of(const std::string& path) {
  const std::string ext = lower(std::filesystem::path(path).extension().string());
  if (ext == ".pdf") return SheetFormat::pdf;
  if (ext == ".svg") return SheetFormat::svg;
  if (ext == ".png") return SheetFormat::png;
  return std::nullopt;
}

int png_width_px(int scale) { return static_cast<int>(std::lround(page_width_mm * png_px_per_mm * scale)); }
int png_height_px(int scale) { return static_cast<int>(std::lround(page_height_mm * png_px_per_mm * scale)); }

double bin_hz(int k, int n) { return n > 0 ? k / (n * seconds_per_sample) : 0.0; }

double rad_to_hz(double w) { return w / std::numbers::pi * (0.5 / seconds_per_sample); }

double amplitude_db(double magnitude, int k, int n) {
  if (n <= 0 || !(magnitude > 0.0)) return -std::numeric_limits<double>::infinity();
  // Bins 0 and N/2 have no mirror image; every other bin holds half its sinusoid.
  const double sides = (k == 0 || 2 * k == n) ? 1.0 : 2.0;
  return 20.0 * std::log10(magnitude * sides / n * mv_per_unit);
}

std::string lead_text(int16_t code) {
  // The form lists lead II as "lead 2": its name follows.
  if (const CodeName* c = find_code(lead_codes, code))
    return listed(c) + (c->label == std::string_view(c->name) ? "" : std::string(" (") + c->name + ")");
  return std::to_string(code) + ": " + lead_name(code) + " (any code but 1..4 reads " + lead_name(code) + ")";
}

std::string noise_text(int16_t code) {
  if (const CodeName* c = find_code(noise_codes, code)) return listed(c);
  return std::to_string(code) + ": none (taken as " + listed(find_code(noise_codes, 4)) + ")";
}

std::string filter_text(int16_t code) {
  if (const CodeName* c = find_code(filter_codes, code)) return listed(c);
  if (code < 0) return std::to_string(code) + ": none (taken as " + listed(find_code(filter_codes, 0)) + ")";
  return std::to_string(code) + ": no such design (the pass keeps only the mean)";
}

std::string passes_text(int16_t ha_code, int16_t p3_code) {
  const std::vector<int> codes = pass_codes(ha_code, p3_code);
  if (codes.empty()) return "none";
  std::string s = pass_name(codes[0]);
  if (codes.size() > 1) s += std::string(", then ") + pass_name(codes[1]) + " (composite noise)";
  if (p3_code == 4 && codes.size() == 1) s += " (high-pass too only with composite noise)";
  return s + "; then 1-2-1 smoothing";
}

int make_sheet_data(const SheetOptions& o, SheetData& d, std::ostream& err) {
  if (int status = check_record_file(o.file, err, o.force ? OddRecords::read : OddRecords::refuse)) return status;
  d = SheetData{};
  d.file = o.file;
  d.record = o.record;
  d.codes = o.codes;

  ecg chosen;
  const ReadResult read = read_records(o.file, [&](const ecg& r, const RecordBytes&) {
    if (++d.records == o.record) chosen = r;
  });
  if (!read.opened) return fail(err, exit_data, o.file, "cannot open for reading");
  if (o.record < 1 || o.record > d.records)
    return fail(err, exit_data, o.file,
                "no record " + std::to_string(o.record) + " (the file holds " + std::to_string(d.records) +
                    (d.records == 1 ? " complete record)" : " complete records)"));
  d.name = chosen.name();
  d.age = chosen.age;
  d.sex = chosen.sex;
  const int16_t count = lead(chosen, o.codes.leadz).count;
  if (count <= 0)
    return fail(err, exit_data, o.file,
                "record " + std::to_string(o.record) + ", lead " + lead_name(o.codes.leadz) + ": no samples (count " +
                    std::to_string(count) + ")");
  d.samples = bounded_count(count);

  // One clock for the three runs: otherwise a second could tick between
  // them and the filtered strip would carry other noise than the noisy one.
  if (o.seed) {
    d.seed = *o.seed;
  } else {
    platform::clear_fixed_time();
    d.seed = static_cast<uint32_t>(platform::time());
  }
  {
    WorkingCopy copy;
    if (int status = copy.make(o.file, err, o.record)) return status;
    const auto run = [&](int16_t noise, int16_t filter, Trace& into) {
      simulate_here({o.codes.leadz, noise, filter}, d.seed,
                    [&](int) { into.plotted.assign(leads.begin(), leads.begin() + d.samples); });
    };
    run(4, 0, d.raw);
    run(o.codes.ha, 0, d.noisy);
    run(o.codes.ha, o.codes.p3, d.filtered);
  }
  for (const Trace* t : {&d.raw, &d.noisy, &d.filtered})
    if (static_cast<int>(t->plotted.size()) != d.samples)
      return fail(err, exit_data, o.file, "the Simulate run did not read record " + std::to_string(o.record));

  reset_state();
  d.qrs = fresh_qrs(chosen, o.codes.leadz);
  d.normal = is_normal(d.name);

  reset_state();
  for (Trace* t : {&d.raw, &d.noisy, &d.filtered}) t->magnitude = magnitude_of(t->plotted.data(), d.samples);
  for (const int code : pass_codes(o.codes.ha, o.codes.p3)) {
    SheetPass pass;
    pass.code = code;
    pass.edges = band_edges(code);
    // As in a run's first record: a code filt does not design leaves the
    // cleared h, all zeros.
    h.fill(0.0f);
    tolead = static_cast<int16_t>(d.samples);
    filt(code);
    const Buffer designed = h;
    pass.magnitude = magnitude_of(designed.data(), d.samples);
    if (d.response.empty()) d.response.assign(pass.magnitude.size(), 1.0);
    for (std::size_t k = 0; k < d.response.size(); ++k) d.response[k] *= pass.magnitude[k];
    d.passes.push_back(std::move(pass));
  }
  reset_state();

  d.paper = lay_out(d);
  d.spectrum = db_axis(d);
  d.lead_text = lead_text(o.codes.leadz);
  d.noise_text = noise_text(o.codes.ha);
  d.filter_text = filter_text(o.codes.p3);
  d.passes_text = passes_text(o.codes.ha, o.codes.p3);
  return exit_ok;
}

void set_sheet_painter(SheetPainter p) { painter = p; }

int run_sheet(const SheetOptions& o, std::ostream&, std::ostream& err) {
  if (o.output.empty()) return fail(err, exit_usage, "sheet", "no output file (-o OUT.pdf, OUT.svg or OUT.png)");
  const std::optional<SheetFormat> format = sheet_format_of(o.output);
  if (!format) return fail(err, exit_usage, "-o '" + o.output + "'", "must end in .pdf, .svg or .png");
  if (o.scale != 0 && *format != SheetFormat::png)
    return fail(err, exit_usage, "--scale", "only for a .png output");
  const int scale = o.scale == 0 ? 1 : o.scale;
  if (scale < 1 || scale > max_sheet_scale)
    return fail(err, exit_usage, "--scale '" + std::to_string(scale) + "'",
                "must be a whole number from 1 to " + std::to_string(max_sheet_scale));
  if (o.record < 1)
    return fail(err, exit_usage, "--record '" + std::to_string(o.record) + "'", "must be " + record_choice(o.file));
  if (!painter) return fail(err, exit_data, "sheet", "this build of ecg-tool cannot draw");

  if (int status = check_record_file(o.file, err, o.force ? OddRecords::read : OddRecords::refuse)) return status;
  if (auto why = output::check_output(o.output, {o.file}, "sheet")) return fail(err, exit_data, o.output, *why);
  const std::string output = absolute_path(o.output);
  SheetData d;
  if (int status = make_sheet_data(o, d, err)) return status;
  // A failed write (a full disk) is named as such, whatever Cairo made of
  // it; the drawing's own troubles (no font) otherwise.
  platform::AtomicFile file(output);
  std::string why;
  if (!file.file() || !painter(d, *format, scale, file.file(), why) || !file.commit())
    return fail(err, exit_data, o.output, "cannot write: " + (file.error() != 0 || why.empty() ? file.why() : why));
  return exit_ok;
}

void add_sheet(CLI::App& app, const Streams& io) {
  auto o = std::make_shared<SheetOptions>();
  Subcommand s(app, io, "sheet", "Draw a lesson sheet: one record raw, noisy and filtered, with spectra");
  s.file(o->file, "record file").record(o->record, "the record to show, counted from 1 (default 1)");
  s.codes(o->codes).seed(o->seed).output(o->output, "the page to write", "OUT.pdf|OUT.svg|OUT.png");
  s.whole("--scale", o->scale, 1, max_sheet_scale, "PNG at 96 x N pixels per inch, 1..4 (default 1)");
  s.force(o->force);
  s.run("One A4 landscape page (PDF, SVG or PNG by the name of OUT) for one record: the heading (file, record, "
        "diagnosis, age, sex and the settings by name); three strips on ECG paper (the raw lead, the lead with the "
        "noise and the filtered output Simulate plots, shown the right way up, with the paper speed and gain "
        "printed), the QRS onset, R peak and end of the raw lead marked as `qrs` finds them; and the spectra of the "
        "three strips in dB through the program's dft, with the response |H| of the filtering passes on its own "
        "axis and the band edges of each design (30 Hz; 23.5-26.5 Hz; 0.75 Hz). The record runs as if the file "
        "held it alone; the three runs share one clock, printed on the page. Not for clinical use.",
        [o, io] { return run_sheet(*o, io.out, io.err); });
}

}  // namespace ecg::tool
