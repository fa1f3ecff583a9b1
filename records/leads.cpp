/*
 * Turns a typed lead name into its position in lead_names by trimming blanks and comparing without
 * regard to case.
 */
#include "records/leads.h"

#include <cctype>

namespace ecg {

std::optional<int> lead_index(std::string_view name) {
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
  for (std::size_t k = 0; k < lead_names.size(); ++k) {
    const std::string_view want = lead_names[k];
    // Equal lengths keep the index into name in range below, and "V" or "V10" never matches "V1".
    if (name.size() != want.size()) continue;
    bool same = true;
    for (std::size_t c = 0; c < want.size(); ++c)
      same = same && std::toupper(static_cast<unsigned char>(name[c])) == want[c];
    if (same) return static_cast<int>(k);
  }
  return std::nullopt;
}

}  // namespace ecg
