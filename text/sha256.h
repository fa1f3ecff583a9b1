// SHA-256 (NIST FIPS 180-4, "Secure Hash Standard", 2015, section 6.2):
// the lab report's seal and the lesson text's identity, computed the same
// natively and in the page's module, where plain-http school servers give
// the page no crypto.subtle.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ecg::text {

std::array<uint8_t, 32> sha256(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

}  // namespace ecg::text
