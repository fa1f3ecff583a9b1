// The record reader: a fuzzed record file through `info` (text and JSON)
// and `qrs` on every lead code and a code outside them.
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"
#include "tools/ecg-tool/commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace ecg::tool;
  const std::string file = ecg::fuzz::scratch() + "/record.dat";
  if (!ecg::fuzz::write_file(file, data, size)) return 0;
  ecg::fuzz::NullStream out, err;
  run_info({file, Format::text}, out, err);
  run_info({file, Format::json}, out, err);
  for (const int16_t code : {1, 2, 3, 4, 0, -32768})
    run_qrs({file, code, code == 1 ? Format::json : Format::text}, out, err);
  return 0;
}
