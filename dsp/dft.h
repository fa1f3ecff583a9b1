// The discrete Fourier transform pair of the filtering pass, by direct
// summation over N = `tolead` points (bounded to 0..230): no fast algorithm,
// since every term's rounding to single precision is part of the result.
//
// dft() and idft() give the same bits as the literal forms below; they only
// avoid recomputing per-term sines and cosines (tables per N, computed with
// the literal angles) and run the independent sums side by side, on the
// calling thread.
#pragma once

namespace ecg {

// xr[0..N-1] -> s1 + j s2 [0..N-1] = sum over n of xr[n] e^(-j 2 pi n k / N).
void dft();
// s1, s2 [0..N-1] -> dc[0..N-1] = (1/N) Re sum over k of (s1 + j s2)[k]
// e^(-j 2 pi n k / N): for the spectrum of a real x, dc[n] = x[(N - n) mod N].
void idft();

// The same fast transforms of n_len points (0..230) on the caller's arrays,
// on the calling thread: the same bits as dft() and idft() on buffers that
// hold the same values. They touch no state of the program, so idle time
// can build the tables of a size before a run needs them.
void dft_of(int n_len, const float* x, float* re, float* im);
void idft_of(int n_len, const float* re, const float* im, float* out);

// The same transforms evaluated term by term, one sine and one cosine per
// term: the reference for tests and benchmarks.
void dft_literal();
void idft_literal();

// Which kernels the fast forms use: the best the processor offers (AVX-512,
// else AVX2 on x86-64, the 128-bit lanes elsewhere, WebAssembly SIMD in the
// browser), or one named. For tests and benchmarks; all give the same bits.
enum class Kernel { best, avx512, avx2, lanes128, portable };
// Whether this processor can run kernel k (best, lanes128 and portable run
// everywhere).
bool kernel_runs_here(Kernel k);
// Chooses kernel k for every later transform; false, and the choice kept,
// if the processor cannot run it.
bool use_kernel(Kernel k);

}  // namespace ecg
