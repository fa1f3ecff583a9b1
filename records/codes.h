// The names of the settings codes, in one table for every place that shows
// or reads them: the settings forms list the labels, the lesson sheets and
// ecg-tool's help and --lead option use the names. Lead codes 1..4 are also
// the record order of the leads (II, V1, V4, V6).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ecg {

// The settings of a run: the program's codes as its forms store them.
struct Codes {
  int16_t leadz = 1, ha = 4, p3 = 0;  // the start-up settings
};

struct CodeName {
  int code;
  const char* label;  // as its form lists it after "N."
  const char* name;   // in a sentence
};

inline constexpr std::array<CodeName, 4> lead_codes{{
    {1, "lead 2", "II"},
    {2, "V1", "V1"},
    {3, "V4", "V4"},
    {4, "V6", "V6"},
}};

inline constexpr std::array<CodeName, 5> noise_codes{{
    {0, "Muscle Movement", "muscle movement"},
    {1, "PowerLine Interference", "power line"},
    {2, "Base Line Drift", "base-line drift"},
    {3, "Composite", "composite"},
    {4, "No Noise", "none"},
}};

inline constexpr std::array<CodeName, 5> filter_codes{{
    {0, "No Filter", "none"},
    {1, "Low Pass Filter (Muscle Movement)", "low-pass"},
    {2, "Band Reject Filter (PowerLine)", "band-reject"},
    {3, "High Pass Filter (Base Line Drift)", "high-pass"},
    {4, "Band Reject + HighPass (Composite)", "band-reject (+ high-pass with composite noise)"},
}};

// The row of `code`, or nullptr for a code the table does not list.
const CodeName* find_code(std::span<const CodeName> codes, int code);

// The name of the lead a lead code reads (lead_order): "II", "V1", "V4" or "V6".
const char* lead_name(int code);

// 0..3 for "II", "V1", "V4" or "V6" in any case, blanks around allowed.
std::optional<int> lead_index(std::string_view name);

}  // namespace ecg
