// The importer end to end: window timing and amplitude on synthetic
// recordings, lead choice, patient facts, the real PTB, MIT-BIH, alarm and
// EDF recordings, the sample files, and the command's errors.
#include "tools/import/import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <sstream>

#include "testkit/memory_source.h"
#include "tests/import/cli_run.h"
#include "tests/import/synth.h"
#include "tests/support/support.h"
#include "tools/ecg-tool/import_cli.h"
#include "tools/import/resample.h"

namespace ecg::import {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::run_cli;
using test::interleave;
using test::pack;
using test::write_bytes;
using test::write_text;

using test::repo_wfdb;
using test::shared_wfdb;
const std::string samples_dir = std::string(ECG_TEST_DATA) + "/../../samples/";

struct SynthSignal {
  std::string label;
  std::function<double(double)> mv;  // value at a time in seconds
};

// Writes NAME.hea and NAME.dat: every signal at frame_hz x spf samples per
// second, gain 500 adu/mV (fits format 212 up to 4 mV).
void write_synthetic(const std::string& name, double frame_hz, int spf, int format, int64_t frames,
                     const std::vector<SynthSignal>& sigs) {
  const double gain = 500;
  std::vector<std::vector<int32_t>> adu(sigs.size());
  for (std::size_t s = 0; s < sigs.size(); ++s)
    for (int64_t i = 0; i < frames * spf; ++i)
      adu[s].push_back(static_cast<int32_t>(std::lround(sigs[s].mv(static_cast<double>(i) / (frame_hz * spf)) * gain)));
  write_bytes(name + ".dat", pack(format, interleave(adu, std::vector<int>(sigs.size(), spf))));
  std::ostringstream h;
  h << name << ' ' << sigs.size() << ' ' << frame_hz << ' ' << frames << '\n';
  for (std::size_t s = 0; s < sigs.size(); ++s)
    h << name << ".dat " << format << (spf > 1 ? "x" + std::to_string(spf) : "") << " 500/mV 12 0 " << adu[s][0]
      << " 0 0 " << sigs[s].label << '\n';
  write_text(name + ".hea", h.str());
}

// One lead of consecutive records as one sequence.
std::vector<int> joined(const std::vector<ecg>& records, int lead) {
  std::vector<int> out;
  for (const ecg& r : records) {
    const Lead& l = lead == 0 ? r.l2 : lead == 1 ? r.v1 : lead == 2 ? r.v4 : r.v6;
    out.insert(out.end(), l.samples.begin(), l.samples.end());
  }
  return out;
}

Options options(const std::string& input, double start_s = 0, std::optional<int64_t> windows = std::nullopt) {
  Options o;
  o.input = input;
  o.output = "out.dat";
  o.start_s = start_s;
  o.windows = windows;
  return o;
}

// A 10 Hz sine of 1 mV in II, pulses of 2 mV (Gaussian, sigma 10 ms) in V1
// at known output indices, 0.5 mV in V6, no V4. Window k sample i lies at
// start + k x 1.84 + i x 0.008 s: the sine matches there within 1 unit and
// each pulse peaks at its index, also on the first and last sample of a
// window.
TEST(ImportTiming, WindowsStartWhereTheySayAndKeepAmplitude) {
  struct Case {
    const char* what;
    double frame_hz;
    int spf;
    int format;
    double start_s;
    int64_t windows;  // complete windows in 10 s from start_s
  };
  const std::array<Case, 7> cases{{
      {"500 Hz, format 16", 500, 1, 16, 0.4, 5},
      {"250 Hz, a start between input samples", 250, 1, 212, 0.402, 5},
      {"200 Hz, a start between input samples", 200, 1, 16, 0.0123, 5},
      {"360 Hz, format 212 (no whole ratio)", 360, 1, 212, 0.4, 5},
      {"1000 Hz from the first sample", 1000, 1, 16, 0, 5},
      {"212x4 at 125 frames/s (500 Hz)", 125, 4, 212, 1.3, 4},
      {"100 Hz, resampled up", 100, 1, 16, 0.4, 5},
  }};
  const std::array<int, 5> pulse_at = {30, 229, 460, 700, 919};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::ecg::test::TempDir dir;
    const double start = c.start_s;
    auto pulses = [&](double t) {
      double v = 0;
      for (int n : pulse_at) {
        const double d = (t - (start + n * 0.008)) / 0.010;
        v += 2.0 * std::exp(-0.5 * d * d);
      }
      return v;
    };
    write_synthetic("syn", c.frame_hz, c.spf, c.format, static_cast<int64_t>(10 * c.frame_hz),
                    {{"II", [](double t) { return std::sin(2 * std::numbers::pi * 10 * t); }},
                     {"V1", pulses},
                     {"V6", [](double) { return 0.5; }}});
    auto im = import_recording(options("syn.hea", start));
    ASSERT_TRUE(im) << im.error().message;
    ASSERT_EQ(static_cast<int64_t>(im->records.size()), c.windows);
    for (const ecg& r : im->records) {
      EXPECT_EQ(r.l2.count, 230);
      EXPECT_EQ(r.v1.count, 230);
      EXPECT_EQ(r.v4.count, 0);
      EXPECT_EQ(r.v6.count, 230);
      for (int16_t v : r.v4.samples) ASSERT_EQ(v, 0);
    }
    const auto sine = joined(im->records, 0);
    double worst = 0;
    for (std::size_t n = 0; n < sine.size(); ++n) {
      const std::size_t k = n / 230, i = n % 230;
      const double t = start + static_cast<double>(k) * 1.84 + static_cast<double>(i) * 0.008;
      worst = std::max(worst, std::fabs(sine[n] - 50 * std::sin(2 * std::numbers::pi * 10 * t)));
    }
    EXPECT_LE(worst, 1.0);
    const auto v1 = joined(im->records, 1);
    int peaks = 0;
    for (std::size_t n = 0; n < v1.size(); ++n)
      peaks += v1[n] > 50 && (n == 0 || v1[n] >= v1[n - 1]) && (n + 1 == v1.size() || v1[n] > v1[n + 1]);
    int expected_peaks = 0;
    for (int n : pulse_at) {
      if (n >= static_cast<int>(v1.size())) continue;
      ++expected_peaks;
      SCOPED_TRACE("pulse at window " + std::to_string(n / 230) + " sample " + std::to_string(n % 230));
      const auto lo = static_cast<std::size_t>(std::max(0, n - 10));
      const auto hi = std::min(v1.size(), static_cast<std::size_t>(n + 11));
      const auto top =
          std::max_element(v1.begin() + static_cast<std::ptrdiff_t>(lo), v1.begin() + static_cast<std::ptrdiff_t>(hi));
      EXPECT_EQ(top - v1.begin(), n);
      EXPECT_NEAR(*top, 100, 2);
    }
    EXPECT_EQ(peaks, expected_peaks);
    for (int v : joined(im->records, 3)) ASSERT_EQ(v, 25);

    auto two = import_recording(options("syn.hea", start, 2));
    ASSERT_TRUE(two);
    ASSERT_EQ(two->records.size(), 2u);
    EXPECT_EQ(encode(two->records[1]), encode(im->records[1]));
  }
}

