// Direct DFT pair with single-precision accumulators.
//
// Forward, per term: a = -2pi/N rounded to float, theta = (n a) k in double,
// cos and sin of theta in double rounded to float, each accumulator step
// sum = float(sum + x c) with the product and sum in double. Inverse, per
// term: a = float((n 2pi) k / N), term = float(s1 cos a + s2 sin a) in double,
// sum = float(sum + term), dc = float(sum / N).
//
// The fast forms keep every one of those roundings. The angle of a term
// depends on N, n and k only, so its sine and cosine are tabulated once per N
// from the same expressions (1.3 MB for N = 230, kept for the last four
// sizes). Each output is an independent recurrence, so with AVX2 24 bins of
// the forward (16 samples of the inverse) advance together in double lanes,
// rounded to float after every step exactly as the scalar form does.
// Those blocks are also the unit of work shared with the worker pool: each
// output is still one sequential sum on one thread, so the bits cannot
// depend on the split. Small sizes stay on the caller, where the handoff
// would cost more than it saves.
#include "dsp/dft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "app/state.h"
#include "dsp/workers.h"

namespace ecg {

namespace {

constexpr double two_pi = 6.283185307179586;

int points() { return tolead < 0 ? 0 : bounded_count(tolead); }

double dft_angle(int n, int k, int n_len) {
  const float a = static_cast<float>(-two_pi / n_len);
  return (n * static_cast<double>(a)) * k;
}

double idft_angle(int n, int k, int n_len) {
  return static_cast<float>((n * two_pi) * k / n_len);
}

constexpr int forward_block = 24;  // bins advanced together
constexpr int inverse_block = 16;  // samples advanced together
constexpr int row_align = 48;      // a whole number of either

struct Tables {
  int n_len = 0;
  int stride = 0;           // row length, N rounded up to a whole block
  std::vector<float> fc, fs;   // forward: [n * stride + k], rounded to float
  std::vector<double> ic, is;  // inverse: [k * stride + n], in double
};

std::shared_ptr<const Tables> build(int n_len) {
  auto t = std::make_shared<Tables>();
  t->n_len = n_len;
  t->stride = (n_len + row_align - 1) / row_align * row_align;
  const std::size_t size = std::size_t(n_len) * t->stride;
  t->fc.assign(size, 0.0f);
  t->fs.assign(size, 0.0f);
  t->ic.assign(size, 0.0);
  t->is.assign(size, 0.0);
  for (int n = 0; n < n_len; ++n)
    for (int k = 0; k < n_len; ++k) {
      const double theta = dft_angle(n, k, n_len);
      t->fc[std::size_t(n) * t->stride + k] = static_cast<float>(std::cos(theta));
      t->fs[std::size_t(n) * t->stride + k] = static_cast<float>(std::sin(theta));
      const double a = idft_angle(n, k, n_len);
      t->ic[std::size_t(k) * t->stride + n] = std::cos(a);
      t->is[std::size_t(k) * t->stride + n] = std::sin(a);
    }
  return t;
}

// The few most recent sizes; a run uses one size per record.
std::shared_ptr<const Tables> tables(int n_len) {
  static std::mutex mu;
  static std::array<std::shared_ptr<const Tables>, 4> recent;
  std::lock_guard<std::mutex> lock(mu);
  for (std::size_t e = 0; e < recent.size(); ++e)
    if (recent[e] && recent[e]->n_len == n_len) {
      auto hit = recent[e];
      for (; e > 0; --e) recent[e] = recent[e - 1];
      recent[0] = hit;
      return hit;
    }
  auto made = build(n_len);
  for (std::size_t e = recent.size() - 1; e > 0; --e) recent[e] = recent[e - 1];
  recent[0] = made;
  return made;
}

// Portable kernels: one output at a time, the literal order of operations.
// Each computes the outputs [begin, end) only.
void forward_scalar(const Tables& t, const float* x, float* re, float* im, int begin, int end) {
  const int n_len = t.n_len;
  for (int k = begin; k < end; ++k) {
    float sum1 = 0.0f, sum2 = 0.0f;
    for (int n = 0; n < n_len; ++n) {
      const std::size_t at = std::size_t(n) * t.stride + k;
      sum1 = static_cast<float>(sum1 + static_cast<double>(x[n]) * t.fc[at]);
      sum2 = static_cast<float>(sum2 + static_cast<double>(x[n]) * t.fs[at]);
    }
    re[k] = sum1;
    im[k] = sum2;
  }
}

void inverse_scalar(const Tables& t, const float* re, const float* im, float* out, int begin, int end) {
  const int n_len = t.n_len;
  for (int n = begin; n < end; ++n) {
    float sum1 = 0.0f;
    for (int k = 0; k < n_len; ++k) {
      const std::size_t at = std::size_t(k) * t.stride + n;
      const float term = static_cast<float>(re[k] * t.ic[at] + im[k] * t.is[at]);
      sum1 = static_cast<float>(sum1 + static_cast<double>(term));
    }
    out[n] = static_cast<float>(sum1 / static_cast<double>(n_len));
  }
}

#if defined(__x86_64__)
// AVX2 kernels: several outputs side by side in four-double lanes, each
// rounded to single precision after every step (a convert down and back up),
// as the scalar form stores it. No FMA: the inverse rounds each product
// before the sum.
#define ECG_AVX2 __attribute__((target("avx2")))

ECG_AVX2 inline __m256d round_to_float(__m256d v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }

ECG_AVX2 inline __m256d step(__m256d acc, __m256d x, const float* table) {
  return round_to_float(_mm256_add_pd(acc, _mm256_mul_pd(x, _mm256_cvtps_pd(_mm_loadu_ps(table)))));
}

ECG_AVX2 inline void store_floats(float* out, __m256d v, int count) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm256_cvtpd_ps(v));
  for (int l = 0; l < count && l < 4; ++l) out[l] = lanes[l];
}

