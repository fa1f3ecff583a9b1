#include "tools/import/resample.h"

#include <samplerate.h>
#if ECG_IMPORT_SOXR
#include <soxr.h>
#endif

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>


namespace ecg::import {

namespace {

// The converters' filters reach about 1.1 s of output each way when they
// slow a signal down, and about 135 input samples each way when they speed
// one up (measured with an impulse): the input runs 2 s, or 250 of its own
// samples where that is longer, past each end of what is wanted.
constexpr double margin_s = 2.0;
double margin_samples(double fs) { return std::ceil(margin_s * std::max(fs, record_rate_hz)); }
// Lead-in lengths tried for a fixed-ratio start: the shortest that covers
// the margin .. that + this.
constexpr int64_t lattice_search = 4096;
// Input samples read in one go.
constexpr int64_t chunk = int64_t{1} << 16;
// Outputs made by one call of a converter, at most (about): at a low rate
// a chunk of input would make 256 times its length.
constexpr int64_t outputs_per_call = int64_t{1} << 15;

// The converter's input, span positions i0 .. i1-1 in the recording's
// sample index, made a chunk at a time in order: real samples with NaN
// held, an odd reflection about each end of the recording past it. Keeps
// only the real samples still needed: those of the current chunk and, near
// the end, those the reflection of the tail reads back.
class Feed {
 public:
  Feed(Source& source, int signal, int64_t length, int64_t i0, int64_t i1)
      : src_(source), signal_(signal), n_(length), next_(i0), i1_(i1) {
    // The reflection past the end reads back down to this index.
    tail_lo_ = i1_ > n_ ? std::max<int64_t>(0, 2 * (n_ - 1) - (i1_ - 1)) : n_;
    // Real samples come from the clamped span, as a single read would.
    a_ = std::clamp<int64_t>(i0, 0, n_);
    b_ = std::clamp<int64_t>(i1, a_, n_);
    buf_first_ = a_;
  }

  bool done() const { return next_ >= i1_; }

  // Up to `count` more span values.
  std::optional<Error> take(int64_t count, std::vector<float>& out) {
    out.clear();
    const int64_t k0 = next_, k1 = std::min(i1_, next_ + count);
    if (k1 <= k0) return std::nullopt;
    if (n_ == 0 || b_ == a_) {
      out.assign(static_cast<std::size_t>(k1 - k0), 0.0F);
      next_ = k1;
      return std::nullopt;
    }
    int64_t lo = std::numeric_limits<int64_t>::max(), hi = -1;
    for (int64_t i : {k0, k1 - 1, std::clamp<int64_t>(0, k0, k1 - 1), std::clamp<int64_t>(n_ - 1, k0, k1 - 1)}) {
      lo = std::min(lo, real_index(i));
      hi = std::max(hi, real_index(i));
    }
    // Within one chunk the index runs monotonically between those points.
    if (auto e = cover(lo, hi)) return e;
    out.resize(static_cast<std::size_t>(k1 - k0));
    if (k0 >= a_ && k1 <= b_) {
      // Inside the recording: the samples themselves.
      const double* x = buf_.data() + (k0 - buf_first_);
      for (int64_t i = 0; i < k1 - k0; ++i) out[static_cast<std::size_t>(i)] = static_cast<float>(x[i]);
    } else {
      for (int64_t i = k0; i < k1; ++i) {
        const int64_t j = real_index(i);
        double v = at(j);
        if (i < a_ && a_ == 0) v = 2 * at(0) - at(j);
        else if (i >= b_ && b_ == n_) v = 2 * at(n_ - 1) - at(j);
        out[static_cast<std::size_t>(i - k0)] = static_cast<float>(v);
      }
    }
    next_ = k1;
    // Drop what no later chunk reads.
    if (k1 > 0) {
      const int64_t keep_from = std::min({k1, tail_lo_, b_});
      const int64_t drop = std::clamp<int64_t>(keep_from - buf_first_, 0, static_cast<int64_t>(buf_.size()));
      if (drop > 0) {
        buf_.erase(buf_.begin(), buf_.begin() + drop);
        buf_first_ += drop;
      }
    }
    return std::nullopt;
  }

 private:
  // The real sample a span position reads, reflected at the edges.
  int64_t real_index(int64_t i) const {
    if (i < a_) return a_ == 0 ? std::min(-i, n_ - 1) : a_;
    if (i >= b_) return b_ == n_ ? std::max<int64_t>(0, 2 * (n_ - 1) - i) : b_ - 1;
    return i;
  }
  double at(int64_t j) const { return buf_[static_cast<std::size_t>(j - buf_first_)]; }

