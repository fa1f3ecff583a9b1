/*
 * Helpers for a command-line tool: messages, text clean-up, spelling hints, a processor count and
 * a last check of the output. The message functions return the status they are given, so a caller
 * can report and return in one statement. trim and words return views, so the text behind them
 * must outlive the result.
 */
#include "tools/base/tool.h"

#include <sched.h>

#include <algorithm>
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

void remark(std::ostream& err, std::string_view what) { err << program_name << ": note: " << what << '\n'; }

std::string_view trim(std::string_view s) {
  const auto* blanks = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  // Some byte is not a blank here, so find_last_not_of cannot return npos.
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
    // The last word may have no separator after it; npos is then cut to the size.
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
  constexpr std::size_t most = 80;
  return s.size() > most ? text_safe(s.substr(0, most)) + "..." : text_safe(s);
}

namespace {

// Edits from a to b, of one byte added, dropped or changed or two neighbours
// swapped (the optimal string alignment distance): a swap is the commonest
// slip of the fingers.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i bytes of a into the first j of b; row and column 0
  // are pure additions and drops.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // For "ab" and "ba" this gives d[0][0] + 1 = 1, where single-byte edits alone would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string did_you_mean(std::string_view typed, const std::vector<std::string>& names, std::size_t edits) {
  std::string best;
  std::size_t best_d = std::string::npos;
  for (const std::string& n : names) {
    // A prefix counts as one edit however much is left to type: "sim" reaches "simulate", five
    // additions away.
    const std::size_t d = n.rfind(typed, 0) == 0 && typed.size() >= 3 ? 1 : edit_distance(typed, n);
    // Strictly less, so the earlier name in the list wins a tie.
    if (d < best_d) {
      best_d = d;
      best = n;
    }
  }
  // Nine typed bytes allow three edits, five allow the default two. best stays empty when there
  // are no names.
  if (best.empty() || best_d > std::max<std::size_t>(edits, typed.size() / 3)) return "";
  return "; did you mean " + best + "?";
}

int usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
  return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace ecg::tool

namespace ecg::tool {

int checked_output(std::ostream& out, std::ostream& err, int status) {
  // Buffered text may fail only when it is flushed, so the stream is tested after this.
  out.flush();
  if (!out && status == exit_ok) return fail(err, exit_data, "standard output", "write failed");
  return status;
}

}  // namespace ecg::tool
