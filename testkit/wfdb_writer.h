// Small WFDB recordings for the tests and the benchmarks: an encoder for the
// sample formats, written from the WFDB format descriptions (PhysioNet,
// "signal(5)") and kept apart from the importer's reader, so a fault in one
// is not mirrored by the other.
#pragma once

#include <cstdint>
#include <vector>

namespace ecg::testkit {

// Frames of several signals with spf[k] samples each per frame, as one
// sample stream: frame f holds signal 0's spf[0] samples, then signal 1's...
std::vector<int32_t> interleave(const std::vector<std::vector<int32_t>>& signals, const std::vector<int>& spf);

// Bytes of a sample stream in WFDB format 8, 16, 24, 32, 61, 80, 160 or
// 212. Format 8 stores differences from the previous sample of the same
// signal; `members` gives the signal of each position in a frame and
// `initial` each signal's initial value. Throws std::runtime_error on a
// format it has no encoder for and on a format 8 step out of -128..127.
std::vector<uint8_t> pack(int format, const std::vector<int32_t>& stream, const std::vector<int>& members = {},
                          const std::vector<int32_t>& initial = {});

}  // namespace ecg::testkit