  // Reads forward until real samples lo .. hi are held.
  std::optional<Error> cover(int64_t lo, int64_t hi) {
    if (lo < buf_first_) return data_error(src_.where(), "resampler read out of order");
    while (buf_first_ + static_cast<int64_t>(buf_.size()) <= hi) {
      const int64_t from = buf_first_ + static_cast<int64_t>(buf_.size());
      const int64_t count = std::min(std::max(chunk, hi + 1 - from), b_ - from);
      auto got = src_.read(signal_, from, count);
      if (!got) return got.error();
      if (std::isnan(held_) && !first_valid(*got)) return data_error(src_.where(), "cannot read ahead");
      const std::size_t at = buf_.size();
      buf_.resize(at + got->size());
      double* to = buf_.data() + at;
      for (double v : *got) {
        if (std::isnan(v)) v = held_;
        else held_ = v;
        *to++ = v;
      }
    }
    return std::nullopt;
  }

  // Before the first valid sample, the value held is that sample's; with
  // none in the span at all, 0. Returns false on a read error.
  bool first_valid(const std::vector<double>& head) {
    for (double v : head)
      if (!std::isnan(v)) {
        held_ = v;
        return true;
      }
    const int64_t start = buf_first_ + static_cast<int64_t>(buf_.size()) + static_cast<int64_t>(head.size());
    for (int64_t from = start; from < b_; from += chunk) {
      auto more = src_.read(signal_, from, std::min(chunk, b_ - from));
      if (!more) return false;
      for (double v : *more)
        if (!std::isnan(v)) {
          held_ = v;
          return true;
        }
    }
    held_ = 0;
    return true;
  }

  Source& src_;
  int signal_;
  int64_t n_, next_, i1_, tail_lo_ = 0, a_ = 0, b_ = 0;
  std::vector<double> buf_;
  int64_t buf_first_ = 0;
  double held_ = std::numeric_limits<double>::quiet_NaN();
};

// What is common to both converters: the feed, the lead-in outputs to drop,
// and values made ahead of what was asked.
class Stream : public Resampler {
 public:
  Stream(const char* name, Source& source, int signal, int64_t length, int64_t i0, int64_t i1, int64_t lead_in,
         int64_t count, double step)
      : where_(source.where()),
        name_(name),
        feed_(source, signal, length, i0, i1),
        drop_(lead_in),
        left_(count),
        per_call_(static_cast<std::size_t>(std::max(1.0, std::floor(static_cast<double>(outputs_per_call) * step)))) {}

  std::optional<Error> next(int64_t n, std::vector<double>& out) override {
    n = std::min(n, left_);
    ready_.erase(ready_.begin(), ready_.begin() + static_cast<std::ptrdiff_t>(ready_pos_));
    ready_pos_ = 0;
    while (static_cast<int64_t>(ready_.size() - ready_pos_) < n) {
      if (in_pos_ == in_.size() && !feed_.done()) {
        if (auto e = feed_.take(chunk, in_)) return e;
        in_pos_ = 0;
      }
      // Input a little at a time, so that what comes out of one call
      // stays small however fast the rate goes up.
      const std::size_t give = std::min(in_.size() - in_pos_, per_call_);
      const bool end = feed_.done() && in_pos_ + give == in_.size();
      std::size_t used = 0;
      const std::size_t before = made_.size();
      if (auto e = convert(in_.data() + in_pos_, give, end, used, made_)) return e;
      in_pos_ += used;
      if (made_.size() == before && used == 0 && end)
        return data_error(where_, std::string(name_) + ": came out short");
      // Lead-in outputs go; the rest wait to be asked for.
      std::size_t k = 0;
      for (; k < made_.size() && drop_ > 0; ++k) --drop_;
      ready_.insert(ready_.end(), made_.begin() + static_cast<std::ptrdiff_t>(k), made_.end());
      made_.clear();
    }
    out.insert(out.end(), ready_.begin() + static_cast<std::ptrdiff_t>(ready_pos_),
               ready_.begin() + static_cast<std::ptrdiff_t>(ready_pos_ + static_cast<std::size_t>(n)));
    ready_pos_ += static_cast<std::size_t>(n);
    left_ -= n;
    return std::nullopt;
  }

 protected:
  std::string where_;

 private:
  // Converts in[0 .. n-1] (the last input when `end`), appending what comes
  // out; `used` says how much input was taken.
  virtual std::optional<Error> convert(const float* in, std::size_t n, bool end, std::size_t& used,
                                       std::vector<float>& made) = 0;

