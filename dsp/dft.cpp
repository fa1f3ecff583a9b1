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
// from the same expressions; each output bin is an independent recurrence,
// so 16 bins advance together in double lanes, rounded to float after every
// step exactly as the scalar form does.
#include "dsp/dft.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "app/state.h"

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

// Four-double lanes; the helpers below are internal and always inlined, so
// the note about how such vectors are passed without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
using v4d = double __attribute__((vector_size(32)));
using v4f = float __attribute__((vector_size(16)));

inline v4d round4(v4d v) { return __builtin_convertvector(__builtin_convertvector(v, v4f), v4d); }

inline v4d load4f(const float* p) {
  v4f v;
  std::memcpy(&v, p, sizeof v);
  return __builtin_convertvector(v, v4d);
}

inline v4d load4d(const double* p) {
  v4d v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

constexpr int block = 16;  // bins (or samples) advanced together
constexpr int lanes = 4;
constexpr int vecs = block / lanes;

struct Tables {
  int n_len = 0;
  int stride = 0;           // row length, N rounded up to a whole block
  std::vector<float> fc, fs;   // forward: [n * stride + k], rounded to float
  std::vector<double> ic, is;  // inverse: [k * stride + n], in double
};

std::shared_ptr<const Tables> build(int n_len) {
  auto t = std::make_shared<Tables>();
  t->n_len = n_len;
  t->stride = (n_len + block - 1) / block * block;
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

__attribute__((target_clones("avx2", "default")))
void forward(const Tables& t, const float* x, float* re, float* im) {
  const int n_len = t.n_len;
  for (int k0 = 0; k0 < n_len; k0 += block) {
    v4d c[vecs] = {}, s[vecs] = {};
    for (int n = 0; n < n_len; ++n) {
      const double xn = x[n];
      const float* rc = &t.fc[std::size_t(n) * t.stride + k0];
      const float* rs = &t.fs[std::size_t(n) * t.stride + k0];
      for (int v = 0; v < vecs; ++v) {
        c[v] = round4(c[v] + xn * load4f(rc + lanes * v));
        s[v] = round4(s[v] + xn * load4f(rs + lanes * v));
      }
    }
    for (int k = k0; k < k0 + block && k < n_len; ++k) {
      re[k] = static_cast<float>(c[(k - k0) / lanes][(k - k0) % lanes]);
      im[k] = static_cast<float>(s[(k - k0) / lanes][(k - k0) % lanes]);
    }
  }
}

__attribute__((target_clones("avx2", "default")))
void inverse(const Tables& t, const float* re, const float* im, float* out) {
  const int n_len = t.n_len;
  const double div = n_len;
  for (int n0 = 0; n0 < n_len; n0 += block) {
    v4d acc[vecs] = {};
    for (int k = 0; k < n_len; ++k) {
      const double a = re[k], b = im[k];
      const double* rc = &t.ic[std::size_t(k) * t.stride + n0];
      const double* rs = &t.is[std::size_t(k) * t.stride + n0];
      for (int v = 0; v < vecs; ++v) {
        const v4d term = round4(a * load4d(rc + lanes * v) + b * load4d(rs + lanes * v));
        acc[v] = round4(acc[v] + term);
      }
    }
    for (int n = n0; n < n0 + block && n < n_len; ++n)
      out[n] = static_cast<float>(acc[(n - n0) / lanes][(n - n0) % lanes] / div);
  }
}

}  // namespace

void dft() {
  const int n_len = points();
  if (n_len == 0) return;
  const auto t = tables(n_len);
  forward(*t, xr.data(), s1.data(), s2.data());
}

void idft() {
  const int n_len = points();
  if (n_len == 0) return;
  const auto t = tables(n_len);
  inverse(*t, s1.data(), s2.data(), dc.data());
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
