// The numbers every layer prints and reads: the one grammar typed and stored
// numbers are read by, and the formats the outputs print.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "text/number.h"

namespace ecg::text {
namespace {

// Checks the text forms of numbers in both directions through tables, each row giving an input and
// the exact result wanted. Reading comes first: one list of texts goes through the whole-number
// parser, the number parser and its range form, then whole numbers are pushed to the ends of
// int16_t and long long. Printing follows in the significant, shortest, fixed and trimmed forms,
// with NaN, the infinities and negative zero among the inputs. The SCOPED_TRACE in the loops puts
// a row's text into the failure message.
TEST(NumberText, NumbersAreWholeTextsOnly) {
  struct Case {
    const char* text;
    std::optional<long long> whole;  // in -5..5
    std::optional<double> number;
  };
  constexpr auto none = std::nullopt;
  const std::array<Case, 15> cases{{{"5", 5, 5.0},
                                    {"+5", 5, 5.0},
                                    {"-5", -5, -5.0},
                                    {"6", none, 6.0},
                                    {"1.0", none, 1.0},
                                    {"+1e3", none, 1000.0},
                                    {"+-5", none, none},
                                    {"", none, none},
                                    {" 1", none, none},
                                    {"1 ", none, none},
                                    {"0x1", none, none},
                                    {"1,5", none, none},
                                    {"1e999", none, none},
                                    {"nan", none, none},
                                    {"inf", none, none}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_whole(c.text, -5, 5), c.whole);
    // No row reads as -1, so a v still at -1 after the call shows that a refused text did not
    // touch it.
    double v = -1;
    EXPECT_EQ(parse_number(c.text, v), c.number.has_value());
    EXPECT_EQ(v, c.number.value_or(-1));  // left as it was when refused
    // The range form reads the same grammar and then holds the bounds.
    const auto in_range = parse_number(c.text, -10.0, 10.0);
    // "6" is refused as a whole number in -5..5 but passes here, while "+1e3" is a valid number
    // that the bound of 10 turns away.
    EXPECT_EQ(in_range, c.number && *c.number >= -10 && *c.number <= 10 ? c.number : std::nullopt);
  }
  int16_t small = 0;
  // With no bounds passed, the limits are those of the variable's type: -32768 is the lowest
  // int16_t and 32768 is one above the highest.
  EXPECT_TRUE(parse_whole("-32768", small));
  EXPECT_EQ(small, -32768);
  EXPECT_FALSE(parse_whole("32768", small));
  EXPECT_EQ(small, -32768);  // left as it was
  // The whole range of the widest type, and one past either end.
  long long wide = 0;
  EXPECT_TRUE(parse_whole("-9223372036854775808", wide));
  EXPECT_EQ(wide, std::numeric_limits<long long>::min());
  EXPECT_TRUE(parse_whole("+9223372036854775807", wide));
  EXPECT_EQ(wide, std::numeric_limits<long long>::max());
  EXPECT_FALSE(parse_whole("9223372036854775808", wide));
  EXPECT_FALSE(parse_whole("-9223372036854775809", wide));
  EXPECT_FALSE(parse_whole("-", wide));
  EXPECT_FALSE(parse_whole("-+1", wide));
}

TEST(NumberText, FormatsKeepTheirDigitsAndSayWhatIsNotFinite) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  struct Case {
    double v;
    int digits;
    NonFinite nf;
    NegativeZero z;
    const char* text;
  };
  // Digits count from the first nonzero one, so 1.0 / 3 at 6 gives 0.333333, and 123456789.0 at 6
  // needs an exponent. Nine digits tell any two floats apart and seventeen any two doubles.
  const std::array<Case, 12> cases{{
      {0.1f, 9, NonFinite::words, NegativeZero::kept, "0.100000001"},  // a float read back
      {0.1, 17, NonFinite::words, NegativeZero::kept, "0.10000000000000001"},
      {1.0 / 3, 6, NonFinite::words, NegativeZero::kept, "0.333333"},
      {123456789.0, 6, NonFinite::words, NegativeZero::kept, "1.23457e+08"},
      {-0.0, 9, NonFinite::words, NegativeZero::kept, "-0"},
      {-0.0, 9, NonFinite::null, NegativeZero::unsigned_zero, "0"},
      {nan, 9, NonFinite::words, NegativeZero::kept, "nan"},
      {inf, 9, NonFinite::words, NegativeZero::kept, "inf"},
      {-inf, 9, NonFinite::words, NegativeZero::kept, "-inf"},
      {nan, 9, NonFinite::null, NegativeZero::kept, "null"},
      {-inf, 6, NonFinite::null, NegativeZero::kept, "null"},
      {inf, 9, NonFinite::empty, NegativeZero::kept, ""},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(significant(c.v, c.digits, c.nf, c.z), c.text);
  }
  EXPECT_EQ(shortest(0.1), "0.1");
  EXPECT_EQ(shortest(nan), "null");
  EXPECT_EQ(fixed(2.5, 3), "2.500");
  // A minus sign and the 301 digits of 1e300 make 302 characters.
  EXPECT_EQ(fixed(-1e300, 0).size(), 302u);  // the longest doubles fit
}

// The second argument limits the decimals: at 4, -0.00001 rounds to zero and must lose its sign
// too, while the zeros of 100 stay because they stand before the point.
TEST(NumberText, TrimmedDropsTrailingZerosOnly) {
  const std::array<std::pair<double, const char*>, 7> cases{{
      {1.25, "1.25"}, {1.5, "1.5"}, {2.0, "2"}, {100.0, "100"}, {-0.00001, "0"}, {-1.2, "-1.2"},
      {std::nan(""), "null"}}};
  for (const auto& [v, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(trimmed(v, 4), text);
  }
}

}  // namespace
}  // namespace ecg::text