// Past the first block of windows resampled together the sine still sits
// where it should: blocks join without a seam.
TEST(ImportTiming, LongRecordingsJoinAcrossBlocks) {
  ::ecg::test::TempDir dir;
  const double seconds = (block_windows + 3) * window_s + 0.5;
  write_synthetic("long", 100, 1, 16, static_cast<int64_t>(seconds * 100),
                  {{"II", [](double t) { return std::sin(2 * std::numbers::pi * 7 * t); }}});
  auto im = import_recording(options("long.hea", 0.25));
  ASSERT_TRUE(im) << im.error().message;
  ASSERT_EQ(im->records.size(), static_cast<std::size_t>(block_windows + 3));
  for (std::size_t k = block_windows - 2; k < im->records.size(); ++k)
    for (std::size_t i = 0; i < 230; ++i) {
      const double t = 0.25 + static_cast<double>(k) * 1.84 + static_cast<double>(i) * 0.008;
      ASSERT_NEAR(im->records[k].l2.samples[i], 50 * std::sin(2 * std::numbers::pi * 7 * t), 1.0)
          << "window " << k << " sample " << i;
    }
}

// Every rate the converters take, 0.49 to 32000 Hz, from a start on an
// input sample and from starts between them: a recording just long enough
// for one window of a constant gives that window, and a sine a 25th of the
// slower of its rate and ours lies where it should over a longer one, to
// the last window.
TEST(ImportTiming, EveryRateConvertsOnShortAndLongSpans) {
  const std::array<double, 11> rates = {0.49, 0.5, 1, 2.5, 4.99, 50, 100, 125, 360, 1000, 32000};
  const std::array<double, 3> starts = {0, 0.0011, 1.0 / 3};
  for (double rate : rates)
    for (double start : starts) {
      SCOPED_TRACE("rate " + std::to_string(rate) + " Hz, start " + std::to_string(start) + " s");
      ::ecg::test::TempDir dir;
      const auto just_one = static_cast<int64_t>(std::ceil((start + window_s) * rate));
      write_synthetic("one", rate, 1, 16, just_one, {{"II", [](double) { return 0.8; }}});
      // Whole windows in `frames` input samples from the start.
      auto windows = [&](int64_t frames) {
        return static_cast<std::size_t>((static_cast<double>(frames) / rate - start) / window_s + 1e-9);
      };
      auto one = import_recording(options("one.hea", start));
      ASSERT_TRUE(one) << one.error().message;
      ASSERT_EQ(one->records.size(), windows(just_one));
      for (int v : joined(one->records, 0)) ASSERT_EQ(v, 40);

      const double f = std::min(rate, 125.0) / 25;
      const auto frames = std::max<int64_t>(200, static_cast<int64_t>(std::ceil(4 * rate)));
      write_synthetic("sine", rate, 1, 16, frames,
                      {{"II", [&](double t) { return std::sin(2 * std::numbers::pi * f * t); }}});
      auto im = import_recording(options("sine.hea", start));
      ASSERT_TRUE(im) << im.error().message;
      ASSERT_EQ(im->records.size(), windows(frames));
      const auto got = joined(im->records, 0);
      double worst = 0;
      for (std::size_t n = 0; n < got.size(); ++n) {
        const double t = start + static_cast<double>(n / 230) * window_s + static_cast<double>(n % 230) * 0.008;
        worst = std::max(worst, std::fabs(got[n] - 50 * std::sin(2 * std::numbers::pi * f * t)));
      }
      EXPECT_LE(worst, 1.0);
    }
}

