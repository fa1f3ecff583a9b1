// `ecg-tool synth`: record files with known truth from the dynamical ECG
// model of McSharry, Clifford, Tarassenko and Smith (IEEE Trans. Biomed.
// Eng. 50(3):289-294, 2003), tools/synth/. A teaching aid: not for clinical
// use.
#include <memory>
#include <ostream>

#include "platform/atomic_file.h"
#include "records/record.h"
#include "tools/ecg-tool/common.h"
#include "tools/ecg-tool/subcommand.h"
#include "tools/import/metadata.h"
#include "tools/output/output.h"
#include "tools/synth/synth.h"
#include "text/json.h"
#include "text/number.h"

namespace ecg::tool {

namespace {

// The options as checked; those not given keep the preset's values.
struct SynthArgs {
  // An empty truth means that no truth file is asked for; an empty output is refused in run_synth.
  std::string preset = "normal", output, truth;
  // Optional, so that a typed 0 differs from an option not given: --rate-sd 0 is in range and must
  // replace the preset's deviation.
  std::optional<double> rate, rate_sd, qrs_width;
  int64_t records = 5;
  uint64_t seed = 1;
  std::optional<int> age;
  std::optional<char> sex;
  std::optional<std::string> name;
};

std::string preset_lines() {
  std::string out;
  for (const synth::Preset& p : synth::presets()) {
    std::string key = p.key;
    // Pads the key to 13 characters so that the titles line up: a key of 6 gets 7 blanks. The max
    // keeps a longer key whole, which resize would otherwise cut.
    key.resize(std::max<std::size_t>(key.size(), 13), ' ');
    out += "  " + key + p.title + "\n";
  }
  return out;
}

// The same layout as preset_lines, with the record's name, age and sex added, for the middle of
// the subcommand's long help.
std::string preset_help() {
  std::string out = "Presets (name, age and sex of the record in brackets):\n";
  for (const synth::Preset& p : synth::presets()) {
    std::string key = p.key;
    key.resize(std::max<std::size_t>(key.size(), 13), ' ');
    out += "  " + key + p.title + " (\"" + p.name + "\", " + std::to_string(p.age) + ", " + p.sex + ")\n";
  }
  return out;
}

// Settles the arguments first, then opens the outputs, passes each record through the callback as
// it is made, and commits last. A wrong argument returns exit_usage; trouble with a path, a write
// or the generation returns exit_data.
int run_synth(const SynthArgs& a, std::ostream& out, std::ostream& err) {
  // Handled before the preset lookup and the output check, so that --preset list works without -o.
  if (a.preset == "list") {
    out << preset_lines();
    return exit_ok;
  }
  const synth::Preset* p = synth::find_preset(a.preset);
  if (!p) {
    std::string names;
    for (const synth::Preset& q : synth::presets()) names += (names.empty() ? "" : ", ") + q.key;
    return fail(err, exit_usage, "--preset '" + a.preset + "'", "no such preset (one of " + names + ", or list)");
  }
  if (a.output.empty()) return fail(err, exit_usage, "synth", "no output (-o OUT.dat)");
  // Only names the readers find: a record file's, a truth file's.
  if (auto why = output::name_problem(a.output, ".dat")) return fail(err, exit_usage, "-o '" + a.output + "'", *why);
  if (!a.truth.empty())
    if (auto why = output::name_problem(a.truth, ".json"))
      return fail(err, exit_usage, "--truth '" + a.truth + "'", *why);
  // Starts from the preset's settings and lays the given options over them; value_or with the
  // field itself leaves it alone when the option is absent. With --rate 90 alone, rate_bpm becomes
  // 90 while rate_sd_bpm and qrs_width_s stay the preset's.
  synth::Settings s = synth::defaults(*p);
  s.rate_bpm = a.rate.value_or(s.rate_bpm);
  s.rate_sd_bpm = a.rate_sd.value_or(s.rate_sd_bpm);
  s.qrs_width_s = a.qrs_width.value_or(s.qrs_width_s);
  // Records and seed are not optional: the defaults in SynthArgs, 5 and 1, apply whatever the
  // preset is.
  s.records = a.records;
  s.seed = a.seed;
  s.age = a.age.value_or(s.age);
  s.sex = a.sex.value_or(s.sex);
  // Fitted before settings_json and the summary read s.name, so that both show the name as fitted,
  // not as typed.
  if (a.name) s.name = import::fit_name(*a.name);
  // Both paths are checked before either is opened, so a bad truth path is refused before any
  // record is made.
  for (const std::string* path : {&a.output, &a.truth})
    if (!path->empty())
      if (auto why = output::check_output(*path, {}, "synth")) return fail(err, exit_data, *path, *why);

  // The two files are one: written whole, then renamed together, or both
  // left as they were.
  platform::AtomicFile dat(a.output);
  if (!dat.file()) return fail(err, exit_data, a.output, "cannot write: " + dat.why());
  // Set exactly when --truth is given, and tw below is set exactly when this is; that is why the
  // code under a check of tw may use *json.
  std::optional<platform::AtomicFile> json;
  if (!a.truth.empty()) {
    json.emplace(a.truth);
    if (!json->file()) return fail(err, exit_data, a.truth, "cannot write: " + json->why());
  }
  // Writes through json's file, so json is declared first and is destroyed after it. The settings
  // go in before the first record.
  std::optional<truth::Writer> tw;
  if (json) tw.emplace(json->file());
  if (tw && !tw->begin(synth::settings_json(s))) return fail(err, exit_data, a.truth, "cannot write: " + json->why());
  std::string why;
  // Gathers the size and hash of the record file while it is written; finish puts them into the
  // truth, which ties it to that one file.
  truth::FileId id;
  int64_t held = 0, beats = 0;
  const std::optional<double> rate = synth::generate(
      s,
      [&](const ecg& r, const truth::RecordTruth& t, std::string& w) {
        // Encoded once, so that the bytes counted in id are the very bytes written. Adding them in
        // another order than they are written would give a hash that does not match the file.
        const RecordBytes b = encode(r);
        id.add(b.data(), b.size());
        if (!dat.write(b.data(), b.size())) {
          w = a.output + ": cannot write: " + dat.why();
          return false;
        }
        if (tw && !tw->record(t)) {
          w = a.truth + ": cannot write: " + json->why();
          return false;
        }
        return true;
      },
      why, &held, &beats);
  // Failure is read from the message, not from an empty rate: a run without a mean rate can still
  // succeed, and then prints it as "-".
  if (!why.empty()) return fail(err, exit_data, why);
  if (tw) {
    // Must come after the last record, when the mean rate and the file's identity are known, and
    // before the commit, which puts the truth in place.
    if (!tw->finish(rate, id)) return fail(err, exit_data, a.truth, "cannot write: " + json->why());
    if (!platform::commit_pair(dat, *json))
      return fail(err, exit_data, a.output + " and " + a.truth,
                  "cannot write: " + dat.why() + "; both are as they were");
  } else if (!dat.commit()) {
    return fail(err, exit_data, a.output, "cannot write: " + dat.why());
  }
  // Only a warning: the files are already in place and the exit code stays exit_ok. The limits per
  // minute are 60 divided by the interval, 60 / 0.25 = 240 and 60 / 3 = 20, and are written out by
  // hand in the text.
  if (held > 0)
    err << program_name << ": warning: " << held << " of " << beats << " beats held to an RR interval of "
        << text::trimmed(synth::min_rr_s, 2) << " to " << text::trimmed(synth::max_rr_s, 2)
        << " s (240 to 20/min): the records' mean rate is "
        << (rate ? text::trimmed(*rate, 1) : std::string("-")) << "/min, not "
        << text::trimmed(s.rate_bpm, 3) << (a.truth.empty() ? "" : ", and the truth gives that rate") << "\n";
  // Printed after the commit, so the line names a file that is in place. It gives the rate asked
  // for beside the mean of the beats made, as the two can differ.
  out << a.output << ": " << s.records << " record" << (s.records == 1 ? "" : "s") << " of preset " << p->key
      << ", \"" << s.name << "\", age " << s.age << ", sex " << s.sex << "; " << text::trimmed(s.rate_bpm, 3)
      << "/min (mean " << (rate ? text::trimmed(*rate, 1) : std::string("-")) << "), QRS "
      << text::trimmed(s.qrs_width_s, 3) << " s, seed " << s.seed;
  if (!a.truth.empty()) out << "; truth " << a.truth;
  out << '\n';
  return exit_ok;
}

}  // namespace

void add_synth(CLI::App& app, const Streams& io) {
  // Shared, because parsing and the run come after this function has returned. The callbacks that
  // hold a copy of the pointer keep the arguments alive for those that hold only a reference into
  // them.
  auto a = std::make_shared<SynthArgs>();
  Subcommand s(app, io, "synth", "Make a record file with known truth from a dynamical ECG model");
  s.text("--preset", a->preset, "the condition to make (default normal); list prints them", "NAME");
  // Adds an option for a number from lo to hi, both included. The inner lambda's reference to into
  // binds to the optional in the arguments, not to this parameter, so it stays valid after the
  // call. A refused text leaves the optional as it was.
  auto number = [&s](const char* name, const char* help, const char* type, const char* must, double lo, double hi,
                     std::optional<double>& into) {
    s.checked(name, help, type, must, [&into, lo, hi](const std::string& typed) {
      double v = 0;
      if (!parse_number(typed, v) || v < lo || v > hi) return false;
      into = v;
      return true;
    });
  };
  // The bounds checked come from the constants in synth, but the help and the message spell them
  // out; a changed constant needs both texts changed too.
  number("--rate", "mean heart rate, 20 to 250 per minute (default: the preset's)", "BPM",
         "a rate from 20 to 250 beats per minute", synth::min_rate_bpm, synth::max_rate_bpm, a->rate);
  number("--rate-sd", "standard deviation of the rate, 0 to 40 per minute (default: the preset's)", "BPM",
         "a standard deviation from 0 to 40 beats per minute", 0, synth::max_rate_sd_bpm, a->rate_sd);
  number("--qrs-width", "QRS width of the normal beats, 0.04 to 0.2 s (default: the preset's)", "S",
         "a QRS width from 0.04 to 0.2 seconds", synth::min_qrs_width_s, synth::max_qrs_width_s, a->qrs_width);
  s.checked("--records", "records of 1.84 s to make, 1 to 100000 (default 5)", "N",
            "a whole number from 1 to " + std::to_string(synth::max_records), [a](const std::string& typed) {
              auto v = parse_whole(typed, 1, synth::max_records);
              if (v) a->records = *v;
              return v.has_value();
            });
  // Held to 32 bits though the field has 64. The lower bound of 0 means the cast never meets a
  // negative number.
  s.checked("--seed", "seed of the rhythm's randomness, 0..4294967295 (default 1)", "S",
            "a whole number from 0 to 4294967295", [a](const std::string& typed) {
              auto v = parse_whole(typed, 0, UINT32_MAX);
              if (v) a->seed = static_cast<uint64_t>(*v);
              return v.has_value();
            });
  s.checked("--age", "patient's age, 0 to 150 (default: the preset's)", "A", "a whole number from 0 to 150",
            [a](const std::string& typed) {
              auto v = parse_whole(typed, 0, 150);
              if (v) a->age = static_cast<int>(*v);
              return v.has_value();
            });
  // Takes exactly one letter in either case and stores the capital: f becomes F, while "female" is
  // refused.
  s.checked("--sex", "patient's sex (default: the preset's)", "M|F", "M or F", [a](const std::string& typed) {
    if (typed != "M" && typed != "m" && typed != "F" && typed != "f") return false;
    a->sex = static_cast<char>(std::toupper(static_cast<unsigned char>(typed[0])));
    return true;
  });
  s.text("--name", a->name, "diagnosis name, cut to 29 characters (default: the preset's)", "TEXT");
  s.text("-o,--output", a->output, "record file to write", "OUT.dat");
  s.text("--truth", a->truth, "also write the truth of every beat as JSON", "OUT.json");
  // The help text, preset list included, is built when the subcommand is registered, not when help
  // is asked for. The action copies the pointer and the streams, as it runs after this function
  // has ended.
  s.run("The dynamical model of McSharry, Clifford, Tarassenko and Smith (IEEE Trans. Biomed. Eng. "
        "50(3):289-294, 2003): a point on a limit cycle, one turn per beat, driven by an RR tachogram with a "
        "bimodal spectrum (Mayer waves at 0.1 Hz, respiratory sinus arrhythmia at 0.25 Hz, LF/HF 0.5); each "
        "lead (II, V1, V4, V6) with its own P, Q, R, S and T events; integrated at 1000 Hz, converted to 125 "
        "samples/s as the importer converts recordings and cut into consecutive 1.84 s records. No noise "
        "is added: the program's Noise menu does that. The same settings and seed give the same bytes.\n\n" +
            preset_help() +
            "\nThe truth (--truth) is one JSON document: \"format\" (2), \"source\" (the settings), \"records\" "
            "(per record its index, its number from 1, start_s and per lead the beats: r_time_s and qrs_onset_s, "
            "qrs_end_s from the record's start, r_amplitude_mv, type N or V), \"mean_rate_bpm\" (of the beats made) "
            "and \"record_file\" (the record file's size and FNV-1a hash). The record file and the truth are renamed "
            "into place together, or neither. Sinus RR intervals are held to 0.25..3 s; where that changes the rhythm "
            "asked for, a warning says so. A teaching aid: not for clinical use.",
        [a, io] { return run_synth(*a, io.out, io.err); });
}

}  // namespace ecg::tool
