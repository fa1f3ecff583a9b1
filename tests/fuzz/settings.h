// The settings a fuzz input of simulate or sheet opens with: the lead, noise
// and filter codes (16 bits each, little-endian, any value) and a 32-bit
// seed, settings_bytes bytes in all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tools/ecg-tool/common.h"

namespace ecg::fuzz {

inline constexpr std::size_t settings_bytes = 10;

struct Settings {
  Codes codes;
  uint32_t seed = 0;
};

inline Settings settings_at(const uint8_t* data) {
  auto code_at = [data](int at) { return static_cast<int16_t>(data[at] | (data[at + 1] << 8)); };
  Settings s;
  s.codes.leadz = code_at(0);
  s.codes.ha = code_at(2);
  s.codes.p3 = code_at(4);
  std::memcpy(&s.seed, data + 6, sizeof s.seed);
  return s;
}

}  // namespace ecg::fuzz
