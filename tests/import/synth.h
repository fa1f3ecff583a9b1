// Small WFDB records made by the tests: where the kept recordings are, file
// writers, and the encoder of the sample formats (testkit/wfdb_writer.h).
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "testkit/wfdb_writer.h"

namespace ecg::import::test {

// The recordings kept with the tests, and the shared originals beside the repo.
inline const std::string repo_wfdb = std::string(ECG_TEST_DATA) + "/wfdb/";
inline const std::string shared_wfdb = std::string(ECG_SHARED_DATA) + "/wfdb/";

inline void write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// The WFDB encoder shared with the benchmarks.
using testkit::interleave;
using testkit::pack;

}  // namespace ecg::import::test
