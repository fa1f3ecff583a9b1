// `ecg-tool sheet`: the file and options checked, the record read, its
// figures made by the figures library and the page drawn by the painter.
#include "tools/ecg-tool/sheet.h"

#include <cmath>
#include <filesystem>
#include <ostream>

#include "app/report.h"
#include "platform/atomic_file.h"
#include "records/codes.h"
#include "tools/ecg-tool/lab_options.h"
#include "tools/ecg-tool/subcommand.h"
#include "tools/output/output.h"

namespace ecg::tool {

namespace {

// Turns one record, or a rhythm strip of the whole file, into a drawn page. The drawing itself is
// reached through two function pointers that are null until their setters are called, so a program
// has to set them before run_sheet. run_sheet checks the options, then the files, then has the
// figures made and passes them to write_page, which calls the painter on a temporary file. A
// record's figures come from make_sheet_data, which does its own file check and can be called
// without drawing anything.
SheetPainter painter = nullptr;
RhythmPainter rhythm_painter = nullptr;

// Writes a page through `draw` into a temporary file renamed to `output`,
// then the layout when asked.
template <class Draw>
int write_page(const SheetOptions& o, const std::string& output, std::ostream& err, Draw draw) {
  // A failed write (a full disk) is named as such, whatever Cairo made of
  // it; the drawing's own troubles (no font) otherwise.
  SheetLayout layout;
  {
    // The inner block ends this object's life before the layout is written.
    platform::AtomicFile file(output);
    std::string why;
    // The order matters: a drawing that fails is never committed under the final name. The message
    // prefers the file's own error and falls back on the painter's `why` only when the file
    // reports none; it names the output as the user typed it, not the absolute path.
    if (!file.file() || !draw(file.file(), &layout, why) || !file.commit())
      return fail(err, exit_data, o.output, "cannot write: " + (file.error() != 0 || why.empty() ? file.why() : why));
  }
  // Reached only once the page is in place, so a layout that cannot be written leaves a finished
  // page behind with a failing status.
  if (o.layout.empty()) return exit_ok;
  return write_whole(o.layout, layout_json(layout), err);
}

}  // namespace

// Only the last extension counts: "a.svg.PNG" is a PNG. A name that is nothing but ".pdf" has no
// extension by the rules of std::filesystem and gives nullopt.
std::optional<SheetFormat> sheet_format_of(const std::string& path) {
  const std::string ext = lower(std::filesystem::path(path).extension().string());
  if (ext == ".pdf") return SheetFormat::pdf;
  if (ext == ".svg") return SheetFormat::svg;
  if (ext == ".png") return SheetFormat::png;
  return std::nullopt;
}

// The scale is applied before rounding, so sizes are not exact multiples of each other: a width of
// 297 mm gives 1123 pixels at scale 1 and 2245, not 2246, at scale 2.
int png_width_px(int scale) { return static_cast<int>(std::lround(page_width_mm * png_px_per_mm * scale)); }
int png_height_px(int scale) { return static_cast<int>(std::lround(page_height_mm * png_px_per_mm * scale)); }

// Reads the whole file even when the wanted record comes early, because the sheet also tells how
// many records there are. `d` is overwritten, whatever it held before.
int make_sheet_data(const SheetOptions& o, SheetData& d, std::ostream& err) {
  if (int status = check_record_file(o.file, err, o.force ? OddRecords::read : OddRecords::refuse)) return status;
  d = SheetData{};

  ecg chosen;
  // d.records serves as the running count and ends as the total: for record 3 of 5, the third call
  // makes the copy and the count goes on to 5.
  const ReadResult read = read_records(o.file, [&](const ecg& r, const RecordBytes&) {
    if (++d.records == o.record) chosen = r;
  });
  if (!read.opened) return fail(err, exit_data, o.file, "cannot open for reading");
  // Can be tested only after reading, when the total is known; a file with no complete record ends
  // here too, as every number is then too high.
  if (o.record < 1 || o.record > d.records)
    return fail(err, exit_data, o.file,
                "no record " + std::to_string(o.record) + " (the file holds " + std::to_string(d.records) +
                    (d.records == 1 ? " complete record)" : " complete records)"));
  const int16_t count = lead(chosen, o.codes.leadz).count;
  if (count <= 0)
    return fail(err, exit_data, o.file,
                "record " + std::to_string(o.record) + ", lead " + lead_name(o.codes.leadz) + ": no samples (count " +
                    std::to_string(count) + ")");

  // One clock for the whole sheet: otherwise a second could tick between
  // its runs and the filtered strip would carry other noise than the noisy one.
  const uint32_t seed = one_clock(o.seed);
  // The next line replaces `d` as a whole, so the count is put aside first, and the fields about
  // the file are filled in afterwards. Setting them earlier would lose them.
  const long long records = d.records;
  d = lab::sheet_data(chosen, {o.codes.leadz, o.codes.ha, o.codes.p3}, o.plan, seed, o.paper);
  d.file = o.file;
  d.record = o.record;
  d.records = records;
  d.normal = is_normal(d.name);
  return exit_ok;
}

void set_sheet_painter(SheetPainter p) { painter = p; }
void set_rhythm_painter(RhythmPainter p) { rhythm_painter = p; }

// Silent unless the paper is marked as clipped. It only informs: the page is still drawn.
void note_clipped(const std::string& file, const Paper& paper, std::ostream& err) {
  if (!paper.clipped) return;
  std::string fix = "a smaller --gain";
  // Takes the first gain below the present one, which is the next step down only while the table
  // runs from largest to smallest. With 20, 10 and 5 mm/mV, a trace cut off at 20 is told to try
  // --gain 10.
  for (const double g : lab::gains_mm_per_mv)
    if (g < paper.mm_per_mv) {
      fix = "--gain " + shortest(g);
      break;
    }
  // At the smallest gain there is nothing to suggest. The message below compares `fix` with this
  // same text to choose its ending, so the two must be changed together.
  if (paper.mm_per_mv <= lab::gains_mm_per_mv[std::size(lab::gains_mm_per_mv) - 1]) fix = "no smaller gain";
  err << "ecg-tool: " << file << ": at " << shortest(paper.mm_per_mv) << " mm/mV the trace leaves the strip between "
      << shortest(paper.mv_low) << " and " << shortest(paper.mv_high) << " mV: cut off there, the clipped stretches marked ("
      << fix << (fix == "no smaller gain" ? " fits it" : " to see it whole") << ")\n";
}

// Texts and data areas have the same form and share one lambda; the dropped labels are inserted
// raw because json_strings has already made JSON of them. Every number is in mm, and page_mm gives
// the bounds the boxes lie in.
std::string layout_json(const SheetLayout& layout) {
  text::JsonWriter w;
  const auto boxes = [&w](const std::vector<SheetBox>& list) {
    w.begin_array();
    for (const SheetBox& b : list) {
      w.begin_object().key("what").value(b.what).key("box").begin_array();
      for (double v : {b.x0, b.y0, b.x1, b.y1}) w.number(shortest(v));
      w.end_array().end_object();
    }
    w.end_array();
  };
  w.begin_object().key("page_mm").begin_array().number(shortest(page_width_mm)).number(shortest(page_height_mm));
  w.end_array().key("texts");
  boxes(layout.texts);
  w.key("data");
  boxes(layout.data);
  w.key("dropped").raw(text::json_strings(layout.dropped)).end_object().end_line();
  return w.take();
}

// Mistakes in the options are reported before any file is touched. The unnamed stream is the
// standard output: the command writes its page to a file and its messages to `err`.
int run_sheet(const SheetOptions& o, std::ostream&, std::ostream& err) {
  if (o.output.empty()) return fail(err, exit_usage, "sheet", "no output file (-o OUT.pdf, OUT.svg or OUT.png)");
  const std::optional<SheetFormat> format = sheet_format_of(o.output);
  if (!format) return fail(err, exit_usage, "-o '" + o.output + "'", "must end in .pdf, .svg or .png");
  // Zero stands for not given, so even --scale 1 is refused for a PDF or SVG.
  if (o.scale != 0 && *format != SheetFormat::png)
    return fail(err, exit_usage, "--scale", "only for a .png output");
  const int scale = o.scale == 0 ? 1 : o.scale;
  if (scale < 1 || scale > max_sheet_scale)
    return fail(err, exit_usage, "--scale '" + std::to_string(scale) + "'",
                "must be a whole number from 1 to " + std::to_string(max_sheet_scale));
  if (o.record < 1)
    return fail(err, exit_usage, "--record '" + std::to_string(o.record) + "'", "must be " + record_choice(o.file));
  // These options are recognised by differing from their defaults; --from 0 therefore counts as
  // not given.
  if (!o.rhythm.on && (!o.rhythm.leads.empty() || o.rhythm.detector || o.rhythm.from_s != 0))
    return fail(err, exit_usage, "sheet", "--leads, --from and --detector go with --rhythm");
  // Record 1 is the default and cannot be told from --record 1, so only other numbers are refused.
  if (o.rhythm.on && o.record != 1)
    return fail(err, exit_usage, "--record", "a rhythm strip shows every record end to end; give --from SECONDS");
  // Only the painter this run needs has to be set; the other may be null.
  if (!(o.rhythm.on ? rhythm_painter != nullptr : painter != nullptr))
    return fail(err, exit_data, "sheet", "this build of ecg-tool cannot draw");

  if (int status = check_record_file(o.file, err, o.force ? OddRecords::read : OddRecords::refuse)) return status;
  // Both output names are checked before the figures are made, so a bad one is reported early. The
  // layout is checked against the page's name as well as the record file's.
  if (auto why = output::check_output(o.output, {o.file}, "sheet")) return fail(err, exit_data, o.output, *why);
  const std::string output = absolute_path(o.output);
  if (!o.layout.empty())
    if (auto why = output::check_output(o.layout, {o.file, o.output}, "sheet"))
      return fail(err, exit_data, o.layout, *why);
  // This branch returns by itself and never calls make_sheet_data. As in the one below, the
  // clipping note comes before the drawing and appears even if writing then fails.
  if (o.rhythm.on) {
    lab::RhythmPage page;
    if (int status = make_rhythm_page(o.file, o.force, o.rhythm, o.codes.leadz, o.paper, page, err)) return status;
    note_clipped(o.file, page.paper, err);
    return write_page(o, output, err, [&](std::FILE* f, SheetLayout* layout, std::string& why) {
      return rhythm_painter(page, *format, scale, f, layout, why);
    });
  }
  SheetData d;
  if (int status = make_sheet_data(o, d, err)) return status;
  note_clipped(o.file, d.paper, err);
  // The lambda gives both painters the same call shape for write_page. Capturing by reference is
  // enough, as write_page calls it before returning.
  return write_page(o, output, err, [&](std::FILE* f, SheetLayout* layout, std::string& why) {
    return painter(d, *format, scale, f, layout, why);
  });
}

void add_sheet(CLI::App& app, const Streams& io) {
  auto o = std::make_shared<SheetOptions>();
  Subcommand s(app, io, "sheet", "Draw a lesson sheet: one record raw, noisy and filtered, with spectra");
  s.file(o->file, "record file").record(o->record, "the record to show, counted from 1 (default 1)");
  s.codes(o->codes).seed(o->seed).output(o->output, "the page to write", "OUT.pdf|OUT.svg|OUT.png");
  s.whole("--scale", o->scale, 1, max_sheet_scale, "PNG at 96 x N pixels per inch, 1..4 (default 1)");
  s.force(o->force);
  add_paper_options(s, o->paper, o->layout);
  std::string rhythm_notes;
  // Has to run before `footer` is built, since it fills the rhythm_notes joined into it.
  add_rhythm_options(s, o->rhythm, rhythm_notes);
  std::string footer =
      "One A4 landscape page (PDF, SVG or PNG by the name of OUT) for one record: the heading (file, record, "
      "diagnosis, age, sex and the settings by name); three strips on standard ECG paper (the raw lead, the lead "
      "with the noise and the filtered output Simulate plots, shown the right way up; 1 mm and 5 mm squares at "
      "every speed and gain, a 1 mV calibration pulse first, the speed and gain printed: the faster of 50 and "
      "25 mm/s and the largest of 20, 10 and 5 mm/mV that fit, unless --speed and --gain say), the QRS onset, R "
      "peak and end of the raw lead marked as `qrs` finds them; and the spectra of the three strips in dB "
      "through the program's dft, with the gain |H| of the filtering passes as they apply it (bin 0, the mean, "
      "passed through) on its own axis and the band "
      "edges of each design (30 Hz; 23.5-26.5 Hz; 0.75 Hz; or those of --design). No label meets another or the "
      "data; --layout writes where each text and data area went. The record runs as if the file held it alone; "
      "the three strips come from one run with one clock, printed on the page. A gain that cuts the trace off "
      "says so, on the page (the clipped stretches marked) and on standard error. Not for clinical use." +
      rhythm_notes +
      " The rhythm page prints 10 s a row at 25 mm/s (5 s at 50), up to four rows, each with its calibration "
      "pulse; the beats marked above the first lead, their RR intervals (ms and /min) under each of its rows.";
  run_with_plan(s, footer, o, io, run_sheet);
}

}  // namespace ecg::tool
