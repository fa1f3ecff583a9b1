// Benchmarks of the simulation's heaviest run: three records of 230 samples
// with composite noise and filter 4 (band-reject then high-pass, so two
// passes per record).
//
//   BM_sim_heaviest  the real sim_ecg on the headless backend, drawing included
//   BM_sim_signal    the fast signal path alone: noise and both passes
//   BM_sim_literal   the signal path with the literal transforms (a sine and
//                    a cosine per term, nothing kept), this file's own pass;
//                    the drawing it leaves out is a small part of a run
//   BM_fftw_filter   the same three records filtered with FFTW's real FFT, as
//                    a peer would: filter spectra made once, then per pass one
//                    forward and one inverse transform
//   BM_dft / BM_idft one fast 230-point transform, as the program runs it
//   BM_dft_first_use a 230-point transform with its tables made first
//   .../avx512, .../avx2 the same with that kernel named (skipped where the
//                    processor lacks it)
//   BM_peak/ISA      the processor's peak double flops in that ISA's vectors
//                    (fused multiply-adds); bench/sim_figures.sh divides a
//                    transform's flops by it for its rounding-bound limit.
//
// The simulation and transform benchmarks also count the CPU time of the
// whole process, every thread included, against the wall time of their
// loop: proc_cpu (per iteration) and cpu_per_wall.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "state/state.h"
#include "dsp/dft.h"
#include "dsp/filter.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/system.h"
#include "records/record.h"
#include "sim/filterpass.h"
#include "sim/noise.h"
#include "sim/sim.h"

