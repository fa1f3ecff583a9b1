#include "text/number.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace ecg::text {

std::string significant(double v, int digits, NonFinite nf, NegativeZero z) {
  if (!std::isfinite(v)) {
    switch (nf) {
      case NonFinite::null: return "null";
      case NonFinite::empty: return "";
      case NonFinite::words: break;
    }
    return std::isnan(v) ? "nan" : v > 0 ? "inf" : "-inf";
  }
  if (z == NegativeZero::unsigned_zero && v == 0.0) v = 0.0;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.*g", digits, v);
  return buf;
}

std::string shortest(double v) {
  if (!std::isfinite(v)) return "null";
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  char buf[32];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, p) : "null";
#else
  // The browser build's library has no to_chars for doubles: the fewest
  // significant digits that read back as `v`.
  for (int digits = 1; digits < 17; ++digits) {
    const std::string s = significant(v, digits);
    if (std::strtod(s.c_str(), nullptr) == v) return s;
  }
  return significant(v, 17);
#endif
}

std::string fixed(double v, int decimals) {
  // As long as the value needs: 1e300 has 301 digits before the point.
  const int n = std::snprintf(nullptr, 0, "%.*f", decimals, v);
  std::string out(static_cast<std::size_t>(std::max(n, 0)) + 1, '\0');
  std::snprintf(out.data(), out.size(), "%.*f", decimals, v);
  out.pop_back();
  return out;
}

std::string trimmed(double v, int decimals) {
  if (!std::isfinite(v)) return "null";
  std::string s = fixed(v, decimals);
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  if (s == "-0") s.erase(0, 1);  // "0"
  return s;
}

namespace {

// from_chars takes a minus sign but not a plus: drops one plus not followed
// by a minus. False for "+-".
bool drop_plus(const char*& first, const char* last) {
  if (first == last || *first != '+') return true;
  ++first;
  return first == last || *first != '-';
}

}  // namespace

std::optional<long long> parse_whole(std::string_view s, long long lo, long long hi) {
  // By hand rather than by from_chars, whose templates weigh on the browser
  // modules: an optional sign, then digits only.
  std::size_t k = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) ++k;
  if (k == s.size()) return std::nullopt;
  // The magnitude as unsigned, so that the most negative value fits too.
  const unsigned long long limit = negative ? 0ull - static_cast<unsigned long long>(LLONG_MIN) : LLONG_MAX;
  unsigned long long m = 0;
  for (; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') return std::nullopt;
    const auto d = static_cast<unsigned long long>(s[k] - '0');
    if (m > (limit - d) / 10) return std::nullopt;
    m = m * 10 + d;
  }
  const long long v = negative ? static_cast<long long>(0ull - m) : static_cast<long long>(m);
  if (v < lo || v > hi) return std::nullopt;
  return v;
}

bool parse_number(std::string_view s, double& into) {
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (!drop_plus(first, last)) return false;
  double v = 0;
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  auto [p, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || p != last || !std::isfinite(v)) return false;
#else
  // The browser build's library has no from_chars for doubles: the same
  // grammar (digits with an optional fraction and exponent, no blanks, no
  // hexadecimal, no inf or nan) checked here, and strtod in the C locale
  // for the value.
  const char* c = first;
  if (c != last && *c == '-') ++c;
  std::size_t digits = 0;
  while (c != last && *c >= '0' && *c <= '9') ++c, ++digits;
  if (c != last && *c == '.')
    for (++c; c != last && *c >= '0' && *c <= '9';) ++c, ++digits;
  if (digits == 0) return false;
  if (c != last && (*c == 'e' || *c == 'E')) {
    ++c;
    if (c != last && (*c == '+' || *c == '-')) ++c;
    std::size_t exponent = 0;
    while (c != last && *c >= '0' && *c <= '9') ++c, ++exponent;
    if (exponent == 0) return false;
  }
  if (c != last) return false;
  v = std::strtod(std::string(first, last).c_str(), nullptr);
  if (!std::isfinite(v)) return false;
#endif
  into = v;
  return true;
}

std::optional<double> parse_number(std::string_view s, double lo, double hi) {
  double v = 0;
  if (!parse_number(s, v) || v < lo || v > hi) return std::nullopt;
  return v;
}

}  // namespace ecg::text