TEST(ImportUnits, RoundToNearestAndSaturate) {
  struct Case {
    double mv;
    int16_t units;
  };
  const std::array<Case, 9> cases{{{0, 0},
                                   {0.02, 1},
                                   {0.0099, 0},
                                   {0.01, 1},
                                   {-0.01, -1},
                                   {-0.029, -1},
                                   {-0.031, -2},
                                   {655.34, 32767},
                                   {-1e9, -32768}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mv);
    EXPECT_EQ(to_units(c.mv), c.units);
  }
  EXPECT_EQ(to_units(std::nan("")), 0);
}

using testkit::MemorySource;

std::vector<double> converted(double rate_hz, const std::vector<double>& x, double start_s, int64_t count) {
  MemorySource src(rate_hz, x);
  auto v = at_125_hz(src, 0, start_s, count);
  EXPECT_TRUE(v) << v.error().message;
  return v ? *v : std::vector<double>{};
}

// The converter's input holds the last valid value over missing samples
// (the first valid one before it), and past each end of the recording
// mirrors it oddly about its end sample: converted, a recording gives the
// same values as one that holds those values itself, around its own start
// and end by 3 s more than the converter's 2 s margin needs.
TEST(ImportPadding, HoldsMissingSamplesAndReflectsTheEdges) {
  constexpr double fs = 250;
  constexpr int64_t n = 1000, extra = 750;  // 4 s, and 3 s beyond each end
  std::vector<double> x(n);
  for (int64_t k = 0; k < n; ++k)
    x[std::size_t(k)] = std::sin(0.07 * double(k)) + 0.3 * std::sin(0.9 * double(k)) + 0.001 * double(k);
  const int64_t count = n / 2;  // 125 Hz to the recording's last sample

  const double nan = std::nan("");
  std::vector<double> gaps = x, held = x;
  for (int64_t k : {0, 1, 2, 400, 401, 999}) gaps[std::size_t(k)] = nan;
  for (int64_t k : {0, 1, 2}) held[std::size_t(k)] = x[3];
  held[400] = held[401] = x[399];
  held[999] = x[998];
  EXPECT_EQ(converted(fs, gaps, 0, count), converted(fs, held, 0, count));

  std::vector<double> mirrored;
  for (int64_t i = -extra; i < n + extra; ++i) {
    if (i < 0) mirrored.push_back(2 * x[0] - x[std::size_t(-i)]);
    else if (i >= n) mirrored.push_back(2 * x[n - 1] - x[std::size_t(2 * (n - 1) - i)]);
    else mirrored.push_back(x[std::size_t(i)]);
  }
  const std::vector<double> edges = converted(fs, x, 0, count);
  ASSERT_EQ(edges.size(), std::size_t(count));
  EXPECT_EQ(edges, converted(fs, mirrored, double(extra) / fs, count));
}

// The portable converter (text recordings, and the page's build of the
// same code): a 125 Hz recording's samples as they are, as libsoxr hands
// them on at a ratio of 1; other rates, from starts on an input sample and
// between them, as close to the signal as the fast converter comes.
TEST(ImportResampling, ThePortableConverterCopies125HzAndMatchesTheFastOnesAccuracy) {
  struct Case {
    double rate_hz, start_s;
    bool copies;  // the samples themselves
  };
  const std::array<Case, 8> cases{{{125, 1, true},
                                   {125, 1.0011, false},
                                   {250, 1, false},
                                   {250, 1.0011, false},
                                   {360, 1, false},
                                   {512, 1.84, false},
                                   {512, 1.0011, false},
                                   {1000, 1, false}}};
  const auto signal = [](double t) { return std::sin(2 * std::numbers::pi * 1.3 * t) + 0.3 * std::cos(2 * std::numbers::pi * 17 * t); };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate_hz) + " Hz from " + std::to_string(c.start_s) + " s");
    std::vector<double> x(static_cast<std::size_t>(6 * c.rate_hz));
    for (std::size_t k = 0; k < x.size(); ++k) x[k] = signal(static_cast<double>(k) / c.rate_hz);
    constexpr int64_t count = 3 * 125;
    MemorySource src(c.rate_hz, x);
    auto portable = at_125_hz(src, 0, c.start_s, count, Resampling::portable);
    auto fast = at_125_hz(src, 0, c.start_s, count, Resampling::fast);
    ASSERT_TRUE(portable) << portable.error().message;
    ASSERT_TRUE(fast) << fast.error().message;
    ASSERT_EQ(portable->size(), std::size_t(count));
    double worst = 0, worst_fast = 0;
    for (int64_t n = 0; n < count; ++n) {
      const double t = c.start_s + static_cast<double>(n) / 125, p = (*portable)[std::size_t(n)];
      if (c.copies) {
        ASSERT_EQ(p, double(float(x[std::size_t(std::llround(t * 125))]))) << n;
      }
      worst = std::max(worst, std::fabs(p - signal(t)));
      worst_fast = std::max(worst_fast, std::fabs((*fast)[std::size_t(n)] - signal(t)));
    }
    // A record unit is 0.02 mV: both stay far inside one.
    EXPECT_LE(worst, std::max(2 * worst_fast, 1e-4));
    EXPECT_LE(worst, 1e-3);
  }
}

