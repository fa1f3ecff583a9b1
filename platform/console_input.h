// Internal to the console: the typed-ahead text and the stream-like extraction
// over it, apart from the keyboard so that tests can feed it lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace platform::detail {

// Blanks as the C locale's isspace counts them: they separate answers.
inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

class LineBuffer {
 public:
  // Gives the next line entered (without its Enter), or nullopt once input
  // has ended. Called only when the buffered text is used up.
  using LineSource = std::function<std::optional<std::string>()>;

  // Skips blanks and line ends, then reads an optional sign and digits,
  // saturating to -32768..32767. No number there: the rest of that line is
  // dropped, `target` is unchanged and the result is false (later reads work).
  bool read_int(int16_t& target, const LineSource& more);
  // Skips blanks and line ends, then reads up to the next blank or line end
  // (which stays buffered). Empty when input ended first.
  std::string read_word(const LineSource& more);

  void clear() {
    text_.clear();
    pos_ = 0;
  }
  // What is still buffered, line ends as '\n'.
  std::string rest() const { return text_.substr(pos_); }

 private:
  bool skip_blanks(const LineSource& more);
  void drop_line();

  std::string text_;  // whole entered lines, each ending in '\n'
  std::size_t pos_ = 0;
};

}  // namespace platform::detail
