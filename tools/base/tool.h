// What every part of ecg-tool shares: the program's name, its exit statuses
// and its one message style ("ecg-tool: WHERE: what is wrong"), checked
// parsing of numbers typed or read from files, a few text helpers and the
// processor count. Statuses follow the WFDB applications: 1 for a usage
// error, 2 for a file that cannot be read, written or used.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "text/number.h"

namespace ecg::tool {

inline constexpr const char* program_name = "ecg-tool";
inline constexpr int exit_ok = 0;
inline constexpr int exit_usage = 1;  // bad arguments or script
inline constexpr int exit_data = 2;   // a file that cannot be read, written or used

// Where a subcommand reads standard input, writes its results and its messages.
struct Streams {
  std::istream& in;
  std::ostream& out;
  std::ostream& err;
};

// Prints "ecg-tool: WHERE: WHAT" on `err` and returns `status`.
int fail(std::ostream& err, int status, std::string_view where, std::string_view what);
// The same for a message that already starts with where ("WHERE: what").
int fail(std::ostream& err, int status, std::string_view message);

// What a command ends with: its standard output flushed, and a write that
// failed on it at any point (a full disk, a closed pipe) reported as
// "standard output: write failed" with exit_data, whatever `status` was
// (a command that failed already keeps its status).
int checked_output(std::ostream& out, std::ostream& err, int status);
// A remark, printed "ecg-tool: note: WHAT": something done otherwise than
// asked, not an error.
void remark(std::ostream& err, std::string_view what);

// Numbers are read by the one grammar of text/number.h.
using text::parse_number;
using text::parse_whole;

// `s` without the blanks (space, tab, CR, LF, FF, VT) at either end.
std::string_view trim(std::string_view s);
// ASCII letters in lower case, every other byte as it is.
std::string lower(std::string_view s);
// The runs of `s` between any of the `separators` (blanks by default),
// empty runs left out; views into `s`.
std::vector<std::string_view> words(std::string_view s, std::string_view separators = " \t");
// Bytes from outside made safe to print: printable ASCII as it is, '?' for
// any other byte.
std::string text_safe(std::string_view bytes);
// The same, cut at 80 characters ("..." after a cut), for a message.
std::string printable(std::string_view s);

// "; did you mean NAME?" for the one of `names` nearest to `typed`, when it
// is near enough to be a slip rather than another word: a prefix of at
// least three letters, or at most `edits` edits (or a third of its length,
// when more) away, an edit being one letter added, dropped, changed or two
// swapped; "" otherwise.
std::string did_you_mean(std::string_view typed, const std::vector<std::string>& names, std::size_t edits = 2);

// The processors this process may run on (its CPU affinity), at least 1.
int usable_processors();

}  // namespace ecg::tool
