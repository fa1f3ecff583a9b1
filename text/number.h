// Numbers as text, both ways, for every layer: the formats the outputs
// print and the one grammar that typed and stored numbers are read by.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace ecg::text {

// What a number that is not finite reads as: "nan", "inf", "-inf"; JSON's
// "null"; or nothing (an empty cell).
enum class NonFinite { words, null, empty };
// Whether a negative zero keeps its sign ("-0": the bits of a negated
// buffer, as a dump shows them) or reads as "0" (a figure for a reader).
enum class NegativeZero { kept, unsigned_zero };

// `v` with `digits` significant digits (1..17), as printf's %.Ng: 9 digits
// read a float back, 17 a double.
std::string significant(double v, int digits, NonFinite nf = NonFinite::words,
                        NegativeZero z = NegativeZero::kept);
// The shortest text that reads back as `v` (std::to_chars), "null" when
// not finite.
std::string shortest(double v);
// `v` with `decimals` decimals (printf's %.Nf), as long as it needs.
std::string fixed(double v, int decimals);
// The same without trailing zeros (nor a trailing point), "-0" as "0" and
// "null" when not finite: seconds and millivolts of a JSON file.
std::string trimmed(double v, int decimals);

// A whole number lo..hi in decimal with an optional sign, nothing else.
std::optional<long long> parse_whole(std::string_view s, long long lo, long long hi);
// The same within the range of `T`; sets `into` and returns true when it is one.
template <class T>
bool parse_whole(std::string_view s, T& into) {
  static_assert(std::is_integral_v<T> && std::is_signed_v<T> && sizeof(T) <= sizeof(long long));
  auto v = parse_whole(s, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  if (v) into = static_cast<T>(*v);
  return v.has_value();
}
// A finite decimal number (optional sign, fraction and exponent), nothing
// else: no blanks, no hexadecimal, no inf or nan; sets `into` and returns
// true when it is one.
bool parse_number(std::string_view s, double& into);
// The same, lo..hi.
std::optional<double> parse_number(std::string_view s, double lo, double hi);

}  // namespace ecg::text
