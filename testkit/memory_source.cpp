/*
 * Serves slices of one vector as a recording source.
 */
#include "testkit/memory_source.h"

#include <utility>

namespace ecg::testkit {

MemorySource::MemorySource(double rate_hz, std::vector<double> x) : x_(std::move(x)) {
  signals_.push_back({"II", "mV", rate_hz});
}

import::Result<std::vector<double>> MemorySource::read(int, int64_t first, int64_t count) {
  // With first 2 and count 3 this copies x_[2] to x_[4].
  return std::vector<double>(x_.begin() + first, x_.begin() + first + count);
}

}  // namespace ecg::testkit
