// The EDF/EDF+/BDF path through `import`: the input is the whole file, as
// x.bdf when it starts as BDF does (0xff), else as x.edf.
#include <cstdint>
#include <string>

#include "tests/fuzz/fuzz_support.h"
#include "tools/import/import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const bool bdf = size > 0 && data[0] == 0xff;
  ecg::import::Options o;
  o.input = ecg::fuzz::scratch() + (bdf ? "/x.bdf" : "/x.edf");
  o.output = ecg::fuzz::scratch() + "/out.dat";
  if (!ecg::fuzz::write_file(o.input, data, size)) return 0;
  ecg::fuzz::NullStream out, err;
  ecg::import::run_import(o, out, err);
  return 0;
}