  const char* name_;
  Feed feed_;
  int64_t drop_, left_;
  std::size_t per_call_;  // input samples handed to one call of the converter
  std::vector<float> in_;
  std::size_t in_pos_ = 0;
  std::vector<float> made_, ready_;
  std::size_t ready_pos_ = 0;
};

#if ECG_IMPORT_SOXR
class SoxrStream final : public Stream {
 public:
  SoxrStream(Source& source, int signal, int64_t length, int64_t i0, int64_t i1, int64_t lead_in, int64_t count,
             double fs)
      : Stream("soxr HQ", source, signal, length, i0, i1, lead_in, count, fs / record_rate_hz),
        step_(fs / record_rate_hz) {
    // A high-precision clock keeps an irrational ratio from drifting over
    // hours of input.
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, SOXR_HI_PREC_CLOCK);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_error_t err = nullptr;
    st_ = soxr_create(fs, record_rate_hz, 1, &err, &io, &q, nullptr);
    if (err) error_ = err;
  }
  ~SoxrStream() override {
    if (st_) soxr_delete(st_);
  }
  SoxrStream(const SoxrStream&) = delete;
  SoxrStream& operator=(const SoxrStream&) = delete;
  const char* error() const { return error_; }

 private:
  std::optional<Error> convert(const float* in, std::size_t n, bool end, std::size_t& used,
                               std::vector<float>& made) override {
    const std::size_t room = static_cast<std::size_t>(static_cast<double>(n) / step_) + 4096;
    const std::size_t at = made.size();
    made.resize(at + room);
    std::size_t odone = 0;
    used = 0;
    soxr_error_t err = end && n == 0 ? soxr_process(st_, nullptr, 0, nullptr, made.data() + at, room, &odone)
                                     : soxr_process(st_, in, n, &used, made.data() + at, room, &odone);
    made.resize(at + odone);
    if (err) return data_error(where_, std::string("libsoxr: ") + err);
    return std::nullopt;
  }

  double step_;
  soxr_t st_ = nullptr;
  const char* error_ = nullptr;
};
#endif

// A 125 Hz recording's samples as they are.
class CopyStream final : public Stream {
 public:
  CopyStream(Source& source, int signal, int64_t length, int64_t i0, int64_t i1, int64_t lead_in, int64_t count)
      : Stream("copy", source, signal, length, i0, i1, lead_in, count, 1) {}

 private:
  std::optional<Error> convert(const float* in, std::size_t n, bool, std::size_t& used,
                               std::vector<float>& made) override {
    made.insert(made.end(), in, in + n);
    used = n;
    return std::nullopt;
  }
};

class SrcStream final : public Stream {
 public:
  SrcStream(Source& source, int signal, int64_t length, int64_t i0, int64_t i1, int64_t lead_in, int64_t count,
            double lead_in_ratio, double ratio)
      : Stream("libsamplerate SINC_BEST", source, signal, length, i0, i1, lead_in, count, 1 / ratio),
        lead_in_(lead_in),
        lead_in_ratio_(lead_in_ratio),
        ratio_(ratio) {
    st_ = src_new(SRC_SINC_BEST_QUALITY, 1, &rc_);
    if (st_ && (rc_ = src_set_ratio(st_, lead_in_ratio_)) != 0) {
      src_delete(st_);
      st_ = nullptr;
    }
  }
  ~SrcStream() override {
    if (st_) src_delete(st_);
  }
  SrcStream(const SrcStream&) = delete;
  SrcStream& operator=(const SrcStream&) = delete;
  const char* error() const { return st_ ? nullptr : src_strerror(rc_); }

 private:
  std::optional<Error> convert(const float* in, std::size_t n, bool end, std::size_t& used,
                               std::vector<float>& made) override {
    const bool in_lead = made_total_ < lead_in_;
    // Exactly lead_in outputs at the lead-in ratio, then the true one.
    const auto room = in_lead ? static_cast<std::size_t>(lead_in_ - made_total_)
                              : static_cast<std::size_t>(static_cast<double>(n) * ratio_) + 4096;
    const std::size_t at = made.size();
    made.resize(at + room);
    SRC_DATA d{};
    d.data_in = in;
    d.input_frames = static_cast<long>(n);
    d.data_out = made.data() + at;
    d.output_frames = static_cast<long>(room);
    d.src_ratio = in_lead ? lead_in_ratio_ : ratio_;
    d.end_of_input = end ? 1 : 0;
    if ((rc_ = src_process(st_, &d)) != 0) return data_error(where_, std::string("libsamplerate: ") + src_strerror(rc_));
    made.resize(at + static_cast<std::size_t>(d.output_frames_gen));
    used = static_cast<std::size_t>(d.input_frames_used);
    made_total_ += d.output_frames_gen;
    if (in_lead && made_total_ == lead_in_ && (rc_ = src_set_ratio(st_, ratio_)) != 0)
      return data_error(where_, std::string("libsamplerate: ") + src_strerror(rc_));
    if (in_lead && end && d.output_frames_gen == 0) return data_error(where_, "libsamplerate: the lead-in came out short");
    return std::nullopt;
  }

