// The console's number and word extraction over fuzzed typed lines. The
// first byte picks the order of the reads (bit k: read k+1 is a number),
// the rest is the typed text, split into lines at '\n'.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned order = data[0];
  std::vector<std::string> lines(1);
  for (std::size_t k = 1; k < size; ++k) {
    if (data[k] == '\n') lines.emplace_back();
    else lines.back() += static_cast<char>(data[k]);
  }
  std::size_t next = 0;
  const platform::detail::LineBuffer::LineSource more = [&]() -> std::optional<std::string> {
    if (next == lines.size()) return std::nullopt;
    return lines[next++];
  };
  platform::detail::LineBuffer buffer;
  for (int k = 0; k < 8; ++k) {
    if (order >> k & 1) {
      int16_t v = 7;
      buffer.read_int(v, more);
    } else {
      const std::string word = buffer.read_word(more);
      for (char c : word)
        if (platform::detail::is_blank(c)) __builtin_trap();  // a word never holds a blank
    }
  }
  return 0;
}