TEST(LeadChoice, ByLabelByOptionAndOnlyVoltages) {
  using Sigs = std::vector<SignalInfo>;
  const Sigs ptb = {{"i", "mV", 1000}, {"ii", "mV", 1000}, {"v1", "mV", 1000}, {"v4", "mV", 1000}, {"v6", "mV", 1000}};
  const Sigs mit = {{"MLII", "mV", 360}, {"V5", "mV", 360}};
  const Sigs alarm = {{"II", "mV", 250}, {"V", "mV", 250}, {"PLETH", "NU", 250}};
  const Sigs two_ii = {{"ECG II", "uV", 200}, {"II", "mV", 200}};
  using Given = std::array<std::optional<std::string>, lead_count>;
  struct Case {
    const char* what;
    Sigs signals;
    Given given;
    LeadSignals chosen;
    const char* error;
  };
  const LeadSignals none = {no_signal, no_signal, no_signal, no_signal};
  const std::array<Case, 8> cases{{
      {"all four by label", ptb, {}, {1, 2, 3, 4}, nullptr},
      {"MLII is II, V5 is none of ours", mit, {}, {0, no_signal, no_signal, no_signal}, nullptr},
      {"--lead overrides, any case", ptb, {"I", std::nullopt, std::nullopt, std::nullopt}, {0, 2, 3, 4}, nullptr},
      {"a signal taken by --lead is not matched again", mit, {std::nullopt, "mlii", std::nullopt, std::nullopt},
       {no_signal, 0, no_signal, no_signal}, nullptr},
      {"the first match wins", two_ii, {}, {0, no_signal, no_signal, no_signal}, nullptr},
      {"no lead at all", {{"I", "mV", 500}, {"aVR", "mV", 500}}, {}, none,
       "x: no lead named ii, v1, v4 or v6 (signals: I, aVR); name one with --lead ii=LABEL"},
      {"a --lead label the input lacks", alarm, {std::nullopt, "V1", std::nullopt, std::nullopt}, none,
       "x: no signal labelled 'V1' for --lead v1 (signals: II, V, PLETH)"},
      {"not a voltage", alarm, {std::nullopt, "pleth", std::nullopt, std::nullopt}, none,
       "x: signal PLETH (for lead v1) is in 'NU', not a voltage unit"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto got = choose_leads(c.signals, c.given, "x");
    if (c.error) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message, c.error);
      EXPECT_EQ(got.error().exit_code, exit_data);
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, c.chosen);
    }
  }
}

TEST(ImportPatient, OptionsOverTheHeaderOverTheDefaults) {
  ::ecg::test::TempDir dir;
  write_synthetic("p", 500, 1, 16, 1000, {{"II", [](double) { return 0.0; }}});
  std::ofstream("p.hea", std::ios::app) << "# <age>: 47 <sex>: F <diagnoses>: Left bundle branch block, sinus rhythm\n";
  struct Case {
    std::optional<std::string> name;
    std::optional<int> age;
    std::optional<char> sex;
    const char* want_name;
    int want_age;
    char want_sex;
  };
  const std::array<Case, 3> cases{{
      {std::nullopt, std::nullopt, std::nullopt, "Left bundle branch block", 47, 'F'},
      {"Normal", 60, 'M', "Normal", 60, 'M'},
      {"A very long diagnosis name that goes on and on", std::nullopt, std::nullopt, "A very long diagnosis name", 47,
       'F'},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want_name);
    Options o = options("p.hea");
    o.name = c.name;
    o.age = c.age;
    o.sex = c.sex;
    auto im = import_recording(o);
    ASSERT_TRUE(im) << im.error().message;
    ASSERT_EQ(im->records.size(), 1u);
    EXPECT_EQ(im->records[0].name(), c.want_name);
    EXPECT_EQ(im->records[0].age, c.want_age);
    EXPECT_EQ(im->records[0].sex, c.want_sex);
  }
  write_synthetic("q", 500, 1, 16, 1000, {{"II", [](double) { return 0.0; }}});
  auto plain = import_recording(options("q.hea"));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->records[0].name(), "Unknown");
  EXPECT_EQ(plain->records[0].age, 0);
  EXPECT_EQ(plain->records[0].sex, ' ');
}

// Times (ms) of the deflections in a window that reach `share` of its
// largest one (either way) in the direction `sign`, 250 ms apart at least,
// the larger first.
template <class V>
std::vector<double> peaks_ms(const V& v, double ms_per_sample, int sign, double share) {
  std::vector<double> s(v.begin(), v.end());
  std::nth_element(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(s.size() / 2), s.end());
  const double med = s[s.size() / 2];
  double largest = 0;
  for (auto x : v) largest = std::max(largest, std::fabs(static_cast<double>(x) - med));
  std::vector<std::size_t> order(v.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto dev = [&](std::size_t i) { return sign * (static_cast<double>(v[i]) - med); };
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) { return dev(x) > dev(y); });
  std::vector<double> out;
  for (std::size_t i : order) {
    if (dev(i) < share * largest) break;
    const double t = static_cast<double>(i) * ms_per_sample;
    if (std::all_of(out.begin(), out.end(), [&](double u) { return std::fabs(u - t) >= 250; })) out.push_back(t);
  }
  return out;
}

