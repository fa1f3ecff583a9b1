// The truth-file reader that `score` uses on any text: a truth or a reason,
// never a crash; every beat it returns has a finite R time.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/truth/truth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string why;
  auto t = ecg::truth::parse(std::string(reinterpret_cast<const char*>(data), size), why);
  if (!t) {
    if (why.empty()) std::abort();
    return 0;
  }
  for (const auto& r : t->records)
    for (const auto& lead : r.leads)
      for (const auto& b : lead)
        if (!std::isfinite(b.r_time_s)) std::abort();
  return 0;
}
