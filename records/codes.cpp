/*
 * Finds rows of the code tables by walking them in order, so the first match wins.
 */
#include "records/codes.h"

#include <cctype>

#include "records/record.h"

namespace ecg {

const CodeName* find_code(std::span<const CodeName> codes, int code) {
  for (const CodeName& c : codes)
    if (c.code == code) return &c;
  return nullptr;
}

// The index is not checked: lead_order must give 0..3, and lead_codes must keep its rows in that
// order.
const char* lead_name(int code) { return lead_codes[static_cast<std::size_t>(lead_order(code))].name; }

std::optional<int> lead_index(std::string_view name) {
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
  for (std::size_t k = 0; k < lead_codes.size(); ++k) {
    const std::string_view want = lead_codes[k].name;
    if (name.size() != want.size()) continue;
    bool same = true;
    // Only the typed name is upper-cased, so table names must be upper case: " v4 " trims to "v4",
    // matches "V4" and gives 2.
    for (std::size_t c = 0; c < want.size(); ++c)
      same = same && std::toupper(static_cast<unsigned char>(name[c])) == want[c];
    if (same) return static_cast<int>(k);
  }
  return std::nullopt;
}

}  // namespace ecg
