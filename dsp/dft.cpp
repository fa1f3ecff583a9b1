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
// rounded to float after every step exactly as the scalar form does; with
// AVX-512, chosen at run time where the processor has it, 48 bins (16
// samples) in lanes twice as wide. The wide forward is limited by the
// widening of its table and the rounding (a conversion and four operations a
// vector), the wide inverse by streaming its table (bench/sim_figures.sh).
#include "dsp/dft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "state/state.h"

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

int blocks_of(int n_len, int block) { return (n_len + block - 1) / block; }

// The exponent of a float's last place: every float is a multiple of
// 2^quantum(v). For the forward kernel's rounding, below.
int quantum(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return std::max(int(bits >> 23 & 0xff), 1) - 150;
}

// Each block's terms lie in the order its kernel reads them: for block b and
// input n (forward) or k (inverse), the block's cosines, then its sines. A
// transform then streams through memory once instead of striding across
// rows, which is what bounds it: 1.3 MB for N = 230 does not stay in L2.
struct Tables {
  int n_len = 0;
  std::vector<float> f;   // forward, rounded to float: [((b * N + n) * 2 + 0|1) * 24 + j]
  std::vector<double> i;  // inverse, in double: [((b * N + k) * 2 + 0|1) * 16 + j]
  std::vector<int> row_quantum;  // per input n: the least quantum of its nonzero forward terms

  std::size_t forward_at(int n, int k) const {
    return ((std::size_t(k / forward_block) * n_len + n) * 2) * forward_block + k % forward_block;
  }
  std::size_t inverse_at(int k, int n) const {
    return ((std::size_t(n / inverse_block) * n_len + k) * 2) * inverse_block + n % inverse_block;
  }
};

std::shared_ptr<const Tables> build(int n_len) {
  auto t = std::make_shared<Tables>();
  t->n_len = n_len;
  t->f.assign(std::size_t(blocks_of(n_len, forward_block)) * n_len * 2 * forward_block, 0.0f);
  t->i.assign(std::size_t(blocks_of(n_len, inverse_block)) * n_len * 2 * inverse_block, 0.0);
  // The forward angle (n a) k is exact in double (a has 24 significant bits,
  // n and k at most 8 each), so it is a function of n k: each product's
  // cosine and sine are worked out once. The inverse angle of (k, n) is
  // mostly that of (n, k). This halves the first use of a size, which the
  // browser pays on its first Simulate.
  // Every row holds cos 0 = 1 (k = 0), so each least quantum ends at -23
  // or below whatever it starts from.
  t->row_quantum.assign(std::size_t(n_len), 0);
  const auto put_forward = [&](int n, int k, float c, float s) {
    const std::size_t f = t->forward_at(n, k);
    t->f[f] = c;
    t->f[f + forward_block] = s;
    int& least = t->row_quantum[std::size_t(n)];
    for (const float term : {c, s})
      if (term != 0.0f) least = std::min(least, quantum(term));
  };
  const auto put_inverse = [&](int k, int n, double c, double s) {
    const std::size_t i = t->inverse_at(k, n);
    t->i[i] = c;
    t->i[i + inverse_block] = s;
  };
  const std::size_t products = n_len == 0 ? 0 : std::size_t(n_len - 1) * (n_len - 1) + 1;
  std::vector<std::array<float, 2>> by_product(products);
  std::vector<bool> known(products, false);
  for (int n = 0; n < n_len; ++n)
    for (int k = n; k < n_len; ++k) {
      const std::size_t m = std::size_t(n) * k;
      if (!known[m]) {
        const double theta = dft_angle(n, k, n_len);
        by_product[m] = {static_cast<float>(std::cos(theta)), static_cast<float>(std::sin(theta))};
        known[m] = true;
      }
      put_forward(n, k, by_product[m][0], by_product[m][1]);
      put_forward(k, n, by_product[m][0], by_product[m][1]);

      const double a = idft_angle(n, k, n_len), b = idft_angle(k, n, n_len);
      const double ca = std::cos(a), sa = std::sin(a);
      put_inverse(k, n, ca, sa);
      if (b == a)
        put_inverse(n, k, ca, sa);
      else
        put_inverse(n, k, std::cos(b), std::sin(b));
    }
  return t;
}

