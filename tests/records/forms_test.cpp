// The three settings forms, driven through the real program: keys open the
// form from the next menu, the answer is typed at the prompt and the state
// is checked at the next wait.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "app/program.h"
#include "state/state.h"
#include "mouse/mouselib.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/system.h"
#include "records/forms.h"
#include "records/record.h"
#include "tests/support/support.h"

namespace ecg {
namespace {

using platform::HeadlessBackend;

// Whether the plot area's inside is all black: what a form drew there
// (frame, title, list lines) has been cleared.
bool plot_area_clear() {
  for (int y = 2; y < 399; ++y)
    for (int x = 177; x < 638; ++x)
      if (test::pixel(x, y) != 0) return false;
  return true;
}

bool has_color(int x0, int y0, int x1, int y1, int c) {
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x)
      if (test::pixel(x, y) == c) return true;
  return false;
}

// The program as start-up leaves it, for calling a form directly: the screen
// after the form is then exactly what the form left.
class Session {
 public:
  Session() { start_up(backend); }
  ~Session() { platform::attach(nullptr); }
  HeadlessBackend backend;
};

TEST(SettingsForms, ScreenPromptAndReturnToTheNextMenu) {
  struct Case {
    const char* golden;
    void (*form)();
    const char* answer;
    const int16_t* code;
    int16_t expected;
  };
  const std::array<Case, 3> cases{{
      {"lead_form", lead_ecg, "3", &leadz, 3},
      {"noise_form", noise_ecg, "1", &ha, 1},
      {"filter_form", filter_choice, "2", &p3, 2},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.golden);
    Session session;
    bool at_prompt = false;
    session.backend.call([&] {
      at_prompt = true;
      EXPECT_TRUE(test::matches_golden(c.golden));
      EXPECT_FALSE(session.backend.pointer_visible());
    });
    session.backend.type(c.answer);
    t = 1;
    c.form();
    EXPECT_TRUE(at_prompt);
    EXPECT_EQ(*c.code, c.expected);
    EXPECT_EQ(t, 1);
    EXPECT_TRUE(session.backend.pointer_visible());
    EXPECT_TRUE(plot_area_clear());
    EXPECT_EQ(test::pixel(0, 0), 2);                // the frame is drawn afresh
    EXPECT_TRUE(has_color(50, 200, 57, 207, 15));   // the "L" key piece
    EXPECT_TRUE(has_color(58, 200, 170, 207, 14));  // "ead Selection" lit
    EXPECT_FALSE(has_color(58, 250, 170, 257, 14));
  }
}

TEST(SettingsForms, AnyNumberIsStoredAsTyped) {
  struct Case {
    char key;
    const char* answer;
    const int16_t* code;
    int16_t expected;
  };
  const std::array<Case, 8> cases{{
      {'l', "7", &leadz, 7},
      {'l', "0", &leadz, 0},
      {'l', "  -1", &leadz, -1},  // blanks before the number are skipped
      {'n', "9", &ha, 9},
      {'f', "-1", &p3, -1},
      {'f', "5", &p3, 5},
      {'f', "40000", &p3, 32767},    // beyond 16 bits: the nearest 16-bit value
      {'l', "-40000", &leadz, -32768},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.key) + " " + c.answer);
    HeadlessBackend backend;
    int16_t got = -99;
    backend.key('n').key(c.key).type(c.answer).call([&] { got = *c.code; });
    test::run(backend);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(SettingsForms, NoiseChoiceResetsTheFilter) {
  HeadlessBackend backend;
  int16_t filter_before = -99, filter_after = -99, noise = -99;
  backend.key('n').key('f').type("3").call([&] { filter_before = p3; });
  backend.key('n').type("1").call([&] {
    filter_after = p3;
    noise = ha;
  });
  test::run(backend);
  EXPECT_EQ(filter_before, 3);
  EXPECT_EQ(filter_after, 0);
  EXPECT_EQ(noise, 1);
}

TEST(SettingsForms, RestOfALineFeedsTheNextPrompt) {
  // "2 3" at the lead prompt: the noise form takes the 3 without waiting,
  // so the state is already set at the next-menu wait after it.
  HeadlessBackend backend;
  int16_t lead = -99, noise = -99;
  backend.key('n').key('l').type("2 3").key('n').call([&] {
    lead = leadz;
    noise = ha;
  });
  test::run(backend);
  EXPECT_EQ(lead, 2);
  EXPECT_EQ(noise, 3);
}

TEST(SettingsForms, ALetterKeepsTheCodeAndLaterPromptsStillRead) {
  HeadlessBackend backend;
  int16_t lead = -99, noise = -99, filter = -99;
  // The letter's line is dropped whole: the 3 after it feeds nothing.
  backend.key('n').key('f').type("2").key('l').type("x 3").call([&] { lead = leadz; });
  backend.key('n').type("0").call([&] {
    noise = ha;
    filter = p3;
  });
  test::run(backend);
  EXPECT_EQ(lead, 1);
  EXPECT_EQ(noise, 0);
  EXPECT_EQ(filter, 0);
}

TEST(SettingsForms, LeadSevenSelectsV6) {
  HeadlessBackend backend;
  int16_t lead = -99;
  backend.key('n').key('l').type("7").call([&] { lead = leadz; });
  test::run(backend);
  ASSERT_EQ(lead, 7);

  ecg r = test::make_record("x", {0, 1});
  r.v6.samples[1] = 66;
  r.v6.count = 200;
  EXPECT_EQ(&::ecg::lead(r, lead), &r.v6);
  leadz = lead;
  load_lead(r, leadz);
  EXPECT_EQ(leads[1], 66.0f);
  EXPECT_EQ(tolead, 200);
}

TEST(SettingsForms, LeadSevenDrivesSimulateAndDetectQrs) {
  test::TempDir dir;
  // Lead II, V1 and V4 peak at 20, V6 at 90 with its own count.
  std::vector<int16_t> low(230, 0), high(230, 0);
  low[100] = 20;
  high[120] = 90;
  ecg r = test::make_record("normal", low);
  r.v6.samples = test::make_record("", high).v6.samples;
  r.v6.count = 200;
  test::write_records(working_file, {r});

  HeadlessBackend backend;
  int16_t count = -1, peak = -1, peak_at = -1;
  float plotted = 0;
  backend.key('n').key('l').type("7").key('s').call([&] {
    count = tolead;
    plotted = leads[120];
  });
  backend.key('d').call([&] {  // at the report's key wait
    peak = rmax;
    peak_at = rtime;
  });
  backend.key(' ');
  test::run(backend);
  EXPECT_EQ(count, 200);
  EXPECT_EQ(plotted, -90.0f);  // no noise, no filter; negated for the screen
  EXPECT_EQ(peak, 90);
  EXPECT_EQ(peak_at, 120);
}

TEST(SettingsForms, FilterFourReadsBackAsTwoAfterASimulation) {
  test::TempDir dir;
  test::write_records(working_file, {test::make_record("normal", {0, 5, 10, 5, 0})});
  HeadlessBackend backend;
  int16_t before = -1, after = -1;
  bool reopened = false;
  backend.key('n').key('f').type("4").call([&] { before = p3; }).key('s').call([&] { after = p3; });
  // The form lists the codes, not the current one: the same screen again.
  backend.key('f').call([&] {
    reopened = true;
    EXPECT_TRUE(test::matches_golden("filter_form"));
  });
  backend.type("0");
  test::run(backend);
  EXPECT_EQ(before, 4);
  EXPECT_EQ(after, 2);
  EXPECT_TRUE(reopened);
}

}  // namespace
}  // namespace ecg
