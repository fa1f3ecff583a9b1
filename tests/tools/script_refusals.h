// A table of script or lesson lines the reader refuses, each with the whole
// message it must print: one check for the play scripts and the lessons,
// which share the reader.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <sstream>
#include <string>

#include "tools/lesson/script.h"

namespace ecg::test {

struct Refusal {
  const char* text;
  const char* err;  // without "ecg-tool: " and the newline
};

inline void expect_refused(std::span<const Refusal> cases) {
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.text);
    std::ostringstream err;
    EXPECT_FALSE(tool::parse_script(c.text, "s", err).has_value());
    EXPECT_EQ(err.str(), std::string("ecg-tool: ") + c.err + "\n");
  }
}

}  // namespace ecg::test
