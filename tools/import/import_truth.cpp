/*
 * Turns a WFDB record's beat annotations into a truth file that matches an imported record file
 * window by window. open_annotations finds the header and annotation file and reads them; its
 * result is then passed to write_annotation_truth, which needs the finished import and the
 * identity of its bytes. The truth goes to a temporary file first and is committed together with
 * the record file.
 */
#include "tools/import/import_truth.h"

#include <cmath>
#include <filesystem>

#include "tools/base/tool.h"
#include "tools/import/wfdb.h"
#include "platform/atomic_file.h"
#include "tools/truth/truth.h"
#include "text/json.h"
#include "text/number.h"

namespace fs = std::filesystem;

namespace ecg::import {

Result<AnnotationSource> open_annotations(const std::string& input, const std::string& annotator) {
  AnnotationSource a;
  a.annotator = annotator;
  std::error_code ec;
  const std::string ext = tool::lower(fs::path(input).extension().string());
  // The header may be named outright or by its record name: "100" stands for "100.hea", but only
  // when no file "100" exists.
  if (ext == ".hea") a.header = input;
  else if (!fs::exists(input, ec) && fs::exists(input + ".hea", ec)) a.header = input + ".hea";
  else return Error{exit_usage, "--annotations: " + input + " is not a WFDB record (.hea); annotations come with those only"};
  // The name becomes a file extension below, so a slash would lead into another folder.
  if (annotator.empty() || annotator.find('/') != std::string::npos)
    return Error{exit_usage, "--annotations '" + annotator + "': must be an annotator name such as atr"};
  auto record = wfdb::open_record(a.header);
  if (!record) return record.error();
  a.frame_hz = record->header().frame_hz;
  // stem() drops only the last extension: "d/100.hea" with annotator atr gives "d/100.atr".
  a.path = (fs::path(a.header).parent_path() / fs::path(a.header).stem()).string() + "." + annotator;
  auto ann = wfdb::read_annotations(a.path, &a.ended);
  if (!ann) return ann.error();
  a.annotations = std::move(*ann);
  return a;
}

std::vector<std::string> annotation_inputs(const AnnotationSource& a) { return {a.header, a.path}; }

std::optional<Error> write_annotation_truth(const std::string& path, const Options& o, const Imported& im,
                                            const AnnotationSource& a, const truth::FileId& id,
                                            platform::AtomicFile& dat, std::optional<AnnotatedTo>& to) {
  // File names without their folders, so the truth reads the same wherever it was made.
  text::JsonWriter json;
  json.begin_object().key("generator").value("ecg-tool import");
  json.key("record").value(fs::path(a.header).filename().string());
  json.key("annotations").value(fs::path(a.path).filename().string()).key("annotator").value(a.annotator);
  json.key("start_s").number(text::trimmed(o.start_s, 6)).key("windows").value(im.windows);
  const std::string source = json.key("frame_hz").number(text::trimmed(a.frame_hz, 6)).end_object().take();
  platform::AtomicFile file(path);
  if (!file.file()) return data_error(path, "cannot write: " + file.why());
  truth::Writer w(file.file());
  bool ok = w.begin(source);
  std::size_t next = 0;  // the first annotation not yet placed
  double first_s = 0, last_s = 0;
  int64_t beats = 0;
  // A file cut short says nothing of the beats after its last annotation:
  // the record holding it and those after are not graded.
  std::optional<double> stop_s;
  if (!a.ended && !a.annotations.empty()) stop_s = static_cast<double>(a.annotations.back().sample) / a.frame_hz;
  for (int64_t k = 0; ok && k < im.windows; ++k) {
    // Each start is computed from k rather than added up, so rounding errors do not build up over
    // a long recording.
    const double start = o.start_s + static_cast<double>(k) * window_s, end = start + window_s;
    truth::RecordTruth t;
    t.index = k;
    t.start_s = start;
    // With the last annotation at 10 s and a start of 0, window 4 ends at 9.2 s and is graded;
    // window 5 ends at 11.04 s and is not. `to` keeps the first such window.
    t.annotated = !stop_s || end <= *stop_s;
    if (!t.annotated && !to) to = AnnotatedTo{*stop_s, k, im.windows};
    std::vector<truth::Beat> in_window;
    // One pass serves all windows, which relies on annotations in time order. A window includes
    // its start but not its end: at 360 Hz, sample 720 is 2 s, stops the loop for window 0 and
    // lands in window 1 at 0.16 s.
    for (; next < a.annotations.size(); ++next) {
      const wfdb::Annotation& an = a.annotations[next];
      const double s = static_cast<double>(an.sample) / a.frame_hz;
      if (s >= end) break;
      // Passes over annotations before the import's start and those that mark no beat.
      if (s < start || !wfdb::is_beat(an.code)) continue;
      truth::Beat b;
      b.r_time_s = s - start;
      b.type = wfdb::mnemonic(an.code);
      in_window.push_back(b);
      if (beats++ == 0) first_s = s;
      last_s = s;
    }
    // Every lead that has a signal gets the same beats; a lead without one is left unmarked.
    for (int l = 0; l < lead_count; ++l) {
      if (im.signals[static_cast<std::size_t>(l)] == no_signal) continue;
      t.has_lead[static_cast<std::size_t>(l)] = true;
      t.leads[static_cast<std::size_t>(l)] = in_window;
    }
    ok = w.record(t);
  }
  // The rate spans the first to last beat placed, not the whole recording. The truth must be
  // finished before the commit below.
  ok = ok && w.finish(truth::mean_rate(first_s, last_s, beats), id);
  if (!ok) return data_error(path, "cannot write: " + file.why());
  if (!platform::commit_pair(dat, file))
    return data_error(o.output + " and " + path, "cannot write: " + file.why() + "; both are as they were");
  return std::nullopt;
}

}  // namespace ecg::import
