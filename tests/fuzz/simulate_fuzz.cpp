// `simulate` with fuzzed settings codes, seed and record file: the first ten
// bytes are the lead, noise and filter codes (16 bits each) and the seed,
// the rest is the record file.
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/settings.h"
#include "tools/ecg-tool/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace ecg::tool;
  constexpr std::size_t head = ecg::fuzz::settings_bytes;
  if (size < head) return 0;
  const ecg::fuzz::Settings settings = ecg::fuzz::settings_at(data);
  SimulateOptions o;
  o.codes = settings.codes;
  o.seed = settings.seed;
  o.format = static_cast<Format>(settings.seed % 3);
  o.force = true;  // any bytes as records, as the program reads them
  o.file = ecg::fuzz::scratch() + "/record.dat";
  if (!ecg::fuzz::write_file(o.file, data + head, size - head)) return 0;
  ecg::fuzz::NullStream out, err;
  run_simulate(o, out, err);
  return 0;
}