// The few most recent sizes; a run uses one size per record.
std::shared_ptr<const Tables> tables(int n_len) {
  static std::array<std::shared_ptr<const Tables>, 4> recent;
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
void forward_scalar(const Tables& t, const float* x, float* re, float* im) {
  const int n_len = t.n_len;
  for (int k = 0; k < n_len; ++k) {
    float sum1 = 0.0f, sum2 = 0.0f;
    const float* c = &t.f[t.forward_at(0, k)];
    for (int n = 0; n < n_len; ++n, c += 2 * forward_block) {
      sum1 = static_cast<float>(sum1 + static_cast<double>(x[n]) * c[0]);
      sum2 = static_cast<float>(sum2 + static_cast<double>(x[n]) * c[forward_block]);
    }
    re[k] = sum1;
    im[k] = sum2;
  }
}

void inverse_scalar(const Tables& t, const float* re, const float* im, float* out) {
  const int n_len = t.n_len;
  for (int n = 0; n < n_len; ++n) {
    float sum1 = 0.0f;
    const double* c = &t.i[t.inverse_at(0, n)];
    for (int k = 0; k < n_len; ++k, c += 2 * inverse_block) {
      const float term = static_cast<float>(re[k] * c[0] + im[k] * c[inverse_block]);
      sum1 = static_cast<float>(sum1 + static_cast<double>(term));
    }
    out[n] = static_cast<float>(sum1 / static_cast<double>(n_len));
  }
}


// 128-bit kernels: two doubles side by side in the compiler's generic
// vectors, which the browser build runs as WebAssembly SIMD (f64x2) and
// x86-64 as SSE2, each lane the same IEEE operation as the scalar form. They
// are the browser's fast forms; the tests run them natively against the
// literal forms. WebAssembly has no fused multiply-add, and needs none: a
// float times a float is exact in double, so the separate multiply and add
// round as the fused form does. The forward rounds by Veltkamp's split only
// (split_exact); other inputs take the portable kernel.
typedef double f64x2 __attribute__((vector_size(16)));
typedef float f32x2 __attribute__((vector_size(8)));

inline f64x2 splat2(double v) { return f64x2{v, v}; }

inline f64x2 load2(const float* p) {
  f32x2 v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, f64x2);
}

inline f64x2 load2(const double* p) {
  f64x2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store2(float* out, f32x2 v, int count) {
  if (count > 0) out[0] = v[0];
  if (count > 1) out[1] = v[1];
}

inline f64x2 split2(f64x2 v) {
  const f64x2 g = v * splat2(0x1p29 + 1.0);
  return g + (v - g);
}

// Half a block (12 bins) at a time keeps the sums in registers.
void forward_lanes(const Tables& t, const float* x, float* re, float* im) {
  constexpr int half = forward_block / 2, pairs = half / 2;
  const int n_len = t.n_len;
  for (int k0 = 0; k0 < n_len; k0 += half) {
    f64x2 c[pairs] = {}, s[pairs] = {};
    const float* rc = &t.f[t.forward_at(0, k0)];
    for (int n = 0; n < n_len; ++n, rc += 2 * forward_block) {
      const f64x2 xn = splat2(x[n]);
      for (int v = 0; v < pairs; ++v) {
        c[v] = split2(c[v] + xn * load2(rc + 2 * v));
        s[v] = split2(s[v] + xn * load2(rc + forward_block + 2 * v));
      }
    }
    const int left = n_len - k0;
    for (int v = 0; v < pairs; ++v) {
      store2(re + k0 + 2 * v, __builtin_convertvector(c[v], f32x2), left - 2 * v);
      store2(im + k0 + 2 * v, __builtin_convertvector(s[v], f32x2), left - 2 * v);
    }
  }
}

// As in the AVX2 form, the running sum is a plain float add.
void inverse_lanes(const Tables& t, const float* re, const float* im, float* out) {
  constexpr int pairs = inverse_block / 2;
  const int n_len = t.n_len;
  const f64x2 div = splat2(n_len);
  for (int n0 = 0; n0 < n_len; n0 += inverse_block) {
    f32x2 d[pairs] = {};
    const double* rc = &t.i[t.inverse_at(0, n0)];
    for (int k = 0; k < n_len; ++k, rc += 2 * inverse_block) {
      const f64x2 a = splat2(re[k]), b = splat2(im[k]);
      for (int v = 0; v < pairs; ++v)
        d[v] += __builtin_convertvector(a * load2(rc + 2 * v) + b * load2(rc + inverse_block + 2 * v), f32x2);
    }
    const int left = n_len - n0;
    for (int v = 0; v < pairs; ++v)
      store2(out + n0 + 2 * v, __builtin_convertvector(__builtin_convertvector(d[v], f64x2) / div, f32x2), left - 2 * v);
  }
}

#if defined(__x86_64__)
// Which way the wide inverse sweeps its table this time: the other way from
// the last. The two tables of a size do not fit in L2 together, and a run
// alternates the transforms, so a table read in one order is mostly gone by
// its next use; read the other way, it starts with what it read last, which
// is still there. Each output is a sum of its own, so the order of the
// outputs changes no bits.
bool sweep_backwards() {
  thread_local bool backwards = false;
  backwards = !backwards;
  return backwards;
}

// AVX2 kernels: several outputs side by side in four-double lanes, each
// rounded to single precision after every step (a convert down and back up),
// as the scalar form stores it. The forward may fuse its multiply and add: a
// float times a float is exact in double, so rounding the fused sum once is
// rounding the plain one. The inverse may not: it rounds each product of a
// float and a double before the sum.
#define ECG_AVX2 __attribute__((target("avx2,fma")))

ECG_AVX2 inline __m256d round_to_float(__m256d v) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(v)); }

