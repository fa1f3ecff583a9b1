// The screen's text as the drawing verbs leave it: a table of drawing steps
// on a painter of its own, then the program's own screens through the
// headless backend (menus, tips, prompts and typing, a message, the
// readout, the QRS report) together with what the program is reading.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/screen_text.h"
#include "platform/system.h"
#include "tests/support/support.h"

namespace platform {
namespace {

// Lines as "x,y:text", one a line.
std::string shown(const ScreenText& st) {
  std::string out;
  // Every line ends in a newline, so the searches below that include it also prove that nothing
  // follows the text on that line.
  for (const ScreenText::Line& l : st.lines()) out += std::to_string(l.x) + ',' + std::to_string(l.y) + ':' + l.text + '\n';
  return out;
}

struct DrawCase {
  const char* name;
  std::function<void(Painter&)> draw;
  const char* expected;
};

// Character cells are 8 pixels square here, which is where the expected positions come from. Each
// case states the whole remaining text, so leftovers fail as well as losses.
TEST(ScreenText, FollowsTheDrawingVerbs) {
  const std::array<DrawCase, 11> cases{{
      {"a string", [](Painter& p) { p.outtextxy(10, 20, "Main Menu"); }, "10,20:Main Menu\n"},
      {"a letter and the rest of its word join",
       [](Painter& p) {
         // The F fills 50 to 57 and the rest starts at 58, so the two join into one line although
         // the colour changes between them.
         p.outtextxy(50, 150, "F");
         p.setcolor(2);
         p.outtextxy(58, 150, "ile");
       },
       "50,150:File\n"},
      {"newer text over older replaces what it covers; the rest stays, as on the screen",
       [](Painter& p) {
         // The new text has 19 characters and ends before 220 + 19 * 8 = 372. What is left of the
         // old 30 characters starts there and stays a line of its own, although the two touch.
         p.outtextxy(220, 440, "Simulate The Selected ECG File");
         p.outtextxy(220, 440, "Select The ECG Lead");
       },
       "220,440:Select The ECG Lead\n372,440:ed ECG File\n"},
      {"colour 0 erases, blocks and all",
       [](Painter& p) {
         // The figures start at 500 + 7 * 8 = 556 and end at 587. The five blocks run from 555 to
         // 594, so they cover all the figures and one pixel column of the blank before them.
         p.outtextxy(500, 445, "Time : 0.52");
         p.setcolor(0);
         p.outtextxy(555, 445, std::string(5, char(219)));
       },
       "500,445:Time :\n"},
      {"a cleared viewport takes its text",
       [](Painter& p) {
         p.outtextxy(220, 440, "Puts Next Menu");
         p.outtextxy(220, 460, "Default Lead is V6");
         p.outtextxy(20, 30, "Simulate");
         p.setviewport(220, 430, 470, 470, 1);
         p.clearviewport();
       },
       "20,30:Simulate\n"},
      {"a bar covers text under its face only",
       [](Painter& p) {
         // The bar spans 16 to 31, which is exactly the cells of c and d. The line splits in two,
         // and the second part starts at 4 * 8 = 32.
         p.outtextxy(0, 0, "abcdefgh");
         p.setfillstyle(interleave_fill, 1);
         p.bar3d(16, 0, 31, 7, 0, 0);
       },
       "0,0:ab\n32,0:efgh\n"},
      {"viewport-relative and clipped: a cell partly inside stays",
       [](Painter& p) {
         // The text runs from 96 to 143 while the viewport shows 100 to 139. The first and last
         // cells are both cut, and both characters are kept whole.
         p.setviewport(100, 100, 139, 139, 1);
         p.outtextxy(-4, 0, "xyz123");
       },
       "96,100:xyz123\n"},
      {"the screen's edge clips the readout",
       [](Painter& p) { p.outtextxy(500, 410, "Amplitude : 0.000000"); }, "500,410:Amplitude : 0.0000\n"},
      {"text outside the clip box is not kept",
       [](Painter& p) {
         p.setviewport(0, 0, 99, 99, 1);
         p.outtextxy(0, 120, "below");
         p.outtextxy(200, 0, "right");
       },
       ""},
      {"lines and pixels leave text alone",
       [](Painter& p) {
         p.outtextxy(0, 0, "grid");
         p.line(0, 3, 100, 3);
         p.putpixel(1, 1, 9);
       },
       "0,0:grid\n"},
      {"reading order: top to bottom, then left to right",
       [](Painter& p) {
         p.outtextxy(120, 50, "b");
         p.outtextxy(20, 50, "a");
         p.outtextxy(20, 30, "top");
       },
       "20,30:top\n20,50:a\n120,50:b\n"},
  }};
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    Framebuffer fb;
    ScreenText st;
    // The painter writes to the framebuffer and reports to the screen text. All three objects are
    // new for each case, so no colour, viewport or text carries over.
    Painter p(fb, &st);
    c.draw(p);
    EXPECT_EQ(shown(st), c.expected);
  }
}

TEST(ScreenText, ChangesOnlyGrowTheGeneration) {
  ScreenText st;
  const uint64_t start = st.generation();
  // Painting over an empty area must not count as a change; only the text that follows may raise
  // the number, by whatever amount.
  st.paint({0, 0, 10, 10});  // nothing there: no change
  EXPECT_EQ(st.generation(), start);
  st.text(0, 0, 8, "a", ScreenText::Ink::over, {0, 0, 639, 479});
  EXPECT_GT(st.generation(), start);
}

// The program's screens: the screen text and what is being read at each
// call step of the script.
struct Seen {
  std::string text;
  Reading reading;
};

TEST(ScreenText, TheProgramsScreens) {
  ecg::test::TempDir dir;
  // One record whose QRS report has lines to read.
  ecg::test::write_records("default.dat", {ecg::test::make_record("Normal", std::vector<int16_t>(230, 0))});
  HeadlessBackend b;
  std::vector<Seen> seen;
  // This only queues a step. The inner function runs when the script reaches it, so seen is filled
  // during the run, and the numbers on the right are its indexes.
  const auto look = [&] { b.call([&] { seen.push_back({shown(screen_text()), reading()}); }); };
  b.passes(2);
  look();                                          // 0: main menu
  b.move(60, 202).passes(1);
  look();                                          // 1: Next Menu's tip
  b.key('n').passes(1);
  // The pointer goes over Simulate first and the Lead item second, so that the shorter tip is
  // drawn on top of the longer one.
  b.move(60, 152).passes(1).move(60, 202).passes(1);
  look();                                          // 2: next menu, the Lead tip over Simulate's
  b.move(300, 200).passes(1);
  look();                                          // 3: the readout
  // Types 39 and then a backspace (8), which should leave only the 3.
  b.key('n').passes(1).key('3').key('9').key(8).passes(1);
  look();                                          // 4: the noise prompt, typed and corrected
  b.key(13).passes(1).key('m').passes(1).key('f').passes(1);
  // No record called "no" exists in the temporary folder, so the Enter that follows brings up the
  // message.
  b.key('n').key('o').passes(1);
  look();                                          // 5: File: the listing and a name typed
  b.key(13).passes(1);
  look();                                          // 6: the message
  b.key(' ').passes(1).key('n').passes(1).key('d').passes(1);
  look();                                          // 7: the QRS report
  // Plays the whole script; until here nothing has been drawn or recorded.
  ecg::test::run(b);
  // The checks below index up to seen[7], so a script that stopped early must end the test here.
  ASSERT_EQ(seen.size(), 8u);

  // The first screen is compared whole, which also shows that no tip is up yet. Later screens hold
  // more text and are searched for single lines.
  EXPECT_EQ(seen[0].text, "50,30:Main Menu\n50,150:File\n50,200:Next Menu\n50,250:Exit\n");
  EXPECT_EQ(seen[0].reading, Reading::menu);
  EXPECT_NE(seen[1].text.find("220,440:Puts Next Menu\n"), std::string::npos) << seen[1].text;
  // The Lead tip's one row over Simulate's two: its second row stays.
  EXPECT_NE(seen[2].text.find("50,30:Next Menu\n"), std::string::npos) << seen[2].text;
  EXPECT_NE(seen[2].text.find("50,400:Detect QRS\n"), std::string::npos) << seen[2].text;
  EXPECT_NE(seen[2].text.find("220,440:Select The ECG Lead\n372,440:ed ECG File\n220,460:Default Lead is V6\n"),
            std::string::npos)
      << seen[2].text;
  // The old title sat at the same place as the new one, so finding it would mean the menu change
  // had not cleared the screen's text.
  EXPECT_EQ(seen[2].text.find("50,30:Main Menu"), std::string::npos) << seen[2].text;
  // The eighteenth character starts at 500 + 17 * 8 = 636, still on the 640 pixel wide screen; the
  // two after it start beyond the edge and are dropped.
  EXPECT_NE(seen[3].text.find("500,410:Amplitude : 0.0000\n"), std::string::npos) << seen[3].text;
  EXPECT_NE(seen[3].text.find("500,445:Time : 0.50\n"), std::string::npos) << seen[3].text;
  EXPECT_NE(seen[3].text.find("510,425:(mV)\n"), std::string::npos) << seen[3].text;
  EXPECT_NE(seen[4].text.find("170,80:SELECT THE TYPE OF NOISE TO SIMULATE\n"), std::string::npos) << seen[4].text;
  EXPECT_NE(seen[4].text.find("232,384:>>3\n"), std::string::npos) << seen[4].text;
  // The deleted 9 must be gone from the whole screen, not just from the prompt's line.
  EXPECT_EQ(seen[4].text.find(">>39"), std::string::npos) << seen[4].text;
  EXPECT_EQ(seen[4].reading, Reading::number);
  EXPECT_NE(seen[5].text.find("20,30:default.dat\n"), std::string::npos) << seen[5].text;
  EXPECT_NE(seen[5].text.find("300,200:Enter A File Name :\n"), std::string::npos) << seen[5].text;
  EXPECT_NE(seen[5].text.find(">>no\n"), std::string::npos) << seen[5].text;
  EXPECT_EQ(seen[5].reading, Reading::word);
  EXPECT_NE(seen[6].text.find("232,320:Cannot open no\n"), std::string::npos) << seen[6].text;
  EXPECT_EQ(seen[6].reading, Reading::key);
  EXPECT_NE(seen[7].text.find("200,100:QRS COMPLEX DETECTION\n"), std::string::npos) << seen[7].text;
  EXPECT_NE(seen[7].text.find("200,350:ECG is Normal\n"), std::string::npos) << seen[7].text;
  EXPECT_EQ(seen[7].reading, Reading::key);
}

}  // namespace
}  // namespace platform
