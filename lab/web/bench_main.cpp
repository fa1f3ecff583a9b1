// The web page's bench: the figures of the program's last Simulate worked out
// again, in a Web Worker, by the code `ecg-tool export` uses (lab/), so the
// page's plots and downloads are the screen's numbers bit for bit and the
// export's bytes. A module of its own, without Asyncify: it never waits, and
// it never runs beside the program's own state, which lives in the other
// module.
//
// bench_figures takes what the program's "simulate" note gives (the codes in
// force and each record's seed) with the working file's bytes, and a design
// of one's own and extra noises as the page's link writes them
// (lab/plan_text.h). It answers one JSON object (below); the text stays
// valid until the next call. Each run's "words" are the passes it ran, as
// the run describes them, with the program's rewrite of the code chosen.
#include <emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lab/design.h"
#include "lab/export.h"
#include "lab/figures.h"
#include "lab/options.h"
#include "lab/plan_text.h"
#include "lab/sheet.h"
#include "platform/notes.h"
#include "platform/system.h"
#include "records/codes.h"
#include "records/record.h"
#include "state/state.h"
#include "text/json.h"

namespace ecg::lab {

namespace {

using text::JsonWriter;

void write_edges_hz(const Figures& f, JsonWriter& w) {
  w.begin_array();
  for (const PassResponse& pass : f.filtering.passes)
    for (int k = 0; k < pass.edges.count; ++k) w.number(rad_to_hz(pass.edges.w[k]), 9);
  w.end_array();
}

void write_passes(const Figures& f, JsonWriter& w) {
  w.begin_array();
  for (const auto& described : f.filtering.passes) {
    const FilterPass& pass = described.pass;
    w.begin_object().key("code").value(pass.kind == PassKind::code ? pass.code : 0);
    w.key("text").value(pass_text(pass, f.samples)).end_object();
  }
  w.end_array();
}

// One run of every record: the export's CSV texts of all of them (when
// asked for) and the last record's figures as JSON.
struct Ran {
  std::string samples_csv, spectra_csv, last;
  int points = 0;  // the last record's N
};

Ran run_all(const std::vector<ecg>& records, const Codes& codes, const RunPlan& plan, const std::vector<uint32_t>& seeds,
            long long first_number, bool texts) {
  Ran out;
  if (texts) {
    out.samples_csv = export_header(ExportKind::samples);
    out.spectra_csv = export_header(ExportKind::spectra);
  }
  Run run(codes, plan, seeds.empty() ? 0 : seeds[0]);
  // The step as the first record's description has it: the code as chosen,
  // before the run kept it otherwise.
  FilterSteps chosen;
  for (std::size_t k = 0; k < records.size(); ++k) {
    // Each record's noise from the state the program's run drew it from.
    if (k > 0 && k < seeds.size()) platform::srand(seeds[k]);
    const Figures f = run.next(records[k]);
    if (k == 0) chosen = f.filtering.steps;
    const long long number_in_file = first_number + static_cast<long long>(k);
    if (texts) {
      out.samples_csv += export_record(f, number_in_file, ExportKind::samples, Format::csv);
      out.spectra_csv += export_record(f, number_in_file, ExportKind::spectra, Format::csv);
    }
    if (k + 1 == records.size()) {
      out.points = f.samples;
      std::string samples = export_record(f, number_in_file, ExportKind::samples, Format::json);
      std::string spectra = export_record(f, number_in_file, ExportKind::spectra, Format::json);
      samples.pop_back();  // their newlines
      spectra.pop_back();
      JsonWriter w;
      w.begin_object().key("record").value(number_in_file).key("points").value(f.samples);
      w.key("samples").raw(samples).key("spectra").raw(spectra).key("edges_hz");
      write_edges_hz(f, w);
      w.key("passes");
      write_passes(f, w);
      out.last = w.key("words").value(steps_text(chosen, f.samples)).end_object().take();
    }
  }
  reset_state();
  return out;
}

std::vector<ecg> decode_all(const uint8_t* bytes, int size) {
  std::vector<ecg> records;
  for (std::size_t at = 0; size > 0 && at + record_size <= static_cast<std::size_t>(size); at += record_size)
    records.push_back(decode(std::span<const uint8_t, record_size>(bytes + at, record_size)));
  return records;
}

// As the sheet words them: "age 81" or "age not given", "sex F" or "sex not
// given".
void write_records(const std::vector<ecg>& records, JsonWriter& w) {
  w.begin_array();
  for (const ecg& r : records)
    w.begin_object().key("name").value(r.name()).key("age").value(age_text(r.age)).key("sex").value(sex_text(r.sex)).end_object();
  w.end_array();
}

std::string answer;

}  // namespace

}  // namespace ecg::lab

