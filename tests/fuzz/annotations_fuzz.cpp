// The WFDB annotation reader on any bytes: annotations or an error, and
// every annotation it returns lies at or after the start with a real code.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "tools/import/annotations.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  auto a = ecg::import::wfdb::parse_annotations(std::span<const uint8_t>(data, size), "fuzz.atr");
  if (!a) return 0;
  for (const auto& x : *a) {
    if (x.sample < 0 || x.code < 0 || x.code > 49) std::abort();
    if (ecg::import::wfdb::mnemonic(x.code).empty()) std::abort();
  }
  return 0;
}
