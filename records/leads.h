// The four leads of a record by name, in record order and in the order of
// the lead codes 1..4: II, V1, V4, V6. One reading of a lead name for every
// place that takes one.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace ecg {

inline constexpr std::array<const char*, 4> lead_names{"II", "V1", "V4", "V6"};

// 0..3 for "II", "V1", "V4" or "V6" in any case, blanks around allowed.
std::optional<int> lead_index(std::string_view name);

}  // namespace ecg