namespace {

namespace fs = std::filesystem;

double seconds_of(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// CPU time of every thread of the process over the benchmark's loop, from
// construction to the end of the scope. Made just before the loop, after
// any setup, so only the iterations count.
class ProcessCpu {
 public:
  explicit ProcessCpu(benchmark::State& state)
      : state_(state), cpu0_(seconds_of(CLOCK_PROCESS_CPUTIME_ID)), wall0_(seconds_of(CLOCK_MONOTONIC)) {}
  ~ProcessCpu() {
    const double cpu = seconds_of(CLOCK_PROCESS_CPUTIME_ID) - cpu0_;
    const double wall = seconds_of(CLOCK_MONOTONIC) - wall0_;
    state_.counters["proc_cpu"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state_.counters["cpu_per_wall"] = wall > 0 ? cpu / wall : 0.0;
  }
  ProcessCpu(const ProcessCpu&) = delete;
  ProcessCpu& operator=(const ProcessCpu&) = delete;

 private:
  benchmark::State& state_;
  const double cpu0_, wall0_;
};

// An ECG-like lead: a baseline wander, a QRS spike every 0.8 s and a T wave.
std::array<int16_t, 230> lead_samples(int shift) {
  std::array<int16_t, 230> s{};
  for (int n = 0; n < 230; ++n) {
    const double t = (n + shift) % 100;
    const double qrs = 60.0 * std::exp(-((t - 30) * (t - 30)) / 6.0);
    const double tw = 12.0 * std::exp(-((t - 60) * (t - 60)) / 60.0);
    s[n] = static_cast<int16_t>(qrs + tw + 5.0 * std::sin(n * 0.05));
  }
  return s;
}

std::vector<ecg::ecg> three_records() {
  std::vector<ecg::ecg> records;
  for (int r = 0; r < 3; ++r) {
    ecg::ecg rec;
    rec.set_name("bench");
    for (int code = 1; code <= 4; ++code) {
      ecg::lead(rec, code).count = 230;
      ecg::lead(rec, code).samples = lead_samples(r * 17);
    }
    records.push_back(rec);
  }
  return records;
}

// A working folder holding default.dat with the three records; the current
// directory while it lives.
class BenchFolder {
 public:
  BenchFolder() {
    old_ = fs::current_path();
    char tmpl[] = "/tmp/ecg-bench-XXXXXX";
    path_ = mkdtemp(tmpl);
    fs::current_path(path_);
    std::ofstream out(ecg::working_file, std::ios::binary);
    for (const ecg::ecg& rec : three_records()) {
      const ecg::RecordBytes b = ecg::encode(rec);
      out.write(reinterpret_cast<const char*>(b.data()), b.size());
    }
  }
  ~BenchFolder() {
    fs::current_path(old_);
    fs::remove_all(path_);
  }

 private:
  fs::path old_, path_;
};

void heaviest_settings() {
  ecg::reset_state();
  ecg::leadz = 1;
  ecg::ha = 3;
  ecg::p3 = 4;
}

void BM_sim_heaviest(benchmark::State& state) {
  BenchFolder folder;
  platform::HeadlessBackend backend;
  platform::attach(&backend);
  platform::initgraph(nullptr, nullptr, "");
  heaviest_settings();
  const ProcessCpu cpu(state);
  for (auto _ : state) {
    ecg::sim_run({});
    benchmark::DoNotOptimize(ecg::leads.data());
  }
  platform::attach(nullptr);
}

// One filtering pass as its formulas read: the filter designed, both
// transforms term by term, nothing kept.
void literal_pass(int c) {
  const int n = ecg::tolead, m = n / 2;
  ecg::filt(c);
  for (int k = 0; k < n; ++k) ecg::xr[k] = ecg::h[k];
  ecg::dft_literal();
  ecg::s3 = ecg::s1;
  ecg::s4 = ecg::s2;
  for (int k = 1; k < n; ++k) ecg::xr[k] = ecg::leads[k];
  ecg::dft_literal();
  for (int k = 1; k < n; ++k) {
    const double a = ecg::s1[k], b = ecg::s2[k], p = ecg::s3[k], q = ecg::s4[k];
    ecg::s1[k] = static_cast<float>(a * p - b * q);
    ecg::s2[k] = static_cast<float>(b * p + a * q);
  }
  ecg::idft_literal();
  for (int k = 1; k <= m; ++k) ecg::leads[k] = ecg::dc[m - k];
  for (int k = m + 1; k < n; ++k) ecg::leads[k] = ecg::dc[3 * m - k];
}

// The heaviest settings' filtering: band-reject, high-pass, smoothing.
void literal_step() {
  literal_pass(ecg::band_reject);
  literal_pass(ecg::high_pass);
  ecg::smooth();
}

void run_signal(benchmark::State& state, void (*step)()) {
  const auto records = three_records();
  heaviest_settings();
  const ProcessCpu cpu(state);
  for (auto _ : state) {
    for (const ecg::ecg& rec : records) {
      ecg::load_lead(rec, ecg::leadz);
      ecg::add_noise();
      step();
    }
    benchmark::DoNotOptimize(ecg::leads.data());
  }
}

// Names kernel k for the benchmark's life, or skips it where the processor
// cannot run it.
class KernelChoice {
 public:
  KernelChoice(benchmark::State& state, ecg::Kernel k) : ok_(ecg::use_kernel(k)) {
    if (!ok_) state.SkipWithError("this processor cannot run the kernel");
  }
  ~KernelChoice() { ecg::use_kernel(ecg::Kernel::best); }
  KernelChoice(const KernelChoice&) = delete;
  KernelChoice& operator=(const KernelChoice&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

void BM_sim_signal(benchmark::State& state) { run_signal(state, ecg::filter_step); }

void BM_sim_signal_with(benchmark::State& state, ecg::Kernel k) {
  const KernelChoice choice(state, k);
  if (choice.ok()) run_signal(state, ecg::filter_step);
}
void BM_sim_literal(benchmark::State& state) { run_signal(state, literal_step); }

void BM_fftw_filter(benchmark::State& state) {
  constexpr int n = 230;
  constexpr int bins = n / 2 + 1;
  const auto records = three_records();
  heaviest_settings();
  ecg::tolead = n;

  double* time = fftw_alloc_real(n);
  fftw_complex* freq = fftw_alloc_complex(bins);
  fftw_plan forward = fftw_plan_dft_r2c_1d(n, time, freq, FFTW_MEASURE);
  fftw_plan inverse = fftw_plan_dft_c2r_1d(n, freq, time, FFTW_MEASURE);

  // The two filters' spectra, made once.
  std::array<std::vector<std::array<double, 2>>, 2> filter;
  for (int f = 0; f < 2; ++f) {
    ecg::filt(f == 0 ? ecg::band_reject : ecg::high_pass);
    for (int k = 0; k < n; ++k) time[k] = ecg::h[k];
    fftw_execute(forward);
    for (int k = 0; k < bins; ++k) filter[f].push_back({freq[k][0], freq[k][1]});
  }

  const ProcessCpu cpu(state);
  for (auto _ : state) {
    for (const ecg::ecg& rec : records) {
      ecg::load_lead(rec, ecg::leadz);
      ecg::add_noise();
      for (int f = 0; f < 2; ++f) {
        time[0] = 0.0;
        for (int k = 1; k < n; ++k) time[k] = ecg::leads[k];
        fftw_execute(forward);
        for (int k = 1; k < bins; ++k) {
          const double a = freq[k][0], b = freq[k][1], p = filter[f][k][0], q = filter[f][k][1];
          freq[k][0] = a * p - b * q;
          freq[k][1] = a * q + b * p;
        }
        fftw_execute(inverse);
        // FFTW's output is in natural order: undo the centring delay.
        for (int k = 1; k < n; ++k) ecg::leads[k] = static_cast<float>(time[(k + n / 2) % n] / n);
      }
      ecg::smooth();
    }
    benchmark::DoNotOptimize(ecg::leads.data());
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(inverse);
  fftw_free(time);
  fftw_free(freq);
}

void fill_signal() {
  ecg::reset_state();
  ecg::tolead = 230;
  const auto s = lead_samples(0);
  for (int k = 0; k < 230; ++k) {
    ecg::xr[k] = s[k];
    ecg::s1[k] = s[k];
    ecg::s2[k] = -s[k] * 0.5f;
  }
}

void BM_dft(benchmark::State& state) {
  fill_signal();
  ecg::dft();  // tables made outside the timing
  const ProcessCpu cpu(state);
  for (auto _ : state) {
    ecg::dft();
    benchmark::DoNotOptimize(ecg::s1.data());
  }
}

void BM_idft(benchmark::State& state) {
  fill_signal();
  ecg::idft();
  const ProcessCpu cpu(state);
  for (auto _ : state) {
    ecg::idft();
    benchmark::DoNotOptimize(ecg::dc.data());
  }
}

void BM_dft_with(benchmark::State& state, ecg::Kernel k) {
  const KernelChoice choice(state, k);
  if (choice.ok()) BM_dft(state);
}

void BM_idft_with(benchmark::State& state, ecg::Kernel k) {
  const KernelChoice choice(state, k);
  if (choice.ok()) BM_idft(state);
}

#if defined(__x86_64__)
// Eight independent chains of fused multiply-adds, which neither overflow
// nor go subnormal: enough in flight to fill both multiply-add units. Their
// rate in flops (two per lane and operation) is the measured peak the
// rounding-bound limits are reckoned against.
constexpr int peak_chains = 8, peak_steps = 64;

void count_flops(benchmark::State& state, int lanes) {
  const double flops = double(state.iterations()) * peak_steps * peak_chains * lanes * 2;
  state.counters["flops_per_s"] = benchmark::Counter(flops, benchmark::Counter::kIsRate);
}

__attribute__((target("avx2,fma"))) void peak_avx2(benchmark::State& state) {
  __m256d f[peak_chains];
#pragma GCC unroll 8
  for (int c = 0; c < peak_chains; ++c) f[c] = _mm256_set1_pd(1.0 + c * 1e-3);
  const __m256d m = _mm256_set1_pd(0.999999), b = _mm256_set1_pd(1e-6);
  for (auto _ : state) {
    for (int r = 0; r < peak_steps; ++r)
#pragma GCC unroll 8
      for (int c = 0; c < peak_chains; ++c) f[c] = _mm256_fmadd_pd(f[c], m, b);
  }
  __m256d all = f[0];
#pragma GCC unroll 8
  for (int c = 1; c < peak_chains; ++c) all = _mm256_add_pd(all, f[c]);
  benchmark::DoNotOptimize(all);
  count_flops(state, 4);
}

__attribute__((target("avx512f"))) void peak_avx512(benchmark::State& state) {
  __m512d f[peak_chains];
#pragma GCC unroll 8
  for (int c = 0; c < peak_chains; ++c) f[c] = _mm512_set1_pd(1.0 + c * 1e-3);
  const __m512d m = _mm512_set1_pd(0.999999), b = _mm512_set1_pd(1e-6);
  for (auto _ : state) {
    for (int r = 0; r < peak_steps; ++r)
#pragma GCC unroll 8
      for (int c = 0; c < peak_chains; ++c) f[c] = _mm512_fmadd_pd(f[c], m, b);
  }
  __m512d all = f[0];
#pragma GCC unroll 8
  for (int c = 1; c < peak_chains; ++c) all = _mm512_add_pd(all, f[c]);
  benchmark::DoNotOptimize(all);
  count_flops(state, 8);
}

void BM_peak(benchmark::State& state, ecg::Kernel k) {
  if (!ecg::kernel_runs_here(k)) {
    state.SkipWithError("this processor cannot run the kernel");
    return;
  }
  k == ecg::Kernel::avx512 ? peak_avx512(state) : peak_avx2(state);
}
#endif

// Five sizes in turn, one more than the tables kept, so every call makes its
// size's tables: what the first Simulate of a size pays.
void BM_dft_first_use(benchmark::State& state) {
  fill_signal();
  int16_t n = 226;
  for (auto _ : state) {
    ecg::tolead = n;
    ecg::dft();
    benchmark::DoNotOptimize(ecg::s1.data());
    n = n == 230 ? 226 : static_cast<int16_t>(n + 1);
  }
}

void BM_dft_literal(benchmark::State& state) {
  fill_signal();
  const ProcessCpu cpu(state);
  for (auto _ : state) {
    ecg::dft_literal();
    benchmark::DoNotOptimize(ecg::s1.data());
  }
}

}  // namespace

BENCHMARK(BM_sim_heaviest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sim_literal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sim_signal)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_sim_signal_with, avx512, ecg::Kernel::avx512)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_sim_signal_with, avx2, ecg::Kernel::avx2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fftw_filter)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dft)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_idft)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_dft_with, avx512, ecg::Kernel::avx512)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_dft_with, avx2, ecg::Kernel::avx2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_idft_with, avx512, ecg::Kernel::avx512)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_idft_with, avx2, ecg::Kernel::avx2)->Unit(benchmark::kMicrosecond);
#if defined(__x86_64__)
BENCHMARK_CAPTURE(BM_peak, avx512, ecg::Kernel::avx512);
BENCHMARK_CAPTURE(BM_peak, avx2, ecg::Kernel::avx2);
#endif
BENCHMARK(BM_dft_first_use)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_dft_literal)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
