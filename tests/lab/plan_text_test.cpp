// The web page's text for a design of one's own and extra noises: read by
// ecg-tool's rules for the same options, every fault named.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "lab/design.h"
#include "lab/plan_text.h"

namespace ecg::lab {
namespace {

TEST(PlanText, ReadsEveryPartAsTheOptionsDo) {
  const PlanText none = parse_plan_text("");
  EXPECT_EQ(none.error, "");
  EXPECT_FALSE(none.own);
  EXPECT_EQ(none.plan, RunPlan{});

  const PlanText p = parse_plan_text("design=bandstop:49-51&taps=51&window=kaiser:8.6&smoothing=0&gain=2.5&mains=60"
                                     "&mains_mv=0.3&white=20");
  ASSERT_EQ(p.error, "");
  EXPECT_TRUE(p.own);
  FirDesign d = *parse_design("bandstop:49-51");
  d.taps = 51;
  ASSERT_TRUE(parse_window("kaiser:8.6", d));
  EXPECT_EQ(p.plan.filter.design, d);
  EXPECT_FALSE(p.plan.filter.smoothing);
  EXPECT_EQ(p.plan.noise.gain, 2.5);
  EXPECT_EQ(p.plan.noise.mains_hz, 60);
  EXPECT_EQ(p.plan.noise.mains_mv, 0.3);
  EXPECT_EQ(p.plan.noise.white_snr_db, 20.0);

  // Noises alone keep the program's filter; a design alone its Blackman window.
  const PlanText mains = parse_plan_text("mains=50");
  EXPECT_TRUE(mains.own);
  EXPECT_FALSE(mains.plan.filter.design);
  EXPECT_EQ(mains.plan.noise.mains_hz, 50);
  EXPECT_EQ(parse_plan_text("design=lowpass:30").plan.filter.design, parse_design("lowpass:30"));
  // The textbook form and unit gain, as --symmetric and --unit-gain.
  FirDesign textbook = *parse_design("highpass:10");
  textbook.taps = 51;
  textbook.form = FirForm::symmetric;
  textbook.scale = FirScale::unit_gain;
  EXPECT_EQ(parse_plan_text("design=highpass:10&taps=51&symmetric=1&unit_gain=1").plan.filter.design, textbook);
  // What the program does anyway is no plan of one's own.
  EXPECT_FALSE(parse_plan_text("gain=1&smoothing=1").own);
}

TEST(PlanText, NamesWhatIsWrong) {
  const std::array<std::pair<const char*, const char*>, 16> cases{{
      {"design=bandstop:30-20", "design 'bandstop:30-20' must be TYPE:F1"},
      {"design=notch:50", "design 'notch:50' must be"},
      {"design=lowpass:30&taps=0", "taps '0' must be a whole number from 1 to 230"},
      {"design=lowpass:30&taps=2.5", "taps '2.5' must be a whole number"},
      {"design=lowpass:30&window=gauss", "window 'gauss' must be rect, hann"},
      {"taps=51", "taps only with design (the program's filters are the lead's length)"},
      {"window=hann", "window only with design (the program's filters use the Blackman window)"},
      {"symmetric=1", "symmetric only with design"},
      {"unit_gain=1&gain=2", "unit_gain only with design"},
      {"design=lowpass:30&symmetric=yes", "symmetric 'yes' must be 0 or 1"},
      // Even taps of the textbook form are 0 at 62.5 Hz: nothing to scale by.
      {"design=highpass:10&taps=50&symmetric=1&unit_gain=1", "unit_gain: the design passes nothing at 62.5 Hz"},
      {"smoothing=2", "smoothing '2' must be 0 or 1"},
      {"gain=101", "gain '101' must be a number from 0 to 100"},
      {"mains=55", "mains '55' must be 50 or 60 (Hz)"},
      {"mains_mv=0.3", "mains_mv only with mains 50 or 60"},
      {"white=1e9&gain=nan", "white '1e9' must be a number from -40 to 100 (dB)"},
  }};
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    const PlanText p = parse_plan_text(text);
    EXPECT_EQ(p.error.rfind(error, 0), 0u) << p.error;
  }
  EXPECT_EQ(parse_plan_text("lead=1").error, "no option named lead");
}

}  // namespace
}  // namespace ecg::lab
