// The importer at database scale: the resampler choice and the import's
// speed. Synthetic recordings are made here, in a temporary folder, at the
// first run of the benchmark that needs them (set ECG_BENCH_KEEP=DIR to
// make them there and keep them, e.g. to measure memory with
// /usr/bin/time -v ecg-tool import DIR/...).
//
// Convert/<converter>: speed on 10 minutes of 360 Hz input, and the
// accuracy the importer needs, as counters, for the importer's resampler
// (Convert/importer; Convert/portable, the one text recordings and the
// page take) and for the qualities of libsoxr and libsamplerate it
// was chosen from, each run here over the same padded input at once (the
// padding counted in their time):
//   ripple_db   largest gain error of a sine from 0.5 to 50 Hz (passband)
//   sweep_err   largest error on a 0.5-50 Hz sweep (its middle 18 s, 1 to 47.5 Hz),
//               as a part of its amplitude
//   reject_db   the strongest tone that folds back from 62.5-180 Hz, in dB
//               below its input (stop band; more is better)
//   ptb_peak_ms the PTB record's largest deflection in each of 5 windows of
//               its 4 leads: the largest distance, in ms, between where the
//               1000 Hz recording has it and the converted lead's largest
//               within 24 ms of it (8 ms is one output sample)
//   ptb_peak_err the largest difference of that deflection's size, as a part
//               of it (the converter band-limits the QRS a little)
// Import/...: a whole import into a record file, one thread.
// Linear/<format>: 10 hours against 1 hour, as the ratio of their times.
// Record100Qrs: MIT-BIH record 100 imported, then the QRS analysis of it.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

#include "testkit/memory_source.h"
#include "testkit/wfdb_writer.h"
#include "tools/ecg-tool/commands.h"
#include "tools/import/import.h"
#include "tools/import/resample.h"

namespace fs = std::filesystem;
using namespace ecg::import;

namespace {

using ecg::testkit::MemorySource;

constexpr double fs_in = 360;

// A converter to compare: the importer's resampler, or one quality of
// libsoxr or libsamplerate.
struct Converter {
  enum Library { importer, portable, soxr, src } library;
  unsigned long soxr_recipe = 0;
  int src_type = 0;
};

// The span [first, first + count) of x (whose sample 0 is at index 0), past
// x's ends an odd reflection about its first and last sample, as the
// importer pads its converter's input; missing samples (NaN) hold the last
// valid value.
std::vector<float> padded(const std::vector<double>& samples, int64_t first, int64_t count) {
  std::vector<double> x = samples;
  auto valid = std::find_if(x.begin(), x.end(), [](double v) { return !std::isnan(v); });
  double held = valid == x.end() ? 0.0 : *valid;
  for (double& v : x) {
    if (std::isnan(v)) v = held;
    else held = v;
  }
  const auto n = static_cast<int64_t>(x.size());
  const auto at = [&](int64_t i) { return x[static_cast<std::size_t>(i)]; };
  std::vector<float> out(static_cast<std::size_t>(count));
  for (int64_t k = 0; k < count; ++k) {
    const int64_t i = first + k;
    double v = 0;
    if (n == 0) v = 0;
    else if (i < 0) v = 2 * at(0) - at(std::min(-i, n - 1));
    else if (i >= n) v = 2 * at(n - 1) - at(std::max<int64_t>(0, 2 * (n - 1) - i));
    else v = at(i);
    out[static_cast<std::size_t>(k)] = static_cast<float>(v);
  }
  return out;
}

// x (at fs) at start_s + n / 125 s for n = 0 .. count-1. The library
// qualities convert in one go, from 2 s of padding before the start at an
// input sample that lands an output on it, to 2 s after the end.
Result<std::vector<double>> convert(const Converter& c, Source& source, int signal, double start_s,
                                    int64_t count) {
  if (c.library == Converter::importer) return at_125_hz(source, signal, start_s, count);
  if (c.library == Converter::portable) return at_125_hz(source, signal, start_s, count, Resampling::portable);
  const double fs = source.signals()[static_cast<std::size_t>(signal)].rate_hz, step = fs / record_rate_hz;
  auto length = source.length_of(signal);
  if (!length) return length.error();
  auto x = source.read(signal, 0, *length);
  if (!x) return x.error();
  const double p = start_s * fs;
  int64_t m = 250;
  while (std::fabs(p - static_cast<double>(m) * step - std::round(p - static_cast<double>(m) * step)) > 1e-6) ++m;
  const auto first = static_cast<int64_t>(std::llround(p - static_cast<double>(m) * step));
  const auto last = static_cast<int64_t>(std::ceil(p + static_cast<double>(count) * step + 2 * fs));
  const std::vector<float> in = padded(*x, first, last - first);
  std::vector<float> out(static_cast<std::size_t>(static_cast<double>(in.size()) / step) + 16);
  std::size_t made = 0;
  if (c.library == Converter::soxr) {
    const soxr_quality_spec_t q = soxr_quality_spec(c.soxr_recipe, SOXR_HI_PREC_CLOCK);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    if (soxr_error_t e = soxr_oneshot(fs, record_rate_hz, 1, in.data(), in.size(), nullptr, out.data(), out.size(),
                                      &made, &io, &q, nullptr))
      return data_error("soxr", e);
  } else {
    SRC_DATA d{};
    d.data_in = in.data();
    d.input_frames = static_cast<long>(in.size());
    d.data_out = out.data();
    d.output_frames = static_cast<long>(out.size());
    d.src_ratio = record_rate_hz / fs;
    d.end_of_input = 1;
    if (int e = src_simple(&d, c.src_type, 1)) return data_error("libsamplerate", src_strerror(e));
    made = static_cast<std::size_t>(d.output_frames_gen);
  }
  if (made < static_cast<std::size_t>(m + count)) return data_error("convert", "came out short");
  return std::vector<double>(out.begin() + m, out.begin() + m + count);
}

std::vector<double> tone(double hz, double seconds) {
  std::vector<double> x(static_cast<std::size_t>(seconds * fs_in));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / fs_in);
  return x;
}