// begin is a multiple of the block, so the loads stay inside the row.
ECG_AVX2 void forward_avx2(const Tables& t, const float* x, float* re, float* im, int begin, int end) {
  const int n_len = t.n_len;
  for (int k0 = begin; k0 < end; k0 += forward_block) {
    __m256d c0 = _mm256_setzero_pd(), c1 = c0, c2 = c0, c3 = c0, c4 = c0, c5 = c0;
    __m256d s0 = c0, s1v = c0, s2v = c0, s3v = c0, s4v = c0, s5v = c0;
    const float* rc = &t.fc[k0];
    const float* rs = &t.fs[k0];
    for (int n = 0; n < n_len; ++n, rc += t.stride, rs += t.stride) {
      const __m256d xn = _mm256_set1_pd(x[n]);
      c0 = step(c0, xn, rc);
      c1 = step(c1, xn, rc + 4);
      c2 = step(c2, xn, rc + 8);
      c3 = step(c3, xn, rc + 12);
      c4 = step(c4, xn, rc + 16);
      c5 = step(c5, xn, rc + 20);
      s0 = step(s0, xn, rs);
      s1v = step(s1v, xn, rs + 4);
      s2v = step(s2v, xn, rs + 8);
      s3v = step(s3v, xn, rs + 12);
      s4v = step(s4v, xn, rs + 16);
      s5v = step(s5v, xn, rs + 20);
    }
    const int left = end - k0;
    const __m256d cs[] = {c0, c1, c2, c3, c4, c5}, ss[] = {s0, s1v, s2v, s3v, s4v, s5v};
    for (int v = 0; v < 6; ++v) {
      store_floats(re + k0 + 4 * v, cs[v], left - 4 * v);
      store_floats(im + k0 + 4 * v, ss[v], left - 4 * v);
    }
  }
}

// A float plus a float rounds the same whether the sum is formed in double
// and then rounded, or in single precision directly (double holds more than
// twice the bits), so the inverse's running sum is a plain float add.
ECG_AVX2 inline __m128 term_step(__m128 acc, __m256d a, __m256d b, const double* c, const double* s) {
  const __m128 term = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(a, _mm256_loadu_pd(c)),
                                                    _mm256_mul_pd(b, _mm256_loadu_pd(s))));
  return _mm_add_ps(acc, term);
}

ECG_AVX2 void inverse_avx2(const Tables& t, const float* re, const float* im, float* out, int begin, int end) {
  const int n_len = t.n_len;
  const __m256d div = _mm256_set1_pd(n_len);
  for (int n0 = begin; n0 < end; n0 += inverse_block) {
    __m128 d0 = _mm_setzero_ps(), d1 = d0, d2 = d0, d3 = d0;
    const double* rc = &t.ic[n0];
    const double* rs = &t.is[n0];
    for (int k = 0; k < n_len; ++k, rc += t.stride, rs += t.stride) {
      const __m256d a = _mm256_set1_pd(re[k]);
      const __m256d b = _mm256_set1_pd(im[k]);
      d0 = term_step(d0, a, b, rc, rs);
      d1 = term_step(d1, a, b, rc + 4, rs + 4);
      d2 = term_step(d2, a, b, rc + 8, rs + 8);
      d3 = term_step(d3, a, b, rc + 12, rs + 12);
    }
    const int left = end - n0;
    store_floats(out + n0, _mm256_div_pd(_mm256_cvtps_pd(d0), div), left);
    store_floats(out + n0 + 4, _mm256_div_pd(_mm256_cvtps_pd(d1), div), left - 4);
    store_floats(out + n0 + 8, _mm256_div_pd(_mm256_cvtps_pd(d2), div), left - 8);
    store_floats(out + n0 + 12, _mm256_div_pd(_mm256_cvtps_pd(d3), div), left - 12);
  }
}
#endif

Kernel chosen = Kernel::best;
Threading threading = Threading::automatic;

