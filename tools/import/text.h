// Small text helpers shared by the importer's readers.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

namespace ecg::import {

inline std::string_view trim(std::string_view s) {
  const auto* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

inline std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Text from a file made safe to print in a message: bytes outside printable
// ASCII become '?', and it is cut at 80 characters.
inline std::string printable(std::string_view s) {
  std::string out;
  for (char c : s.substr(0, 80)) {
    const auto u = static_cast<unsigned char>(c);
    out += u >= 0x20 && u < 0x7f ? c : '?';
  }
  if (s.size() > 80) out += "...";
  return out;
}

}  // namespace ecg::import
