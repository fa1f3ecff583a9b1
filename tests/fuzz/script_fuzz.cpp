// The play-script and lesson parser on fuzzed text, with the lesson's rules
// and each step's goal worked out from what it parsed.
#include <cstdint>
#include <string_view>

#include "tests/fuzz/fuzz_support.h"
#include "tools/lesson/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  ecg::fuzz::NullStream err;
  const auto script =
      ecg::tool::parse_script(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz", err);
  if (!script) return 0;
  for (const ecg::tool::Command& c : script->commands)
    if (c.line < 1 || c.step >= static_cast<int>(script->steps.size())) __builtin_trap();
  // From the first step on, the steps split the commands in order, without
  // gaps or overlaps, to the last command.
  std::size_t end = script->steps.empty() ? script->commands.size() : script->steps[0].first;
  for (const ecg::tool::Step& st : script->steps) {
    if (st.first != end || st.end < st.first || st.end > script->commands.size()) __builtin_trap();
    end = st.end;
    for (const ecg::tool::Question& q : st.questions)
      if (q.answer.empty()) __builtin_trap();
    ecg::tool::step_goal(*script, st);
  }
  if (end != script->commands.size()) __builtin_trap();
  ecg::tool::lesson_problems(*script);
  return 0;
}
