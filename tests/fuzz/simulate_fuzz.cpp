// `simulate` with fuzzed settings codes, seed and record file: the first ten
// bytes are the lead, noise and filter codes (16 bits each) and the seed,
// the rest is the record file.
#include <cstdint>
#include <cstring>

#include "tests/fuzz/fuzz_support.h"
#include "tools/ecg-tool/commands.h"

namespace {

int16_t code_at(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace ecg::tool;
  constexpr std::size_t head = 10;
  if (size < head) return 0;
  SimulateOptions o;
  o.codes.leadz = code_at(data);
  o.codes.ha = code_at(data + 2);
  o.codes.p3 = code_at(data + 4);
  uint32_t seed = 0;
  std::memcpy(&seed, data + 6, sizeof seed);
  o.seed = seed;
  o.format = static_cast<Format>(seed % 3);
  o.force = true;  // any bytes as records, as the program reads them
  o.file = ecg::fuzz::scratch() + "/record.dat";
  if (!ecg::fuzz::write_file(o.file, data + head, size - head)) return 0;
  ecg::fuzz::NullStream out, err;
  run_simulate(o, out, err);
  return 0;
}