// The same rounding by Veltkamp's split, in three arithmetic operations
// instead of two conversions, the forward's bottleneck: it gives the nearest
// float, ties to even, for any value in float's normal range. See
// split_exact for when every forward sum is in that range.
//
// The split's last add may be issued as a fused multiply-add by one, which
// rounds the same (the product is exact): the widening of the table takes
// adder slots, so the imaginary sums move that add to the multiply units.
template <bool FusedAdd>
ECG_AVX2 inline __m256d split_to_float(__m256d v) {
  const __m256d g = _mm256_mul_pd(v, _mm256_set1_pd(0x1p29 + 1.0));
  if constexpr (FusedAdd) return _mm256_fmadd_pd(_mm256_sub_pd(v, g), _mm256_set1_pd(1.0), g);
  return _mm256_add_pd(g, _mm256_sub_pd(v, g));
}

template <bool FusedAdd = false>
ECG_AVX2 inline __m256d step(__m256d acc, __m256d x, const float* table, bool split) {
  const __m256d sum = _mm256_fmadd_pd(x, _mm256_cvtps_pd(_mm_loadu_ps(table)), acc);
  return split ? split_to_float<FusedAdd>(sum) : round_to_float(sum);
}

ECG_AVX2 inline void store_floats(float* out, __m256d v, int count) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, _mm256_cvtpd_ps(v));
  for (int l = 0; l < count && l < 4; ++l) out[l] = lanes[l];
}

// The tables hold whole blocks, so the loads of the last block stay inside.
// One block of bins from k0 with its first Vectors vectors of four (the
// others past N), the sums in registers.
template <int Vectors, bool Split>
ECG_AVX2 inline void forward_block_avx2(const Tables& t, const double* x, int k0, float* re, float* im) {
  const int n_len = t.n_len;
  __m256d c[Vectors], s[Vectors];
  for (int v = 0; v < Vectors; ++v) c[v] = s[v] = _mm256_setzero_pd();
  const float* rc = &t.f[t.forward_at(0, k0)];
  const float* rs = rc + forward_block;
  for (int n = 0; n < n_len; ++n, rc += 2 * forward_block, rs += 2 * forward_block) {
    const __m256d xn = _mm256_set1_pd(x[n]);
    for (int l = 0; l < 3; ++l)
      _mm_prefetch(reinterpret_cast<const char*>(rc + 16 * 2 * forward_block + 16 * l), _MM_HINT_NTA);
#pragma GCC unroll 8
    for (int v = 0; v < Vectors; ++v) c[v] = step(c[v], xn, rc + 4 * v, Split);
#pragma GCC unroll 8
    for (int v = 0; v < Vectors; ++v) s[v] = step<true>(s[v], xn, rs + 4 * v, Split);
  }
  const int left = n_len - k0;
  for (int v = 0; v < Vectors; ++v) {
    store_floats(re + k0 + 4 * v, c[v], left - 4 * v);
    store_floats(im + k0 + 4 * v, s[v], left - 4 * v);
  }
}