// Amplitude of `hz` in v (125 Hz), by projection over whole seconds.
double amplitude_at(const std::vector<double>& v, double hz) {
  double c = 0, s = 0;
  for (std::size_t n = 0; n < v.size(); ++n) {
    const double ph = 2 * std::numbers::pi * hz * static_cast<double>(n) / record_rate_hz;
    c += v[n] * std::cos(ph);
    s += v[n] * std::sin(ph);
  }
  return 2 * std::hypot(c, s) / static_cast<double>(v.size());
}

struct Accuracy {
  double ripple_db = 0, sweep_err = 0, reject_db = 1e9, ptb_peak_ms = 0, ptb_peak_err = 0;
};

// Index of the value farthest from the median.
template <class V>
std::size_t farthest(const V& v) {
  std::vector<double> s(v.begin(), v.end());
  std::nth_element(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(s.size() / 2), s.end());
  const double med = s[s.size() / 2];
  std::size_t best = 0;
  for (std::size_t i = 0; i < v.size(); ++i)
    if (std::fabs(v[i] - med) > std::fabs(v[best] - med)) best = i;
  return best;
}

void ptb_peaks(const Converter& c, Accuracy& a) {
  auto src = open_source(std::string(ECG_TEST_DATA) + "/wfdb/s0010_re.hea");
  if (!src) return;
  for (int signal : {1, 6, 9, 11}) {  // ii, v1, v4, v6
    auto v = convert(c, **src, signal, 0, 5 * 230);
    if (!v) return;
    for (int64_t k = 0; k < 5; ++k) {
      auto raw = (*src)->read(signal, k * 1840, 1840);
      if (!raw) return;
      const std::vector<double> w(v->begin() + k * 230, v->begin() + (k + 1) * 230);
      // The recording's peak, and the converted lead's within 3 samples of it.
      const std::size_t r = farthest(*raw);
      std::vector<double> sorted(w);
      std::nth_element(sorted.begin(), sorted.begin() + 115, sorted.end());
      const double med = sorted[115];
      const auto centre = static_cast<int64_t>(std::lround(static_cast<double>(r) / 8));
      std::size_t i = static_cast<std::size_t>(std::clamp<int64_t>(centre, 0, 229));
      for (int64_t j = std::max<int64_t>(0, centre - 3); j <= std::min<int64_t>(229, centre + 3); ++j)
        if (std::fabs(w[static_cast<std::size_t>(j)] - med) > std::fabs(w[i] - med)) i = static_cast<std::size_t>(j);
      a.ptb_peak_ms = std::max(a.ptb_peak_ms, std::fabs(static_cast<double>(r) - 8.0 * static_cast<double>(i)));
      a.ptb_peak_err = std::max(a.ptb_peak_err, std::fabs(w[i] - (*raw)[r]) / std::fabs((*raw)[r]));
    }
  }
}

