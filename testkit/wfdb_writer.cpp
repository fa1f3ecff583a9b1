/*
 * Builds WFDB sample bytes in two steps: interleave merges the signals into one stream, frame by
 * frame, and pack encodes that stream. The two share no state, so a caller of format 8 has to
 * describe the frame layout again through `members`.
 */
#include "testkit/wfdb_writer.h"

#include <stdexcept>
#include <string>

namespace ecg::testkit {

std::vector<int32_t> interleave(const std::vector<std::vector<int32_t>>& signals, const std::vector<int>& spf) {
  std::vector<int32_t> out;
  // Signal 0 alone sets the frame count, so every other signal needs at least frames * spf[s]
  // samples.
  const std::size_t frames = signals[0].size() / static_cast<std::size_t>(spf[0]);
  for (std::size_t f = 0; f < frames; ++f)
    for (std::size_t s = 0; s < signals.size(); ++s)
      for (int k = 0; k < spf[s]; ++k)
        out.push_back(signals[s][f * static_cast<std::size_t>(spf[s]) + static_cast<std::size_t>(k)]);
  return out;
}

std::vector<uint8_t> pack(int format, const std::vector<int32_t>& stream, const std::vector<int>& members,
                          const std::vector<int32_t>& initial) {
  std::vector<uint8_t> b;
  // Appends the low n bytes of v, lowest first; -2 in two bytes gives FE FF.
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  switch (format) {
    case 16: for (int32_t v : stream) le(static_cast<uint32_t>(v), 2); break;
    case 24: for (int32_t v : stream) le(static_cast<uint32_t>(v), 3); break;
    case 32: for (int32_t v : stream) le(static_cast<uint32_t>(v), 4); break;
    case 61:
      for (int32_t v : stream) {
        b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> 8));
        b.push_back(static_cast<uint8_t>(v));
      }
      break;
    // Offset binary: -128 is stored as 0 and 0 as 128.
    case 80: for (int32_t v : stream) b.push_back(static_cast<uint8_t>(v + 128)); break;
    case 160: for (int32_t v : stream) le(static_cast<uint32_t>(v + 32768), 2); break;
    case 8: {
      std::vector<int32_t> last = initial;
      for (std::size_t n = 0; n < stream.size(); ++n) {
        // The position within the frame picks the signal: spf {2, 1} needs members {0, 0, 1}.
        // `members` must not be empty, and `initial` needs an entry for each signal.
        const auto s = static_cast<std::size_t>(members[n % members.size()]);
        const int32_t d = stream[n] - last[s];
        if (d < -128 || d > 127) throw std::runtime_error("format 8 difference out of range");
        b.push_back(static_cast<uint8_t>(d));
        last[s] = stream[n];
      }
      break;
    }
    case 212:
      // Sample 2n: low byte, then its high nibble in the low half of the
      // middle byte; sample 2n+1: high nibble in the high half, then its low
      // byte. An odd last sample takes two bytes.
      for (std::size_t n = 0; n < stream.size(); n += 2) {
        const auto a = static_cast<uint32_t>(stream[n]) & 0xfff;
        const uint32_t c = n + 1 < stream.size() ? static_cast<uint32_t>(stream[n + 1]) & 0xfff : 0;
        b.push_back(static_cast<uint8_t>(a & 0xff));
        // Samples 0x123 and 0x456 become 23 41 56.
        b.push_back(static_cast<uint8_t>((a >> 8) | ((c >> 8) << 4)));
        if (n + 1 < stream.size()) b.push_back(static_cast<uint8_t>(c & 0xff));
      }
      break;
    default: throw std::runtime_error("no encoder for format " + std::to_string(format));
  }
  return b;
}

}  // namespace ecg::testkit