template <bool Split>
ECG_AVX2 void forward_avx2(const Tables& t, const float* x, float* re, float* im) {
  const int n_len = t.n_len;
  alignas(32) double wide[buffer_len];
  for (int n = 0; n < n_len; ++n) wide[n] = x[n];
  for (int k0 = 0; k0 < n_len; k0 += forward_block) {
    switch (std::min(forward_block / 4, (n_len - k0 + 3) / 4)) {
      case 6: forward_block_avx2<6, Split>(t, wide, k0, re, im); break;
      case 5: forward_block_avx2<5, Split>(t, wide, k0, re, im); break;
      case 4: forward_block_avx2<4, Split>(t, wide, k0, re, im); break;
      case 3: forward_block_avx2<3, Split>(t, wide, k0, re, im); break;
      case 2: forward_block_avx2<2, Split>(t, wide, k0, re, im); break;
      default: forward_block_avx2<1, Split>(t, wide, k0, re, im); break;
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

ECG_AVX2 void inverse_avx2(const Tables& t, const float* re, const float* im, float* out) {
  const int n_len = t.n_len;
  // Widened once, not once per block: conversions bound this kernel.
  alignas(32) double wide_re[buffer_len], wide_im[buffer_len];
  for (int k = 0; k < n_len; ++k) wide_re[k] = re[k], wide_im[k] = im[k];
  const __m256d div = _mm256_set1_pd(n_len);
  const int blocks = blocks_of(n_len, inverse_block);
  const bool backwards = sweep_backwards();
  for (int blk = 0; blk < blocks; ++blk) {
    const int n0 = (backwards ? blocks - 1 - blk : blk) * inverse_block;
    __m128 d0 = _mm_setzero_ps(), d1 = d0, d2 = d0, d3 = d0;
    const double* rc = &t.i[t.inverse_at(0, n0)];
    const double* rs = rc + inverse_block;
    for (int k = 0; k < n_len; ++k, rc += 2 * inverse_block, rs += 2 * inverse_block) {
      const __m256d a = _mm256_set1_pd(wide_re[k]);
      const __m256d b = _mm256_set1_pd(wide_im[k]);
      for (int l = 0; l < 4; ++l)
        _mm_prefetch(reinterpret_cast<const char*>(rc + 8 * 2 * inverse_block + 8 * l), _MM_HINT_T0);
      d0 = term_step(d0, a, b, rc, rs);
      d1 = term_step(d1, a, b, rc + 4, rs + 4);
      d2 = term_step(d2, a, b, rc + 8, rs + 8);
      d3 = term_step(d3, a, b, rc + 12, rs + 12);
    }
    const int left = n_len - n0;
    store_floats(out + n0, _mm256_div_pd(_mm256_cvtps_pd(d0), div), left);
    store_floats(out + n0 + 4, _mm256_div_pd(_mm256_cvtps_pd(d1), div), left - 4);
    store_floats(out + n0 + 8, _mm256_div_pd(_mm256_cvtps_pd(d2), div), left - 8);
    store_floats(out + n0 + 12, _mm256_div_pd(_mm256_cvtps_pd(d3), div), left - 12);
  }
}
#endif

#if defined(__x86_64__)
// AVX-512 kernels: the AVX2 forms eight doubles wide. The forward's rounding
// chain (fused step, then the split's multiply, subtract and add) is long,
// so two table blocks (48 bins, 12 sums) advance together to keep both
// multiply units busy; the inputs are widened to double once per transform
// rather than once per block.
//
// The forward prefetches its rows a little ahead with the non-temporal hint,
// so that its table, read once per call, pushes less of the inverse's larger
// one out of L2 (a run alternates the two). The inverse leaves its rows to
// the hardware prefetcher: prefetching them too slowed it down, its table
// in L2 or not.
#define ECG_AVX512 __attribute__((target("avx512f")))

// The conversions in their zero-masked forms with every lane kept, which
// are the plain instructions: GCC 12's unmasked intrinsics trip its
// uninitialised-value warning.
ECG_AVX512 inline __m512d widen(__m256 v) { return _mm512_maskz_cvtps_pd(0xff, v); }
ECG_AVX512 inline __m256 narrow(__m512d v) { return _mm512_maskz_cvtpd_ps(0xff, v); }

ECG_AVX512 inline __m512d round_to_float(__m512d v) { return widen(narrow(v)); }

// With the last add fused for the imaginary sums, as in the AVX2 form.
template <bool FusedAdd>
ECG_AVX512 inline __m512d split_to_float(__m512d v) {
  const __m512d g = _mm512_mul_pd(v, _mm512_set1_pd(0x1p29 + 1.0));
  if constexpr (FusedAdd) return _mm512_fmadd_pd(_mm512_sub_pd(v, g), _mm512_set1_pd(1.0), g);
  return _mm512_add_pd(g, _mm512_sub_pd(v, g));
}

template <bool FusedAdd = false>
ECG_AVX512 inline __m512d step(__m512d acc, __m512d x, const float* table, bool split) {
  const __m512d sum = _mm512_fmadd_pd(x, widen(_mm256_loadu_ps(table)), acc);
  return split ? split_to_float<FusedAdd>(sum) : round_to_float(sum);
}

ECG_AVX512 inline void store_floats(float* out, __m512d v, int count) {
  alignas(32) float lanes[8];
  _mm256_store_ps(lanes, narrow(v));
  for (int l = 0; l < count && l < 8; ++l) out[l] = lanes[l];
}

// Blocks table blocks of bins from k0, the last with only LastPer of its
// vectors (the others past N), the sums in registers.
template <int Blocks, int LastPer, bool Split>
ECG_AVX512 inline void forward_blocks_avx512(const Tables& t, const double* x, int k0, float* re, float* im) {
  constexpr int per = forward_block / 8, sums = (Blocks - 1) * per + LastPer;
  const int n_len = t.n_len;
  __m512d c[sums], s[sums];
  for (int v = 0; v < sums; ++v) c[v] = s[v] = _mm512_setzero_pd();
  const float* row[Blocks];
  for (int b = 0; b < Blocks; ++b) row[b] = &t.f[t.forward_at(0, k0 + b * forward_block)];
  for (int n = 0; n < n_len; ++n) {
    const __m512d xn = _mm512_set1_pd(x[n]);
    const std::size_t at = std::size_t(n) * 2 * forward_block;
#pragma GCC unroll 8
    for (int b = 0; b < Blocks; ++b)
#pragma GCC unroll 4
      for (int l = 0; l < 3; ++l)
        _mm_prefetch(reinterpret_cast<const char*>(row[b] + at + 16 * 2 * forward_block + 16 * l), _MM_HINT_NTA);
#pragma GCC unroll 8
    for (int b = 0; b < Blocks; ++b)
#pragma GCC unroll 8
      for (int v = 0; v < per; ++v) {
        if (b == Blocks - 1 && v >= LastPer) continue;
        c[b * per + v] = step(c[b * per + v], xn, row[b] + at + 8 * v, Split);
        s[b * per + v] = step<true>(s[b * per + v], xn, row[b] + at + forward_block + 8 * v, Split);
      }
  }
  const int left = n_len - k0;
  for (int v = 0; v < sums; ++v) {
    store_floats(re + k0 + 8 * v, c[v], left - 8 * v);
    store_floats(im + k0 + 8 * v, s[v], left - 8 * v);
  }
}

// Groups of two blocks; the last group's last block computes only the
// vectors that hold bins below N.
template <bool Split>
ECG_AVX512 void forward_avx512(const Tables& t, const float* x, float* re, float* im) {
  constexpr int per = forward_block / 8;
  const int n_len = t.n_len;
  alignas(64) double wide[buffer_len];
  for (int n = 0; n < n_len; ++n) wide[n] = x[n];
  for (int k0 = 0; k0 < n_len; k0 += 2 * forward_block) {
    const int blocks = n_len - k0 > forward_block ? 2 : 1;
    const int last_per = std::min(per, (n_len - k0 - (blocks - 1) * forward_block + 7) / 8);
    switch ((blocks - 1) * per + last_per) {
      case 6: forward_blocks_avx512<2, 3, Split>(t, wide, k0, re, im); break;
      case 5: forward_blocks_avx512<2, 2, Split>(t, wide, k0, re, im); break;
      case 4: forward_blocks_avx512<2, 1, Split>(t, wide, k0, re, im); break;
      case 3: forward_blocks_avx512<1, 3, Split>(t, wide, k0, re, im); break;
      case 2: forward_blocks_avx512<1, 2, Split>(t, wide, k0, re, im); break;
      default: forward_blocks_avx512<1, 1, Split>(t, wide, k0, re, im); break;
    }
  }
}

// Each term rounded to float, then a plain float add, as in the AVX2 form.
// Several table blocks advance together so that enough sums are in flight.
// The last block with only LastPer of its vectors, the others past N.
template <int Blocks, int LastPer>
ECG_AVX512 inline void inverse_blocks_avx512(const Tables& t, const double* a, const double* b, int n0, float* out) {
  constexpr int per = inverse_block / 8, sums = (Blocks - 1) * per + LastPer;
  const int n_len = t.n_len;
  __m256 d[sums];
  for (int v = 0; v < sums; ++v) d[v] = _mm256_setzero_ps();
  const double* row[Blocks];
  for (int blk = 0; blk < Blocks; ++blk) row[blk] = &t.i[t.inverse_at(0, n0 + blk * inverse_block)];
  for (int k = 0; k < n_len; ++k) {
    const __m512d ak = _mm512_set1_pd(a[k]), bk = _mm512_set1_pd(b[k]);
    const std::size_t at = std::size_t(k) * 2 * inverse_block;
#pragma GCC unroll 8
    for (int blk = 0; blk < Blocks; ++blk)
#pragma GCC unroll 8
      for (int v = 0; v < per; ++v) {
        if (blk == Blocks - 1 && v >= LastPer) continue;
        const double* c = row[blk] + at + 8 * v;
        const __m512d term = _mm512_add_pd(_mm512_mul_pd(ak, _mm512_loadu_pd(c)),
                                           _mm512_mul_pd(bk, _mm512_loadu_pd(c + inverse_block)));
        __m256& sum = d[blk * per + v];
        sum = _mm256_add_ps(sum, narrow(term));
      }
  }
  const __m512d div = _mm512_set1_pd(n_len);
  const int left = n_len - n0;
  for (int v = 0; v < sums; ++v) store_floats(out + n0 + 8 * v, _mm512_div_pd(widen(d[v]), div), left - 8 * v);
}

ECG_AVX512 void inverse_avx512(const Tables& t, const float* re, const float* im, float* out) {
  constexpr int group = 4;  // blocks at a time
  const int n_len = t.n_len;
  alignas(64) double a[buffer_len], b[buffer_len];
  for (int k = 0; k < n_len; ++k) a[k] = re[k], b[k] = im[k];
  const int blocks = blocks_of(n_len, inverse_block);
  const int groups = (blocks + group - 1) / group;
  const bool backwards = sweep_backwards();
  for (int g = 0; g < groups; ++g) {
    const int blk = (backwards ? groups - 1 - g : g) * group;
    const int n0 = blk * inverse_block;
    const int in_group = std::min(group, blocks - blk);
    const int full = n_len - (n0 + (in_group - 1) * inverse_block) > 8;  // the last block's second vector
    switch (in_group * 2 - 1 + full) {
      case 8: inverse_blocks_avx512<4, 2>(t, a, b, n0, out); break;
      case 7: inverse_blocks_avx512<4, 1>(t, a, b, n0, out); break;
      case 6: inverse_blocks_avx512<3, 2>(t, a, b, n0, out); break;
      case 5: inverse_blocks_avx512<3, 1>(t, a, b, n0, out); break;
      case 4: inverse_blocks_avx512<2, 2>(t, a, b, n0, out); break;
      case 3: inverse_blocks_avx512<2, 1>(t, a, b, n0, out); break;
      case 2: inverse_blocks_avx512<1, 2>(t, a, b, n0, out); break;
      default: inverse_blocks_avx512<1, 1>(t, a, b, n0, out); break;
    }
  }
}
#endif

Kernel chosen = Kernel::best;

// Whether this processor runs a kernel (libgcc's checks include that the
// system saves the wide registers).
bool supported(Kernel k) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  static const bool avx512 = __builtin_cpu_supports("avx512f");
  if (k == Kernel::avx2) return avx2;
  if (k == Kernel::avx512) return avx512;
#else
  if (k == Kernel::avx2 || k == Kernel::avx512) return false;
#endif
  return true;
}

// Whether every forward sum of x stays in float's normal range. If each
// product x[n] c is a multiple of 2^-126, so is every sum of them and every
// rounding of such a sum, so a sum that is not zero is at least 2^-126; and
// with |x[n]| <= 2^100 no sum of 230 terms of at most 1 comes near
// float's overflow. A subnormal or tiny input next to a small term, or a
// huge one, makes the forward convert instead. The test is on the bits: a
// magnitude's bits order as its value, NaN's above infinity's.
constexpr uint32_t split_limit = (127u + 100u) << 23;  // 2^100

bool split_exact_at(const Tables& t, const float* x, int n) {
  uint32_t bits;
  std::memcpy(&bits, &x[n], sizeof bits);
  const uint32_t mag = bits & 0x7fffffffu;
  const int q = std::max(int(mag >> 23), 1) - 150;  // quantum(x[n])
  return mag == 0 || (mag <= split_limit && q + t.row_quantum[std::size_t(n)] >= -126);
}

#if defined(__x86_64__)
// The same test eight inputs at a time, then the rest one by one: the wide
// kernels' transforms are short enough that the scalar test showed.
ECG_AVX2 bool split_exact_avx2(const Tables& t, const float* x) {
  const __m256i abs_mask = _mm256_set1_epi32(0x7fffffff), limit = _mm256_set1_epi32(int(split_limit));
  const __m256i one = _mm256_set1_epi32(1), bias = _mm256_set1_epi32(150), least = _mm256_set1_epi32(-126);
  __m256i bad = _mm256_setzero_si256();
  int n = 0;
  for (; n + 8 <= t.n_len; n += 8) {
    const __m256i mag = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + n)), abs_mask);
    const __m256i q = _mm256_sub_epi32(_mm256_max_epi32(_mm256_srli_epi32(mag, 23), one), bias);
    const __m256i rq = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.row_quantum.data() + n));
    const __m256i out = _mm256_or_si256(_mm256_cmpgt_epi32(mag, limit), _mm256_cmpgt_epi32(least, _mm256_add_epi32(q, rq)));
    bad = _mm256_or_si256(bad, _mm256_andnot_si256(_mm256_cmpeq_epi32(mag, _mm256_setzero_si256()), out));
  }
  if (!_mm256_testz_si256(bad, bad)) return false;
  for (; n < t.n_len; ++n)
    if (!split_exact_at(t, x, n)) return false;
  return true;
}
#endif

