// The truth-file reader that `score` uses on any text, through the same
// streaming parser that reads a file record by record within a size limit:
// a truth or a reason, never a crash; every record reaches the sink once,
// in order, and every beat it returns has a finite R time. A small limit
// on every other input exercises the cut at the limit too. The reader of
// text in memory (the browser's) agrees with it on every input without a
// NUL byte: the same truth, or the same reason.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "tools/truth/truth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const uint64_t limit = size % 2 ? size / 2 + 1 : ecg::truth::default_max_bytes;
  std::istringstream in(text);
  std::string why;
  ecg::truth::Header header;
  int64_t next = 0;
  const bool ok = ecg::truth::stream(
      in, limit,
      [&](ecg::truth::RecordTruth&& r, std::string&) {
        if (r.index != next++) std::abort();
        for (const auto& lead : r.leads)
          for (const auto& b : lead)
            if (!std::isfinite(b.r_time_s)) std::abort();
        return true;
      },
      header, why);
  if (ok != why.empty()) std::abort();
  if (ok && (header.format < 1 || header.format > ecg::truth::format_version)) std::abort();
  // Read whole or refused: no byte past the limit is ever taken for the end.
  if (ok && size > limit) std::abort();
  if (limit == ecg::truth::default_max_bytes && std::memchr(text.data(), 0, text.size()) == nullptr) {
    std::string text_why;
    ecg::truth::Header text_header;
    int64_t records = 0;
    const auto end = ecg::truth::read_text(
        text, [&](ecg::truth::RecordTruth&&, std::string&) { return ++records > 0; }, text_header, text_why);
    if ((end == ecg::truth::ReadEnd::truth) != ok || text_why != why || records != next) std::abort();
    if (ok && !(text_header.record_file == header.record_file && text_header.format == header.format)) std::abort();
  }
  return 0;
}