Accuracy accuracy(const Converter& c) {
  Accuracy a;
  constexpr int64_t count = 125 * 8;  // 8 s of output from 1 s in
  for (double hz = 0.5; hz <= 50; hz += 0.5) {
    MemorySource src(fs_in, tone(hz, 10));
    auto v = convert(c, src, 0, 1, count);
    if (!v) continue;
    const double g = amplitude_at(*v, hz);
    a.ripple_db = std::max(a.ripple_db, std::fabs(20 * std::log10(g)));
  }
  // A linear sweep from 0.5 to 50 Hz over 20 s, against its formula.
  {
    const double seconds = 24, f0 = 0.5, f1 = 50, t1 = 20;
    auto x = [&](double t) {
      const double tt = std::clamp(t - 2, 0.0, t1);
      return std::sin(2 * std::numbers::pi * (f0 * tt + (f1 - f0) * tt * tt / (2 * t1)));
    };
    std::vector<double> in(static_cast<std::size_t>(seconds * fs_in));
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = x(static_cast<double>(i) / fs_in);
    MemorySource src(fs_in, in);
    auto v = convert(c, src, 0, 2, static_cast<int64_t>(t1 * record_rate_hz));
    // Away from the sweep's two ends, where its slope breaks.
    if (v)
      for (std::size_t n = 125; n + 125 < v->size(); ++n)
        a.sweep_err = std::max(a.sweep_err, std::fabs((*v)[n] - x(2 + static_cast<double>(n) / record_rate_hz)));
  }
  // Tones above the new Nyquist: what folds back to 125 - f (or f - 125).
  for (double hz = 63; hz <= 179; hz += 1) {
    MemorySource src(fs_in, tone(hz, 10));
    auto v = convert(c, src, 0, 1, count);
    if (!v) continue;
    double alias = std::fmod(hz, record_rate_hz);
    if (alias > record_rate_hz / 2) alias = record_rate_hz - alias;
    const double g = std::max(amplitude_at(*v, alias), 1e-12);
    a.reject_db = std::min(a.reject_db, -20 * std::log10(g));
  }
  ptb_peaks(c, a);
  return a;
}

void Convert(benchmark::State& state, Converter c) {
  // An ECG-like input: a few harmonics of a 1.2 Hz beat with sharp detail.
  std::vector<double> x(static_cast<std::size_t>(600 * fs_in));
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / fs_in;
    x[i] = std::sin(2 * std::numbers::pi * 1.2 * t) + 0.3 * std::sin(2 * std::numbers::pi * 17 * t);
  }
  MemorySource src(fs_in, x);
  const auto outputs = static_cast<int64_t>(590 * record_rate_hz);
  for (auto _ : state) {
    auto v = convert(c, src, 0, 1, outputs);
    if (!v) state.SkipWithError(v.error().message.c_str());
    benchmark::DoNotOptimize(v);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(x.size()));
  const Accuracy a = accuracy(c);
  state.counters["ripple_db"] = a.ripple_db;
  state.counters["sweep_err"] = a.sweep_err;
  state.counters["reject_db"] = a.reject_db;
  state.counters["ptb_peak_ms"] = a.ptb_peak_ms;
  state.counters["ptb_peak_err"] = a.ptb_peak_err;
}

BENCHMARK_CAPTURE(Convert, importer, Converter{Converter::importer})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, portable, Converter{Converter::portable})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, src_best, Converter{Converter::src, 0, SRC_SINC_BEST_QUALITY})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, src_medium, Converter{Converter::src, 0, SRC_SINC_MEDIUM_QUALITY})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, src_fastest, Converter{Converter::src, 0, SRC_SINC_FASTEST})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, soxr_vhq, Converter{Converter::soxr, SOXR_VHQ})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, soxr_hq, Converter{Converter::soxr, SOXR_HQ})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, soxr_mq, Converter{Converter::soxr, SOXR_MQ})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Convert, soxr_lq, Converter{Converter::soxr, SOXR_LQ})->Unit(benchmark::kMillisecond);

// The folder synthetic recordings go in, made once per process.
const fs::path& synth_dir() {
  static const fs::path dir = [] {
    if (const char* keep = std::getenv("ECG_BENCH_KEEP")) {
      fs::create_directories(keep);
      return fs::path(keep);
    }
    std::string t = (fs::temp_directory_path() / "ecg-bench-XXXXXX").string();
    if (!mkdtemp(t.data())) std::abort();
    std::atexit([] { std::error_code ec; fs::remove_all(synth_dir(), ec); });
    return fs::path(t);
  }();
  return dir;
}