bool split_exact(const Tables& t, const float* x) {
#if defined(__x86_64__)
  if (supported(Kernel::avx2)) return split_exact_avx2(t, x);
#endif
  for (int n = 0; n < t.n_len; ++n)
    if (!split_exact_at(t, x, n)) return false;
  return true;
}

// The widest kernels the processor runs; the 128-bit lanes elsewhere.
Kernel best_here() {
  static const Kernel best = supported(Kernel::avx512) ? Kernel::avx512
                             : supported(Kernel::avx2) ? Kernel::avx2
                                                       : Kernel::lanes128;
  return best;
}

Kernel active() { return chosen == Kernel::best ? best_here() : chosen; }

// Every transform runs on the calling thread: at most 230 points, a few
// microseconds on one core (BM_dft), and waking another thread for part of
// it costs about what it saves.
void forward(int n_len, const float* x, float* re, float* im) {
  if (n_len <= 0) return;
  const auto t = tables(n_len);
  const Kernel k = active();
#if defined(__x86_64__)
  if (k == Kernel::avx512)
    return split_exact(*t, x) ? forward_avx512<true>(*t, x, re, im) : forward_avx512<false>(*t, x, re, im);
  if (k == Kernel::avx2)
    return split_exact(*t, x) ? forward_avx2<true>(*t, x, re, im) : forward_avx2<false>(*t, x, re, im);
#endif
  if (k == Kernel::lanes128 && split_exact(*t, x)) return forward_lanes(*t, x, re, im);
  forward_scalar(*t, x, re, im);
}

void inverse(int n_len, const float* re, const float* im, float* out) {
  if (n_len <= 0) return;
  const auto t = tables(n_len);
  const Kernel k = active();
#if defined(__x86_64__)
  if (k == Kernel::avx512) return inverse_avx512(*t, re, im, out);
  if (k == Kernel::avx2) return inverse_avx2(*t, re, im, out);
#endif
  if (k == Kernel::lanes128) return inverse_lanes(*t, re, im, out);
  inverse_scalar(*t, re, im, out);
}

}  // namespace

bool kernel_runs_here(Kernel k) { return supported(k); }

bool use_kernel(Kernel k) {
  if (!kernel_runs_here(k)) return false;
  chosen = k;
  return true;
}

void dft() { forward(points(), xr.data(), s1.data(), s2.data()); }
void idft() { inverse(points(), s1.data(), s2.data(), dc.data()); }
void dft_of(int n_len, const float* x, float* re, float* im) { forward(n_len, x, re, im); }
void idft_of(int n_len, const float* re, const float* im, float* out) { inverse(n_len, re, im, out); }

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