bool has_near(const std::vector<double>& times, double t, double within) {
  return std::any_of(times.begin(), times.end(), [&](double u) { return std::fabs(u - t) <= within; });
}

// The PTB record's beats, found in each window and lead of the import as
// its largest deflections, fall where the 1000 Hz recording has them,
// within one record sample (8 ms) both ways; each window matches the
// recording best unshifted; and the largest deflection keeps its size
// within 10 % (the resampler band-limits the QRS a little).
TEST(ImportRealData, PtbPeaksFallWhereTheRecordingHasThem) {
  ::ecg::test::TempDir dir;
  auto im = import_recording(options(repo_wfdb + "s0010_re.hea", 0, 5));
  ASSERT_TRUE(im) << im.error().message;
  ASSERT_EQ(im->records.size(), 5u);
  EXPECT_EQ((LeadSignals{1, 6, 9, 11}), im->signals);
  auto src = open_source(repo_wfdb + "s0010_re.hea");
  ASSERT_TRUE(src);
  int beats = 0;
  for (int l = 0; l < lead_count; ++l)
    for (std::size_t k = 0; k < 5; ++k) {
      SCOPED_TRACE(std::string(lead_keys[l]) + " window " + std::to_string(k));
      auto raw = (*src)->read(im->signals[static_cast<std::size_t>(l)], static_cast<int64_t>(k) * 1840, 1840);
      ASSERT_TRUE(raw);
      const ecg& r = im->records[k];
      const Lead& lead = l == 0 ? r.l2 : l == 1 ? r.v1 : l == 2 ? r.v4 : r.v6;
      // QRS peaks: deflections of 70 % of the largest or more, either way
      // (an R and an S wave can be of a size). One a little under that on
      // one side may be just over it on the other: look for matches among
      // those of 45 %.
      std::vector<double> raw_strong;
      for (int sign : {1, -1}) {
        const auto rs = peaks_ms(*raw, 1.0, sign, 0.7), rw = peaks_ms(*raw, 1.0, sign, 0.45);
        const auto is = peaks_ms(lead.samples, 8.0, sign, 0.7), iw = peaks_ms(lead.samples, 8.0, sign, 0.45);
        for (double t : rs) EXPECT_TRUE(has_near(iw, t, 8)) << "recording's peak at " << t << " ms, sign " << sign;
        for (double t : is) EXPECT_TRUE(has_near(rw, t, 8)) << "imported peak at " << t << " ms, sign " << sign;
        raw_strong.insert(raw_strong.end(), rs.begin(), rs.end());
      }
      // The whole window lines up best with the recording at no shift.
      int best_lag = 0;
      double best_err = std::numeric_limits<double>::infinity();
      for (int lag = -12; lag <= 12; ++lag) {
        double err = 0;
        for (int i = 2; i < 228; ++i) {
          const double want = (*raw)[static_cast<std::size_t>(8 * i + lag)] * 50;
          const double d = lead.samples[static_cast<std::size_t>(i)] - want;
          err += d * d;
        }
        if (err < best_err) {
          best_err = err;
          best_lag = lag;
        }
      }
      EXPECT_LE(std::abs(best_lag), 1) << "ms";
      beats += static_cast<int>(raw_strong.size());
      std::vector<double> s(raw->begin(), raw->end());
      std::nth_element(s.begin(), s.begin() + 920, s.end());
      const double med = s[920];
      const auto far = std::max_element(raw->begin(), raw->end(), [&](double a, double b) {
        return std::fabs(a - med) < std::fabs(b - med);
      });
      const double raw_units = *far * 50;
      const auto imp_far = std::max_element(lead.samples.begin(), lead.samples.end(), [&](int a, int b) {
        return std::fabs(a - med * 50) < std::fabs(b - med * 50);
      });
      EXPECT_NEAR(*imp_far, raw_units, 0.1 * std::fabs(raw_units) + 1);
    }
  EXPECT_GE(beats, 4 * 5);  // a beat or two a window, heart rate near 70
}

std::string summary(const std::string& title, const std::vector<ecg>& records) {
  std::ostringstream o;
  o << title << '\n';
  for (std::size_t k = 0; k < records.size(); ++k) {
    const ecg& r = records[k];
    o << "record " << k << " \"" << r.name() << "\" age " << r.age << " sex '" << r.sex << "'\n";
    for (int l = 0; l < lead_count; ++l) {
      const Lead& lead = l == 0 ? r.l2 : l == 1 ? r.v1 : l == 2 ? r.v4 : r.v6;
      const auto lo = std::min_element(lead.samples.begin(), lead.samples.end());
      const auto hi = std::max_element(lead.samples.begin(), lead.samples.end());
      o << "  " << lead_keys[l] << " count " << lead.count << " min " << *lo << " at " << lo - lead.samples.begin()
        << " max " << *hi << " at " << hi - lead.samples.begin() << " first " << lead.samples[0] << " last "
        << lead.samples[229] << '\n';
    }
  }
  return o.str();
}

