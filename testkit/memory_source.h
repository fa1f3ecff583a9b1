// A recording held in memory: one signal "II" in mV at any rate, for
// driving the importer's converter without a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/import/source.h"

namespace ecg::testkit {

class MemorySource final : public import::Source {
 public:
  MemorySource(double rate_hz, std::vector<double> x);
  const std::string& where() const override { return where_; }
  const std::vector<import::SignalInfo>& signals() const override { return signals_; }
  const import::PatientInfo& patient() const override { return patient_; }
  import::Result<int64_t> length_of(int) const override { return static_cast<int64_t>(x_.size()); }
  // Samples first .. first+count-1, a range inside the signal.
  import::Result<std::vector<double>> read(int, int64_t first, int64_t count) override;
  std::vector<std::string> files_of(int) const override { return {}; }

 private:
  std::string where_ = "memory";
  std::vector<import::SignalInfo> signals_;
  import::PatientInfo patient_;
  std::vector<double> x_;
};

}  // namespace ecg::testkit