bool have_avx2() {
#if defined(__x86_64__)
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes && chosen == Kernel::best;
#else
  return false;
#endif
}

// Below these sizes a transform is over before the workers would be of use
// (measured: bench/bench_sim.cpp, BM_dft_split and BM_idft_split).
constexpr int forward_pool_min = 64;
constexpr int inverse_pool_min = 96;

bool split(int n_len, int pool_min) {
  switch (threading) {
    case Threading::single: return false;
    case Threading::pool: return true;
    case Threading::automatic: break;
  }
  return n_len >= pool_min;
}

// What a worker needs for its blocks, taken on the caller; the kernel choice
// included, since it may change between transforms.
struct Job {
  const Tables* t;
  const float* a;
  const float* b;
  float* out1;
  float* out2;
  bool avx2;
};

void forward_part(const void* job, int block) {
  const Job& j = *static_cast<const Job*>(job);
  const int begin = block * forward_block;
  const int end = std::min(begin + forward_block, j.t->n_len);
#if defined(__x86_64__)
  if (j.avx2) return forward_avx2(*j.t, j.a, j.out1, j.out2, begin, end);
#endif
  forward_scalar(*j.t, j.a, j.out1, j.out2, begin, end);
}

void inverse_part(const void* job, int block) {
  const Job& j = *static_cast<const Job*>(job);
  const int begin = block * inverse_block;
  const int end = std::min(begin + inverse_block, j.t->n_len);
#if defined(__x86_64__)
  if (j.avx2) return inverse_avx2(*j.t, j.a, j.b, j.out1, begin, end);
#endif
  inverse_scalar(*j.t, j.a, j.b, j.out1, begin, end);
}

int blocks_of(int n_len, int block) { return (n_len + block - 1) / block; }

void run(void (*part)(const void*, int), const Job& job, int block, int pool_min) {
  const int blocks = blocks_of(job.t->n_len, block);
  if (!split(job.t->n_len, pool_min)) {
    for (int b = 0; b < blocks; ++b) part(&job, b);
    return;
  }
  run_blocks(blocks, part, &job, threading == Threading::pool ? Enlist::all : Enlist::by_size);
  // The outputs sit in the workers' caches; asking for all their lines at
  // once costs one transfer's latency instead of one per line as the
  // caller's next loop reaches them.
  for (float* out : {job.out1, job.out2})
    if (out)
      for (int k = 0; k < job.t->n_len; k += 16) __builtin_prefetch(out + k);
}

}  // namespace

void use_kernel(Kernel k) { chosen = k; }
void use_threading(Threading t) { threading = t; }

void dft() {
  const int n_len = points();
  if (n_len == 0) return;
  const auto t = tables(n_len);
  run(forward_part, Job{t.get(), xr.data(), nullptr, s1.data(), s2.data(), have_avx2()}, forward_block, forward_pool_min);
}

void idft() {
  const int n_len = points();
  if (n_len == 0) return;
  const auto t = tables(n_len);
  run(inverse_part, Job{t.get(), s1.data(), s2.data(), dc.data(), nullptr, have_avx2()}, inverse_block, inverse_pool_min);
}

void dft_of(int n_len, const float* x, float* re, float* im) {
  if (n_len <= 0) return;
  const auto t = tables(n_len);
  const Job job{t.get(), x, nullptr, re, im, have_avx2()};
  for (int b = 0; b < blocks_of(n_len, forward_block); ++b) forward_part(&job, b);
}

void idft_of(int n_len, const float* re, const float* im, float* out) {
  if (n_len <= 0) return;
  const auto t = tables(n_len);
  const Job job{t.get(), re, im, out, nullptr, have_avx2()};
  for (int b = 0; b < blocks_of(n_len, inverse_block); ++b) inverse_part(&job, b);
}

void dft_literal() {
  const int n_len = points();
  for (int k = 0; k < n_len; ++k) {
    float sum1 = 0.0f, sum2 = 0.0f;
    for (int n = 0; n < n_len; ++n) {
      const double theta = dft_angle(n, k, n_len);
      const float c1 = static_cast<float>(std::cos(theta));
      const float c2 = static_cast<float>(std::sin(theta));
      sum1 = static_cast<float>(sum1 + static_cast<double>(xr[n]) * c1);
      sum2 = static_cast<float>(sum2 + static_cast<double>(xr[n]) * c2);
    }
    s1[k] = sum1;
    s2[k] = sum2;
  }
}

void idft_literal() {
  const int n_len = points();
  for (int n = 0; n < n_len; ++n) {
    float sum1 = 0.0f;
    for (int k = 0; k < n_len; ++k) {
      const double a = idft_angle(n, k, n_len);
      const float term = static_cast<float>(s1[k] * std::cos(a) + s2[k] * std::sin(a));
      sum1 = static_cast<float>(sum1 + static_cast<double>(term));
    }
    dc[n] = static_cast<float>(sum1 / static_cast<double>(n_len));
  }
}

}  // namespace ecg