  int64_t lead_in_;
  double lead_in_ratio_, ratio_;
  int64_t made_total_ = 0;
  SRC_STATE* st_ = nullptr;
  int rc_ = 0;
};

}  // namespace

Result<std::unique_ptr<Resampler>> Resampler::open(Source& source, int signal, double start_s, int64_t count,
                                                   Resampling converter) {
  const SignalInfo& info = source.signals().at(static_cast<std::size_t>(signal));
  const double fs = info.rate_hz;
  if (!(fs >= min_rate_hz && fs <= max_rate_hz))
    return data_error(source.where(), "signal " + printable(info.label) + " is sampled at " + std::to_string(fs) +
                                          " Hz; 0.49 to 32000 Hz can be converted");
  auto length = source.length_of(signal);
  if (!length) return length.error();
  const double step = fs / record_rate_hz;  // input samples per output sample
  const double p = start_s * fs;  // input position of the first value wanted
  // Positions far past any recording would overflow the index arithmetic.
  if (!(p >= 0 && p + static_cast<double>(count) * step < 0x1p62) || count < 0)
    return data_error(source.where(), "start " + std::to_string(start_s) + " s lies outside the recording");
  const double margin = margin_samples(fs);
  const auto i1 = static_cast<int64_t>(std::ceil(p + static_cast<double>(count > 0 ? count - 1 : 0) * step)) + 1 +
                  static_cast<int64_t>(margin);
  // The lead-in's outputs cover the margin before p (250 of them from 125 Hz
  // up; the hair keeps rounding from adding one).
  const auto lead_in = static_cast<int64_t>(std::ceil(margin / step - 1e-9));

  // A lead-in of m outputs from a whole input sample that lands output m on
  // p: soxr at that fixed ratio (the portable converter: libsamplerate at
  // it, or the samples themselves at 125 Hz). Without one, libsamplerate
  // with a lead-in ratio, below.
  for (int64_t m = lead_in; m < lead_in + lattice_search; ++m) {
    const double at = p - static_cast<double>(m) * step;
    if (std::fabs(at - std::round(at)) < 1e-6) {
      const auto i0 = static_cast<int64_t>(std::llround(at));
      if (converter == Resampling::portable) {
        if (fs == record_rate_hz) return std::unique_ptr<Resampler>(new CopyStream(source, signal, *length, i0, i1, m, count));
        auto s = std::make_unique<SrcStream>(source, signal, *length, i0, i1, m, count, 1 / step, 1 / step);
        if (s->error()) return data_error(source.where(), std::string("libsamplerate: ") + s->error());
        return std::unique_ptr<Resampler>(std::move(s));
      }
#if ECG_IMPORT_SOXR
      auto s = std::make_unique<SoxrStream>(source, signal, *length, i0, i1, m, count, fs);
      if (s->error()) return data_error(source.where(), std::string("libsoxr: ") + s->error());
      return std::unique_ptr<Resampler>(std::move(s));
#else
      return data_error(source.where(), "libsoxr is not in this build");
#endif
    }
  }
  const int64_t m = lead_in;
  // The lead-in starts on the input sample next to where the true ratio
  // would start it, on the side that keeps its ratio within the
  // converter's 1/256 .. 256: before it when speeding up, after it when
  // slowing down (at 32000 Hz the true ratio is 1/256 itself).
  const double at = p - static_cast<double>(m) * step;
  const auto i0 = static_cast<int64_t>(step > 1 ? std::ceil(at) : std::floor(at));
  const double lead_in_ratio = static_cast<double>(m) / (p - static_cast<double>(i0));
  auto s = std::make_unique<SrcStream>(source, signal, *length, i0, i1, m, count, lead_in_ratio, 1 / step);
  if (s->error()) return data_error(source.where(), std::string("libsamplerate: ") + s->error());
  return std::unique_ptr<Resampler>(std::move(s));
}

Result<std::vector<double>> at_125_hz(Source& source, int signal, double start_s, int64_t count,
                                      Resampling converter) {
  auto r = Resampler::open(source, signal, start_s, count, converter);
  if (!r) return r.error();
  std::vector<double> values;
  values.reserve(static_cast<std::size_t>(std::max<int64_t>(count, 0)));
  if (auto e = (*r)->next(count, values)) return *e;
  return values;
}

}  // namespace ecg::import
