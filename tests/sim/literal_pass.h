// The filtering step evaluated as its formulas read: every pass designs its
// filter and transforms term by term (dft_literal, idft_literal), keeping
// nothing. What filter_step and filter_pass must give bit for bit, every
// buffer and `p3` and `i` included.
#pragma once

#include "sim/filterpass.h"

namespace ecg::test {

void literal_filter_pass(int c);
void literal_filter_step();

// The two ways through the filtering that the tests compare.
struct PassPath {
  const char* name;
  void (*step)();
  void (*pass)(int c);
};
inline constexpr PassPath fast_path{"fast", filter_step, filter_pass};
inline constexpr PassPath literal_path{"literal", literal_filter_step, literal_filter_pass};

}  // namespace ecg::test
