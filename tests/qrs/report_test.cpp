// The Detect QRS report: its texts, the verdict, the loading of default.dat
// (lead code, last complete record, no record at all) and the screen it
// leaves behind, on the headless backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "state/frame.h"
#include "app/program.h"
#include "state/state.h"
#include "app/report.h"
#include "mouse/mouselib.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/system.h"
#include "tests/support/support.h"

namespace ecg {
namespace {

using platform::HeadlessBackend;

// Checks the QRS report at two levels: the lines report_lines builds from given figures, and the
// screen qrs_detect draws from a record file. The line tests feed made-up figures straight in. The
// screen tests write default.dat, script a callback and a key on the headless backend, then run
// the detection, so the callback sees the report while it waits. Expected screens are drawn from
// report_lines itself, so the texts are pinned by the line tests and the golden image.
QrsResult figures(int rmax_units, int rtime_index, int width_samples) {
  QrsResult r;
  r.rmax_val = rmax_units * 0.02;
  r.rtime_val = rtime_index * 0.008;
  r.width_s = width_samples * 0.008;
  return r;
}

std::vector<std::string> texts(const std::vector<ReportLine>& lines) {
  std::vector<std::string> out;
  for (const ReportLine& l : lines) out.push_back(l.text);
  return out;
}

TEST(ReportLines, FiguresWithTwoDecimals) {
  struct Case {
    const char* name;
    QrsResult r;
    std::array<const char*, 3> expected;
  };
  // Widths are rounded, not cut: 38 samples give 38 * 0.008 = 0.304, shown as 0.30, while 11 give
  // 0.088, shown as 0.09. The sign of a negative R is kept.
  const std::array<Case, 3> cases{{
      {"74 / 60 / 38", figures(74, 60, 38), {"R Amplitude is 1.48 mv", "R Time is 0.48 sec", "QRS Width is 0.30 sec"}},
      {"negative R", figures(-60, 80, 11), {"R Amplitude is -1.20 mv", "R Time is 0.64 sec", "QRS Width is 0.09 sec"}},
      {"onset equal to end", figures(0, 0, 0), {"R Amplitude is 0.00 mv", "R Time is 0.00 sec", "QRS Width is 0.00 sec"}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<ReportLine> lines = report_lines(c.r, std::string("Normal"));
    ASSERT_EQ(lines.size(), 5u);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(lines[k + 1].text, c.expected[k]);
  }
}

TEST(ReportLines, PlacesAndColours) {
  const std::vector<ReportLine> lines = report_lines(figures(74, 60, 38), std::string("Atrial flutter"));
  struct Place {
    int color, x, y;
  };
  // Six places, because a name other than Normal adds a line for the disease after the verdict.
  constexpr std::array<Place, 6> places{{{15, 200, 100}, {14, 200, 200}, {14, 200, 250},
                                         {14, 200, 300}, {14, 200, 350}, {15, 200, 375}}};
  ASSERT_EQ(lines.size(), places.size());
  for (std::size_t k = 0; k < places.size(); ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(lines[k].color, places[k].color);
    EXPECT_EQ(lines[k].x, places[k].x);
    EXPECT_EQ(lines[k].y, places[k].y);
  }
  EXPECT_EQ(lines[0].text, "QRS COMPLEX DETECTION");
}

TEST(ReportLines, VerdictComparesTheWholeNameIgnoringCase) {
  const std::string long_name = "Wolff-Parkinson-White type B";  // 28
  const std::string name29 = long_name + "!";
  struct Case {
    std::string name;
    bool normal;
  };
  // The near misses matter here: a longer name starting with normal, a trailing blank and a
  // missing last letter must all count as abnormal, so neither a prefix match nor trimming would
  // pass.
  const std::array<Case, 8> cases{{{"Normal", true},
                                   {"NORMAL", true},
                                   {"nOrMaL", true},
                                   {"normal sinus rhythm", false},
                                   {"normal ", false},
                                   {"norma", false},
                                   {"", false},
                                   {name29, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.name + "\"");
    EXPECT_EQ(is_normal(c.name), c.normal);
    const std::vector<std::string> lines = texts(report_lines(figures(74, 60, 38), c.name));
    // An empty name also takes the abnormal branch and still gets its sixth line, which then ends
    // after "is ".
    if (c.normal) {
      ASSERT_EQ(lines.size(), 5u);
      EXPECT_EQ(lines[4], "ECG is Normal");
    } else {
      ASSERT_EQ(lines.size(), 6u);
      EXPECT_EQ(lines[4], "ECG is Abnormal");
      EXPECT_EQ(lines[5], "The Name of Disease is " + c.name) << "the name in full";
    }
  }
}

TEST(ReportLines, NoRecordSaysSoInsteadOfFigures) {
  // nullopt means no record at all, unlike an empty name, which belongs to a record. The figures
  // passed are nonzero to show that they are ignored.
  const std::vector<ReportLine> lines = report_lines(figures(74, 60, 38), std::nullopt);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, "QRS COMPLEX DETECTION");
  EXPECT_EQ(lines[1].text, "No ECG record in default.dat");
  EXPECT_EQ(lines[1].color, 14);
  EXPECT_EQ(lines[1].x, 200);
  EXPECT_EQ(lines[1].y, 200);
}

// A plain beat: R of 74 at 100, and a step around 220 so that a detection
// leaves a nonzero slot 0 behind.
std::vector<int16_t> beat() {
  std::vector<int16_t> s(230, 0);
  const std::array<int16_t, 9> qrs{-4, -8, 10, 40, 74, 45, 5, -15, -6};
  // The fifth value, 74, lands on 96 + 4 = 100, the R time the tests expect.
  for (std::size_t k = 0; k < qrs.size(); ++k) s[96 + k] = qrs[k];
  // The step climbs by 12 a sample from 0 at 216 to 72 at 222, then stays flat to the end.
  for (int k = 216; k < 230; ++k) s[k] = static_cast<int16_t>(std::min(12 * (k - 216), 72));
  return s;
}

// A session as after start-up, in a fresh working folder, with qrs_detect
// called directly so the screen it leaves can be seen before a menu loop
// draws over it.
class ReportScreen : public ::testing::Test {
 protected:
  void SetUp() override { start_up(backend_); }
  // Google Test calls TearDown before it destroys the fixture, so the backend is detached while
  // backend_ still exists.
  void TearDown() override { platform::attach(nullptr); }

  // Runs the report; `during` sees the screen while it waits for the key.
  void detect(const std::function<void()>& during, int key = ' ') {
    bool seen = false;
    // The callback is queued ahead of the key, so it runs before the key that ends the report is
    // delivered. It may capture locals by reference because qrs_detect returns before they go out
    // of scope.
    backend_.call([&] {
      EXPECT_FALSE(driver_status().visible) << "pointer hidden during the report";
      during();
      seen = true;
    });
    backend_.key(key);
    qrs_detect();
    // Without this check, a report that never waited would skip the expectations in `during` and
    // the test would still pass.
    EXPECT_TRUE(seen);
  }

  // Declared before backend_, so the temporary folder exists before SetUp starts the session and
  // is removed only after the backend is gone.
  test::TempDir dir_;
  HeadlessBackend backend_;
};

// The screen holds exactly the frame and these texts.
void expect_report_screen(const std::vector<ReportLine>& lines) {
  // The expected picture is drawn on a separate framebuffer with its own painter, leaving the real
  // screen untouched. Comparing every pixel means a leftover menu or a visible pointer fails as
  // surely as a wrong text.
  platform::Framebuffer fb;
  platform::Painter p(fb);
  p.reset();
  p.setcolor(2);
  p.rectangle(30, 50, 610, 430);
  for (const ReportLine& l : lines) {
    p.setcolor(l.color);
    p.outtextxy(l.x, l.y, l.text);
  }
  EXPECT_TRUE(fb.pixels() == platform::screen().pixels()) << "report screen differs";
}

TEST_F(ReportScreen, MatchesGolden) {
  // A name of the full 29 characters, shown whole past the frame's edge.
  const std::string name = "Left posterior fascicular blk";
  ASSERT_EQ(name.size(), 29u);
  test::write_records(working_file, {test::make_record(name, beat())});
  detect([] { EXPECT_TRUE(test::matches_golden("qrs_report")); });
}

TEST_F(ReportScreen, AnyKeyEndsItAndTheNextMenuComesBackWithItemTwo) {
  test::write_records(working_file, {test::make_record("Normal", beat())});
  detect([] {}, 'm');  // a menu key: consumed by the report
  // No key may be left waiting, or the menu would act on the 'm' next.
  EXPECT_FALSE(platform::kbhit());
  EXPECT_EQ(t, 1);
  EXPECT_TRUE(driver_status().visible);
  EXPECT_EQ(platform::getcolor(), 15);

  // The screen is saved before it is cleared, then next_menu(2) is drawn alone on the empty screen
  // to give the picture it must equal.
  const std::vector<uint8_t> after = platform::screen().pixels();
  platform::clearviewport();
  t = 0;
  next_menu(2);
  EXPECT_TRUE(after == platform::screen().pixels()) << "not a cleared screen with next_menu(2)";
  // Comparing two drawings of the same menu would not notice a missing highlight in both, so
  // yellow pixels are looked for directly. Only their presence is tested, which keeps the check
  // independent of glyph shapes.
  int yellow = 0;
  for (int y = 200; y <= 207; ++y)
    for (int x = 58; x < 58 + 13 * 8; ++x) yellow += test::pixel(x, y) == 14;
  EXPECT_GT(yellow, 0) << "Lead Selection highlighted";
}

TEST_F(ReportScreen, LeadCodesOutsideOneToFourAnalyseV6) {
  ecg rec = test::make_record("Normal", beat());
  // V6 gets a peak that differs from the beat in size, place and sample count, so each of the
  // three globals tells which lead was analysed.
  rec.v6.samples.fill(0);
  rec.v6.samples[80] = -60;
  rec.v6.count = 200;
  test::write_records(working_file, {rec});
  struct Case {
    int16_t leadz, rmax, rtime, tolead;
  };
  // Code 4 is V6's own and sets the standard for 0, 7 and -1; code 1 shows that a valid code still
  // picks another lead.
  constexpr std::array<Case, 5> cases{{{0, -60, 80, 200}, {7, -60, 80, 200}, {-1, -60, 80, 200},
                                       {4, -60, 80, 200}, {1, 74, 100, 230}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.leadz);
    // All cases run in one session, and a detection can affect the one after it, so each case
    // starts by dropping the last result.
    forget_detection();
    leadz = c.leadz;
    detect([&] {
      EXPECT_EQ(rmax, c.rmax);
      EXPECT_EQ(rtime, c.rtime);
      EXPECT_EQ(tolead, c.tolead);
    });
  }
}

TEST_F(ReportScreen, UsesTheLastCompleteRecordAndItsName) {
  std::vector<int16_t> second(230, 0);
  second[60] = 50;
  const std::vector<ecg> records{test::make_record("Normal", beat()), test::make_record("Sinus tachycardia", second)};
  // The 100 extra bytes are far less than a record, so the second record remains the last complete
  // one. Its peak of 50 at 60 cannot be confused with the first record's 74 at 100.
  test::write_records(working_file, records, 100);  // then an incomplete record
  detect([] {
    EXPECT_EQ(rmax, 50);
    EXPECT_EQ(rtime, 60);
    // Onset 57, end 62 (tests/data/make_qrs_reference.py's model).
    expect_report_screen(report_lines(figures(50, 60, 5), std::string("Sinus tachycardia")));
  });
}

TEST_F(ReportScreen, NoCompleteRecordShowsNoFigures) {
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  // 1880 bytes is one short of a whole record, the largest file that still holds none.
  const std::array<Case, 3> cases{{
      {"missing file", [] {}},
      {"shorter than a record", [] { test::write_records(working_file, {}, 1880); }},
      {"empty file", [] { test::write_records(working_file, {}); }},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing the file first keeps one case's file from reaching the next, and makes "missing
    // file" true without any further step.
    std::remove(working_file);
    c.make();
    // Buffers left by an earlier operation must not be shown as a result.
    leads.fill(0.0f);
    leads[50] = 74.0f;
    tolead = 230;
    detect([] {
      expect_report_screen({{15, 200, 100, "QRS COMPLEX DETECTION"}, {14, 200, 200, "No ECG record in default.dat"}});
    });
  }
}

TEST_F(ReportScreen, ShowsTheFiguresOfTheLoadedRecord) {
  test::write_records(working_file, {test::make_record("normal", beat())});
  detect([] {
    // R of 74 at 100, onset 94, end 105 (tests/data/make_qrs_reference.py's
    // model): 1.48 mV, 0.80 s, 0.09 s.
    const std::vector<ReportLine> lines = report_lines(figures(74, 100, 11), std::string("normal"));
    EXPECT_EQ(lines[3].text, "QRS Width is 0.09 sec");
    expect_report_screen(lines);
  });
}

TEST_F(ReportScreen, SecondDetectionInARowReportsAnotherWidth) {
  test::write_records(working_file, {test::make_record("Normal", beat())});
  // Reads the pixels of the width line alone: it starts at (200, 300), is 8 pixels high, and its
  // 21 characters of 8 pixels fit well inside the 200 columns.
  auto width_row = [] {
    std::vector<uint8_t> row;
    for (int y = 300; y <= 307; ++y)
      for (int x = 200; x < 400; ++x) row.push_back(static_cast<uint8_t>(test::pixel(x, y)));
    return row;
  };
  std::vector<uint8_t> first, second;
  detect([&] { first = width_row(); });
  EXPECT_EQ(leads[0], -144.0f) << "slot 0 carries into the next detection";
  // Nothing is reset between the two detections, on purpose: the same record now gives 87 samples,
  // 87 * 0.008 = 0.696 s, because the first run left -144 in slot 0.
  detect([&] {
    second = width_row();
    // Onset 94 -> 16 through q0 = -144: 0.09 s, then 0.70 s.
    expect_report_screen(report_lines(figures(74, 100, 87), std::string("Normal")));
  });
  EXPECT_NE(first, second);
}

TEST(DetectCommand, FromTheNextMenuTheKeyStaysWithTheReport) {
  test::TempDir dir;
  test::write_records(working_file, {test::make_record("Normal", beat())});
  HeadlessBackend b;
  // The callbacks only set flags; checking these after the run also catches a callback that was
  // never reached.
  bool in_report = false, back = false;
  b.key('n').passes(1).key('d');
  b.call([&] {
    in_report = std::string(current_screen()) == "qrs report";
    EXPECT_EQ(rmax, 74);
  });
  // Two passes after the key give the menu time to react to it, so still being on the next menu
  // shows that the report took the key.
  b.key('m').passes(2);  // would switch to the main menu if the menu saw it
  b.call([&] { back = std::string(current_screen()) == "next menu"; });
  EXPECT_EQ(test::run(b), ended_by_script);
  platform::attach(nullptr);  // `b` goes before the static `cat` does
  EXPECT_TRUE(in_report);
  EXPECT_TRUE(back);
}

}  // namespace
}  // namespace ecg
