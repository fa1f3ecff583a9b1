/*
 * Formats the tool's messages, reads numbers strictly and cleans text. Both number parsers work
 * alike: drop_plus takes off a leading plus, from_chars reads, and the whole text must be used up,
 * so "12x", " 5" and an empty text are refused. trim and words return views, which stay valid only
 * as long as the text they were given.
 */
#include "tools/base/tool.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>
#include <thread>

namespace ecg::tool {

int fail(std::ostream& err, int status, std::string_view message) {
  err << program_name << ": " << message << '\n';
  return status;
}

int fail(std::ostream& err, int status, std::string_view where, std::string_view what) {
  err << program_name << ": " << where << ": " << what << '\n';
  return status;
}

void note(std::ostream& err, std::string_view what) { err << program_name << ": note: " << what << '\n'; }

namespace {

// from_chars takes a minus sign but not a plus: drops one plus not followed
// by a minus. False for "+-".
bool drop_plus(const char*& first, const char* last) {
  if (first == last || *first != '+') return true;
  ++first;
  // Without this test "+-5" would lose its plus and read as -5.
  return first == last || *first != '-';
}

}  // namespace

std::optional<long long> parse_whole(std::string_view s, long long lo, long long hi) {
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (!drop_plus(first, last)) return std::nullopt;
  long long v = 0;
  auto [p, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || p != last || v < lo || v > hi) return std::nullopt;
  return v;
}

bool parse_number(std::string_view s, double& into) {
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (!drop_plus(first, last)) return false;
  double v = 0;
  auto [p, ec] = std::from_chars(first, last, v);
  // from_chars also reads "inf" and "nan", which isfinite refuses. `into` keeps its old value on
  // any failure.
  if (ec != std::errc() || p != last || !std::isfinite(v)) return false;
  into = v;
  return true;
}

std::string_view trim(std::string_view s) {
  const auto* blanks = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::vector<std::string_view> words(std::string_view s, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t k = 0;
  while (k < s.size()) {
    k = s.find_first_not_of(separators, k);
    if (k == std::string_view::npos) break;
    // The last word may have no separator after it: npos then becomes the end of the text.
    const std::size_t end = std::min(s.find_first_of(separators, k), s.size());
    out.push_back(s.substr(k, end - k));
    k = end;
  }
  return out;
}

std::string text_safe(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    out += c >= 0x20 && c < 0x7f ? ch : '?';
  }
  return out;
}

std::string printable(std::string_view s) {
  // Exactly 80 bytes stay whole; 81 give 83 characters.
  constexpr std::size_t most = 80;
  return s.size() > most ? text_safe(s.substr(0, most)) + "..." : text_safe(s);
}

int usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call fails when the system's mask does not fit cpu_set_t. The thread count is used then,
  // and as that may be 0, the result is raised to 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace ecg::tool