// NAME.hea + NAME.dat: `leads` signals (labelled as a 12-lead ECG, II, V1,
// V4 and V6 among them) at `hz`, `hours` long, written a chunk of frames at
// a time. Beats of 1.2 Hz with a 17 Hz detail, within format 8's steps.
std::string synthetic(int format, int leads, double hz, double hours) {
  std::ostringstream n;
  n << "syn" << format << "_" << leads << "x" << hz << "_" << hours << "h";
  const std::string name = n.str();
  const fs::path hea = synth_dir() / (name + ".hea");
  if (fs::exists(hea)) return hea.string();
  static const char* labels[] = {"I", "II", "III", "aVR", "aVL", "aVF", "V1", "V2", "V3", "V4", "V5", "V6"};
  const auto frames = static_cast<int64_t>(hours * 3600 * hz);
  std::ofstream dat(synth_dir() / (name + ".dat"), std::ios::binary);
  std::vector<int> members(static_cast<std::size_t>(leads));
  for (int s = 0; s < leads; ++s) members[static_cast<std::size_t>(s)] = s;
  std::vector<int32_t> last(static_cast<std::size_t>(leads), 0);
  const double gain = 200;
  constexpr int64_t per_chunk = 1 << 16;
  for (int64_t f0 = 0; f0 < frames; f0 += per_chunk) {
    const int64_t nf = std::min(per_chunk, frames - f0);
    std::vector<int32_t> stream(static_cast<std::size_t>(nf * leads));
    for (int64_t f = 0; f < nf; ++f) {
      const double t = static_cast<double>(f0 + f) / hz;
      const double v = std::sin(2 * std::numbers::pi * 1.2 * t) + 0.05 * std::sin(2 * std::numbers::pi * 17 * t);
      for (int s = 0; s < leads; ++s)
        stream[static_cast<std::size_t>(f * leads + s)] = static_cast<int32_t>(std::lround(v * gain * (1 + 0.1 * s)));
    }
    const auto bytes = ecg::testkit::pack(format, stream, members, last);
    for (int s = 0; s < leads; ++s) last[static_cast<std::size_t>(s)] = stream[stream.size() - static_cast<std::size_t>(leads - s)];
    dat.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  std::ofstream h(hea);
  h << name << ' ' << leads << ' ' << hz << ' ' << frames << '\n';
  for (int s = 0; s < leads; ++s)
    h << name << ".dat " << format << " 200/mV 12 0 0 0 0 " << labels[s % 12] << '\n';
  return hea.string();
}

void Import(benchmark::State& state, int format, int leads, double hz, double hours) {
  const std::string input = synthetic(format, leads, hz, hours);
  Options o;
  o.input = input;
  o.output = (synth_dir() / "out.dat").string();
  o.max_bytes = int64_t{1} << 40;
  int64_t windows = 0;
  for (auto _ : state) {
    auto im = import_to_file(o);
    if (!im) {
      state.SkipWithError(im.error().message.c_str());
      break;
    }
    windows = im->windows;
  }
  state.counters["windows"] = static_cast<double>(windows);
  state.counters["input_s"] = hours * 3600;
}

BENCHMARK_CAPTURE(Import, f212_2x360_24h, 212, 2, 360, 24)->Unit(benchmark::kSecond)->Iterations(1);

// Linear cost: a 10-hour recording against a 1-hour one of the same
// layout (12 leads at 500 Hz), best of 3 for each, one thread; the ratio
// should stay near 10 (at most 11).
void Linear(benchmark::State& state, int format) {
  auto best_of_3 = [&](double hours) {
    Options o;
    o.input = synthetic(format, 12, 500, hours);
    o.output = (synth_dir() / "linear.dat").string();
    o.max_bytes = int64_t{1} << 40;
    double best = 1e30;
    for (int k = 0; k < 3; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      auto im = import_to_file(o);
      if (!im) state.SkipWithError(im.error().message.c_str());
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
  };
  double one = 0, ten = 0;
  for (auto _ : state) {
    one = best_of_3(1);
    ten = best_of_3(10);
  }
  state.counters["s_1h"] = one;
  state.counters["s_10h"] = ten;
  state.counters["ratio"] = ten / one;
}
BENCHMARK_CAPTURE(Linear, f16, 16)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Linear, f212, 212)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(Linear, f8, 8)->Unit(benchmark::kSecond)->Iterations(1);

// Import + QRS analysis of MIT-BIH record 100 (30 min at 360 Hz), in one
// run, as a user would: the figure set against PhysioNet's own pipeline.
void Record100Qrs(benchmark::State& state) {
  const std::string input = std::string(ECG_SHARED_DATA) + "/wfdb/100.hea";
  if (!fs::exists(input)) {
    state.SkipWithError("record 100 is not there");
    return;
  }
  Options o;
  o.input = input;
  o.output = (synth_dir() / "r100.dat").string();
  for (auto _ : state) {
    std::ostringstream out, err;
    if (run_import(o, out, err) != 0) state.SkipWithError(err.str().c_str());
    ecg::tool::QrsOptions q;
    q.file = o.output;
    if (ecg::tool::run_qrs(q, out, err) != 0) state.SkipWithError(err.str().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(Record100Qrs)->Unit(benchmark::kMillisecond);

}  // namespace