// The PTB import in brief, against a file kept with the data. Rewrite it
// with ECG_UPDATE_GOLDEN=1 after a change that means to move it.
TEST(ImportRealData, PtbSummaryMatchesTheExpectedFile) {
  auto im = import_recording(options(repo_wfdb + "s0010_re.hea", 0, 5));
  ASSERT_TRUE(im) << im.error().message;
  const std::string got = summary("s0010_re.hea --windows 5", im->records);
  const std::string path = repo_wfdb + "s0010_re.expected";
  const char* update = std::getenv("ECG_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") std::ofstream(path, std::ios::binary) << got;
  std::ifstream in(path, std::ios::binary);
  const std::string want((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(got, want);
}

// The EDF test generator's 1 Hz and 8 Hz sines (uV, 200 Hz): wherever an
// output time meets an input sample (every fifth output), the imported value
// is the sample in record units within 1. Two of its channels have a
// Latin-1 degree sign as unit, which EDFlib refuses in a header.
TEST(ImportRealData, EdfTestGeneratorThroughEdflib) {
  const std::string edf = shared_wfdb + "test_generator_2.edf";
  if (!fs::exists(edf)) GTEST_SKIP() << edf << " is not there";
  ::ecg::test::TempDir dir;
  Options o = options(edf, 3, 4);
  o.leads = {"ECG", "sine 1 Hz", "sine 8 Hz", std::nullopt};
  auto im = import_recording(o);
  ASSERT_TRUE(im) << im.error().message;
  ASSERT_EQ(im->records.size(), 4u);
  auto src = open_source(edf);
  ASSERT_TRUE(src);
  ASSERT_EQ((*src)->signals()[5].label, "sine 1 Hz");
  EXPECT_EQ((*src)->signals()[5].units, "uV");
  EXPECT_EQ((*src)->signals()[5].rate_hz, 200);
  EXPECT_EQ((*src)->signals()[8].units, "?");
  for (int l : {1, 2}) {
    SCOPED_TRACE(lead_keys[l]);
    const auto got = joined(im->records, l);
    auto raw = (*src)->read(im->signals[static_cast<std::size_t>(l)], 600, 1472);
    ASSERT_TRUE(raw);
    int big = 0;
    for (std::size_t n = 0; n < got.size(); n += 5) {
      const double want = (*raw)[n * 8 / 5] / 1000 * 50;
      ASSERT_NEAR(got[n], want, 1.0) << "output " << n;
      big += std::fabs(want) > 4;
    }
    EXPECT_GT(big, 20);  // 100 uV sines: 5 units at their peaks
    // Unrounded, in uV, the resampled values meet the samples closely.
    auto fine = at_125_hz(**src, im->signals[static_cast<std::size_t>(l)], 3, 920);
    ASSERT_TRUE(fine);
    for (std::size_t n = 0; n < fine->size(); n += 5)
      ASSERT_NEAR((*fine)[n], (*raw)[n * 8 / 5], l == 1 ? 0.2 : 1.0) << "output " << n;
  }
  EXPECT_EQ(im->records[0].v6.count, 0);

  Options degree = options(edf);
  degree.leads[0] = "sine 15 Hz";
  auto refused = import_recording(degree);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, edf + ": signal sine 15 Hz (for lead ii) is in '?', not a voltage unit");
}

// The files in samples/ are what the importer makes of the repository's
// copies with the arguments scripts/make_samples.sh gives: keep both in step.
// The full recordings, where they are at hand, give the same bytes: the
// copies keep enough around each sample.
TEST(Samples, AreWhatTheImporterMakesOfTheData) {
  struct Case {
    const char* file;
    const char* input;
    double start_s;
    double cut_at_s;  // where the copy starts in the full recording
    std::optional<std::string> name;
    const char* want_name;
    int age;
    char sex;
    std::array<int16_t, 4> counts;
  };
  const std::array<Case, 3> cases{{
      {"mit100_normal.dat", "100.hea", 0, 0, "Normal", "Normal", 69, 'M', {230, 0, 0, 0}},
      {"ptb_mi.dat", "s0010_re.hea", 0, 0, std::nullopt, "Myocardial infarction", 81, 'F', {230, 230, 230, 230}},
      {"vt_alarm.dat", "v102s.hea", 10.8, 280, "False VT alarm", "False VT alarm", 0, ' ', {230, 0, 0, 0}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Options o = options(repo_wfdb + c.input, c.start_s, 5);
    o.name = c.name;
    auto im = import_recording(o);
    ASSERT_TRUE(im) << im.error().message;
    std::vector<uint8_t> want;
    for (const ecg& r : im->records) {
      const RecordBytes b = encode(r);
      want.insert(want.end(), b.begin(), b.end());
    }
    EXPECT_EQ(::ecg::test::read_bytes(samples_dir + c.file), want) << "rebuild with scripts/make_samples.sh";
    if (fs::exists(shared_wfdb + c.input)) {
      Options full = o;
      full.input = shared_wfdb + c.input;
      full.start_s = c.start_s + c.cut_at_s;
      auto same = import_recording(full);
      ASSERT_TRUE(same) << same.error().message;
      ASSERT_EQ(same->records.size(), im->records.size());
      for (std::size_t k = 0; k < im->records.size(); ++k)
        EXPECT_EQ(encode(same->records[k]), encode(im->records[k])) << "record " << k;
    }
    ASSERT_EQ(im->records.size(), 5u);
    const ecg& r = im->records[0];
    EXPECT_EQ(r.name(), c.want_name);
    EXPECT_EQ(r.age, c.age);
    EXPECT_EQ(r.sex, c.sex);
    EXPECT_EQ((std::array<int16_t, 4>{r.l2.count, r.v1.count, r.v4.count, r.v6.count}), c.counts);
  }
}


TEST(ImportCommand, WritesTheRecordsAndSaysWhat) {
  ::ecg::test::TempDir dir;
  const CliRun run = run_cli({repo_wfdb + "100.hea", "-o", "n.dat", "--windows", "3", "--name", "Normal",
                              "--lead", "ii=MLII", "--sex", "f", "--age", "70"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "n.dat: 3 records from 0 s, \"Normal\", age 70, sex F; leads ii=MLII v1=- v4=- v6=-\n");
  EXPECT_EQ(fs::file_size("n.dat"), 3 * record_size);
  EXPECT_EQ(fs::status("n.dat").permissions() & fs::perms::others_read, fs::perms::others_read);
  // Nothing but the output is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

// Every error: the message, the status, and no output file (an earlier one
// is left as it was).
TEST(ImportCommand, ErrorsNameTheProblemAndLeaveNoPartialFile) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  const std::array<Case, 17> cases{{
      {"missing input", {"none.hea", "-o", "out.dat"}, 2, "ecg-tool: none.hea: no such file\n"},
      {"not a recording", {"junk.txt", "-o", "out.dat"}, 2,
       "ecg-tool: junk.txt: not a WFDB header (.hea), an EDF file (.edf) or a CSV recording (.csv)\n"},
      {"missing signal file", {"gone.hea", "-o", "out.dat"}, 2,
       "ecg-tool: gone.dat: signal file is missing (named in gone.hea)\n"},
      {"truncated signal file", {"short.hea", "-o", "out.dat"}, 2,
       "ecg-tool: short.dat: truncated: holds 999 frames, short.hea says 1000\n"},
      {"unknown format", {"fmt.hea", "-o", "out.dat"}, 2,
       "ecg-tool: fmt.hea: line 2: format 311 is not supported (8, 16, 24, 32, 61, 80, 160 and 212 are)\n"},
      {"no matching lead", {"limb.hea", "-o", "out.dat"}, 2,
       "ecg-tool: limb.hea: no lead named ii, v1, v4 or v6 (signals: I, III, aVR); name one with --lead ii=LABEL\n"},
      {"bad --lead label", {"ok.hea", "-o", "out.dat", "--lead", "v1=V9"}, 2,
       "ecg-tool: ok.hea: no signal labelled 'V9' for --lead v1 (signals: II)\n"},
      {"bad --lead key", {"ok.hea", "-o", "out.dat", "--lead", "v2=II"}, 1,
       "ecg-tool: --lead 'v2=II': lead must be ii, v1, v4 or v6\n"},
      {"--lead without '='", {"ok.hea", "-o", "out.dat", "--lead", "II"}, 1,
       "ecg-tool: --lead 'II': must be KEY=LABEL, KEY one of ii, v1, v4, v6\n"},
      {"--lead twice", {"ok.hea", "-o", "out.dat", "--lead", "ii=II", "--lead", "II=II"}, 1,
       "ecg-tool: --lead 'II=II': lead ii is given twice\n"},
      {"negative start", {"ok.hea", "-o", "out.dat", "--start", "-1"}, 1,
       "ecg-tool: --start '-1': must be a number of seconds, 0 or more\n"},
      {"no windows", {"ok.hea", "-o", "out.dat", "--windows", "0"}, 1,
       "ecg-tool: --windows '0': must be a whole number, 1 or more\n"},
      {"bad age", {"ok.hea", "-o", "out.dat", "--age", "200"}, 1,
       "ecg-tool: --age '200': must be a whole number 0 to 150\n"},
      {"bad sex", {"ok.hea", "-o", "out.dat", "--sex", "X"}, 1, "ecg-tool: --sex 'X': must be M or F\n"},
      {"start past the end", {"ok.hea", "-o", "out.dat", "--start", "1"}, 2,
       "ecg-tool: ok.hea: no complete 1.84 s window from 1 s (the recording lasts 2 s)\n"},
      {"unwritable output (no such folder)", {"ok.hea", "-o", "no/such/out.dat"}, 2,
       "ecg-tool: no/such/out.dat: cannot write: No such file or directory\n"},
      {"output over an input", {"ok.hea", "-o", "ok.dat"}, 2,
       "ecg-tool: ok.dat: is an input of this import; choose another output\n"},
  }};
  ::ecg::test::TempDir dir;
  write_text("junk.txt", "hello\n");
  write_text("gone.hea", "gone 1 500 1000\ngone.dat 16 500 12 0 0 0 0 II\n");
  write_synthetic("short", 500, 1, 16, 1000, {{"II", [](double) { return 0.1; }}});
  fs::resize_file("short.dat", 999 * 2);
  write_text("fmt.hea", "fmt 1 500 1000\nfmt.dat 311 500 12 0 0 0 0 II\n");
  write_synthetic("limb", 500, 1, 16, 1000, {{"I", [](double) { return 0.1; }}, {"III", [](double) { return 0.1; }},
                                             {"aVR", [](double) { return 0.1; }}});
  write_synthetic("ok", 500, 1, 16, 1000, {{"II", [](double) { return 0.1; }}});
  const auto ok_dat = ::ecg::test::read_bytes("ok.dat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_text("out.dat", "earlier");
    const CliRun run = run_cli(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.message);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(::ecg::test::read_bytes("out.dat"), std::vector<uint8_t>({'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(::ecg::test::read_bytes("ok.dat"), ok_dat);
    EXPECT_FALSE(fs::exists("no"));
  }
  // No temporary file is left behind by any of them.
  for (const auto& e : fs::directory_iterator("."))
    EXPECT_NE(e.path().filename().string().front(), '.') << e.path();
}

// A folder where the output should be: the rename fails, the temporary file
// goes, the folder stays.
TEST(ImportCommand, AnOutputThatIsAFolderIsAnIoError) {
  ::ecg::test::TempDir dir;
  write_synthetic("ok", 500, 1, 16, 1000, {{"II", [](double) { return 0.1; }}});
  fs::create_directory("out.dat");
  const CliRun run = run_cli({"ok.hea", "-o", "out.dat"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "ecg-tool: out.dat: is a folder, not a regular file; choose another output\n");
  EXPECT_TRUE(fs::is_directory("out.dat"));
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 3);  // ok.hea, ok.dat, out.dat
}

// The output is renamed into place, which would replace a link, a device or
// a pipe itself, and any file of the recording, read by this import or not.
TEST(ImportCommand, AnOutputThatMustNotBeReplacedIsRefused) {
  ::ecg::test::TempDir dir;
  write_synthetic("ok", 500, 1, 16, 1000, {{"II", [](double) { return 0.1; }}});
  // A second signal in a file of its own that names no lead.
  write_bytes("pleth.dat", std::vector<uint8_t>(2000, 0));
  write_text("two.hea", "two 2 500 1000\nok.dat 16 500 12 0 0 0 0 II\npleth.dat 16 500 12 0 0 0 0 PLETH\n");
  write_text("elsewhere.dat", "keep");
  fs::create_symlink("elsewhere.dat", "link.dat");
  fs::create_hard_link("pleth.dat", "same.dat");
  ASSERT_EQ(::mkfifo("pipe.dat", 0600), 0);
  // A null device of our own (only root may make one): never the system's.
  const bool have_device = ::mknod("null.dat", S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  const auto ok_dat = ::ecg::test::read_bytes("ok.dat");
  const auto pleth = ::ecg::test::read_bytes("pleth.dat");
  struct Case {
    const char* what;
    std::string output;
    const char* message;
  };
  const std::array<Case, 6> cases{{
      {"a signal file the import does not read", "pleth.dat", "is an input of this import"},
      {"the same by another spelling", "./sub/../pleth.dat", "is an input of this import"},
      {"another name of that file", "same.dat", "is an input of this import"},
      {"a symbolic link", "link.dat", "is a symbolic link, not a regular file"},
      {"a pipe", "pipe.dat", "is a pipe, not a regular file"},
      {"a device", "null.dat", "is a device, not a regular file"},
  }};
  fs::create_directory("sub");
  const auto before = std::distance(fs::directory_iterator("."), fs::directory_iterator());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.output == "null.dat" && !have_device) continue;
    const CliRun run = run_cli({"two.hea", "-o", c.output});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ecg-tool: " + c.output + ": " + c.message + "; choose another output\n");
    EXPECT_EQ(::ecg::test::read_bytes("ok.dat"), ok_dat);
    EXPECT_EQ(::ecg::test::read_bytes("pleth.dat"), pleth);
  }
  EXPECT_EQ(fs::symlink_status("link.dat").type(), fs::file_type::symlink);
  EXPECT_EQ(::ecg::test::read_bytes("elsewhere.dat"), std::vector<uint8_t>({'k', 'e', 'e', 'p'}));
  EXPECT_EQ(fs::status("pipe.dat").type(), fs::file_type::fifo);
  if (have_device) {
    EXPECT_EQ(fs::status("null.dat").type(), fs::file_type::character);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), before);
  // The header is refused by its name before anything is read: a record
  // file ends in .dat.
  const auto header = ::ecg::test::read_bytes("two.hea");
  const CliRun run = run_cli({"two.hea", "-o", "two.hea"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "ecg-tool: -o 'two.hea': must end in .dat, or in / for a folder of record files\n");
  EXPECT_EQ(::ecg::test::read_bytes("two.hea"), header);
}

// An input that is a pipe is refused before anything opens it: sniffing it
// for EDF or reading it as a header would wait for a writer forever.
TEST(ImportCommand, APipeAsInputIsRefusedWithoutWaiting) {
  ::ecg::test::TempDir dir;
  ::alarm(60);  // a wait ends the test process instead of hanging the suite
  for (const char* name : {"pipe", "pipe.hea", "pipe.edf"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(::mkfifo(name, 0600), 0);
    const CliRun run = run_cli({name, "-o", "out.dat"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string("ecg-tool: ") + name + ": not a regular file\n");
    EXPECT_FALSE(fs::exists("out.dat"));
  }
  ::alarm(0);
}

}  // namespace
}  // namespace ecg::import
