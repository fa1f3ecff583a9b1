/*
 * Escapes bytes for XML in one pass, asking utf8_length whether a high byte starts a sequence to
 * copy whole or stands alone.
 */
#include "text/xml.h"

#include <cstdio>

#include "text/utf8.h"

namespace ecg::text {

std::string xml_text(std::string_view bytes) {
  std::string out;
  for (std::size_t k = 0; k < bytes.size();) {
    const char ch = bytes[k];
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        if (c >= 0x80) {
          if (const std::size_t n = utf8_length(bytes, k); n > 0) {
            out.append(bytes.substr(k, n));
            // This continue belongs to the for loop, not the switch, and so bypasses the ++k.
            k += n;
            continue;
          }
          char buf[12];
          std::snprintf(buf, sizeof buf, "&#x%02X;", c);
          out += buf;
        } else if (c >= 0x20 ? c != 0x7f : (c == '\t' || c == '\n' || c == '\r')) {
          out += ch;
        }
    }
    // A control byte that matched no branch adds nothing but is still stepped over.
    ++k;
  }
  return out;
}

}  // namespace ecg::text