// C names for the worker; inside the namespace for the program's names.
namespace ecg {

// The names, ages and sexes of the complete records of `size` bytes:
// {"records":[{"name":..,"age":..,"sex":..},...]}.
extern "C" EMSCRIPTEN_KEEPALIVE const char* bench_records(const uint8_t* bytes, int size) {
  text::JsonWriter w;
  w.begin_object().key("records");
  lab::write_records(lab::decode_all(bytes, size), w);
  lab::answer = w.end_object().take();
  return lab::answer.c_str();
}

// The options of a run beyond the codes, as the one table has them (the
// links' keys and the Design panel's switches):
// {"options":[{"key":"taps","flag":"--taps","flag_means":null,"must":..,
//   "needs":"design","says":".."},...]}.
extern "C" EMSCRIPTEN_KEEPALIVE const char* bench_options() {
  text::JsonWriter w;
  w.begin_object().key("options").begin_array();
  for (const lab::OptionRow& row : lab::option_table()) {
    w.begin_object().key("key").value(row.key).key("flag").value(row.flag).key("flag_means");
    (row.flag_means ? w.value(row.flag_means) : w.null()).key("must").value(row.must).key("needs");
    (row.needs ? w.value(lab::option_row(*row.needs).key) : w.null()).key("says").value(row.says).end_object();
  }
  lab::answer = w.end_array().end_object().take();
  return lab::answer.c_str();
}

// Why the page refuses `size` bytes as a record file, in the words of
// `ecg-tool info` (records/record.h), or "" when they read as one.
extern "C" EMSCRIPTEN_KEEPALIVE const char* bench_check(const uint8_t* bytes, int size) {
  std::string& out = lab::answer;
  const RecordOddities odd =
      record_oddities(std::span<const uint8_t>(bytes, static_cast<std::size_t>(size > 0 ? size : 0)));
  if (odd.records == 0)
    out = "it holds no complete record (" + std::to_string(record_size) + " bytes each)";
  else if (odd.odd > 0)
    out = "it does not look like a record file (" + odd.text() + ")";
  else
    out.clear();
  return out.c_str();
}

// The figures of a Simulate of the records in `bytes` with the codes and
// per-record seeds the program reported, numbered from `first_number` in
// their file; and, when `options` asks for a design or noises of one's own,
// the same run by that plan; the export's CSV texts only when `texts` is
// not 0 (the plots need none):
//   {"lead":"II","noise":..,"filter":..,"records":[...],
//    "own":{"samples_csv","spectra_csv","last":{...}},
//    "plan":{... the same ...,"design":{ecg-tool design's JSON}} or null,
//    "error":"..." for options that cannot be read}
extern "C" EMSCRIPTEN_KEEPALIVE const char* bench_figures(const uint8_t* bytes, int size, int lead_code,
                                                           int noise, int filter, const uint32_t* seeds, int seed_count,
                                                           int first_number, const char* options, int texts) {
  std::string& out = lab::answer;
  const std::vector<ecg> records = lab::decode_all(bytes, size);
  const std::vector<uint32_t> seed_list(seeds, seeds + (seed_count > 0 ? seed_count : 0));
  const Codes codes{static_cast<int16_t>(lead_code), static_cast<int16_t>(noise), static_cast<int16_t>(filter)};
  const lab::PlanText plan = lab::parse_plan_text(options ? options : "");

  const auto name_of = [](std::span<const CodeName> table, int code, const char* other) {
    const CodeName* row = find_code(table, code);
    return row ? row->name : other;
  };
  text::JsonWriter w;
  w.begin_object().key("lead").value(lead_name(lead_code)).key("noise").value(name_of(noise_codes, noise, "none"));
  w.key("filter").value(name_of(filter_codes, filter, filter < 0 ? "none" : "no design")).key("records");
  lab::write_records(records, w);
  if (!plan.error.empty()) w.key("error").value(plan.error);
  if (records.empty()) return (out = w.key("own").null().key("plan").null().end_object().take()).c_str();

  const lab::Ran own = lab::run_all(records, codes, RunPlan{}, seed_list, first_number, texts != 0);
  w.key("own").begin_object().key("samples_csv").value(own.samples_csv).key("spectra_csv").value(own.spectra_csv);
  w.key("last").raw(own.last).end_object();
  if (!plan.own || !plan.error.empty()) return (out = w.key("plan").null().end_object().take()).c_str();

  const lab::Ran mine = lab::run_all(records, codes, plan.plan, seed_list, first_number, texts != 0);
  w.key("plan").begin_object().key("samples_csv").value(mine.samples_csv).key("spectra_csv").value(mine.spectra_csv);
  w.key("last").raw(mine.last);
  if (plan.plan.filter.design) {
    const int points = std::clamp(mine.points, 1, samples_per_lead);
    std::string report = lab::report_json(lab::design_report(*plan.plan.filter.design, points));
    if (!report.empty() && report.back() == '\n') report.pop_back();
    w.key("design").raw(report);
  }
  return (out = w.end_object().end_object().take()).c_str();
}

}  // namespace ecg
