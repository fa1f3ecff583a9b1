// The play-script parser on fuzzed text.
#include <cstdint>
#include <string_view>

#include "tests/fuzz/fuzz_support.h"
#include "tools/ecg-tool/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ecg::fuzz::NullStream err;
  const auto script =
      ecg::tool::parse_script(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", err);
  if (script)
    for (const ecg::tool::Command& c : script->commands)
      if (c.line < 1) __builtin_trap();  // every command comes from a line
  return 0;
}
