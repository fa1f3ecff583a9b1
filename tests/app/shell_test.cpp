// The screen frame, menus, tips, both menu loops and the cursor readout,
// driven through the headless backend.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "state/state.h"
#include "platform/headless/headless.h"
#include "tests/support/support.h"

namespace ecg {
namespace {

using platform::HeadlessBackend;
using test::matches_golden;
using test::pixel;

// Pixels of colour c in the rectangle x0..x1, y0..y1.
int count(int c, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) n += pixel(x, y) == c;
  return n;
}

// Both ends of each range count, so x 220..470 and y 430..470 are 251 columns by 41 rows: 10291
// pixels, each of which must be colour 0.
bool tip_line_blank() { return count(0, 220, 430, 470, 470) == 251 * 41; }

// The script only queues steps on the backend; drawing happens once test::run plays them, so the
// comparison has to be queued too.
struct Scene {
  const char* name;
  std::function<void(HeadlessBackend&)> script;
};

void to_next_menu(HeadlessBackend& b) { b.key('n').passes(1); }

TEST(ShellScreens, MatchGoldenImages) {
  const Scene scenes[] = {
      {"main_menu", [](HeadlessBackend& b) { b.passes(2); }},
      {"main_menu_file", [](HeadlessBackend& b) { b.move(60, 152).passes(2); }},
      {"main_menu_next", [](HeadlessBackend& b) { b.move(60, 202).passes(2); }},
      {"main_menu_exit", [](HeadlessBackend& b) { b.move(60, 252).passes(2); }},
      {"next_menu", [](HeadlessBackend& b) { to_next_menu(b); }},
      // The one-row Lead tip over the two-row Simulate tip: its second row stays.
      {"tip_overdraw", [](HeadlessBackend& b) { to_next_menu(b); b.move(60, 152).passes(1).move(60, 202).passes(1); }},
      {"readout_origin", [](HeadlessBackend& b) { to_next_menu(b); b.move(175, 200).passes(1); }},
      {"readout_corner", [](HeadlessBackend& b) { to_next_menu(b); b.move(639, 0).passes(1); }},
      {"readout_low", [](HeadlessBackend& b) { to_next_menu(b); b.move(300, 400).passes(1); }},
  };
  for (const Scene& scene : scenes) {
    SCOPED_TRACE(scene.name);
    test::TempDir dir;
    HeadlessBackend b;
    scene.script(b);
    // Set from inside the script: if the run ended before reaching the call, the comparison would
    // be skipped without a failure, and this flag turns that into one.
    bool checked = false;
    b.call([&] {
      EXPECT_TRUE(matches_golden(scene.name));
      checked = true;
    });
    EXPECT_EQ(test::run(b), ended_by_script);
    EXPECT_TRUE(checked);
  }
}

// Runs a script and checks, at its end, what `check` says.
void run_and_check(HeadlessBackend& b, const std::function<void()>& check) {
  // Appends the check as the script's last step, so it sees the screen while the program is still
  // up. The lambda holds references to this frame, which stay valid because the run happens before
  // returning. How the run ended is not tested here.
  bool checked = false;
  b.call([&] {
    check();
    checked = true;
  });
  test::run(b);
  EXPECT_TRUE(checked);
}

// At x 100 the Next Menu row is highlighted, yet the tip line is blank after the pass; at x 60, as
// in the next test, the tip remains.
TEST(MainMenu, HoverOutsideTheColumnFlickersTheTip) {
  test::TempDir dir;
  HeadlessBackend b;
  b.move(100, 202).passes(2);
  run_and_check(b, [] {
    EXPECT_GT(count(14, 58, 200, 130, 207), 0) << "Next Menu highlighted";
    EXPECT_TRUE(tip_line_blank()) << "the tip is cleared again in the same pass";
  });
}

TEST(MainMenu, HighlightAndTipStayBetweenItems) {
  test::TempDir dir;
  HeadlessBackend b;
  // y 170 lies between File's row at 150..157 and Next Menu's at 200..207.
  b.move(60, 152).passes(1).move(60, 170).passes(2);
  run_and_check(b, [] {
    EXPECT_GT(count(14, 58, 150, 82, 157), 0) << "File still highlighted";
    EXPECT_FALSE(tip_line_blank()) << "its tip stays";
  });
}

TEST(MainMenu, TipsOverlayWhileThePointerStaysInTheColumn) {
  test::TempDir dir;
  HeadlessBackend b;
  std::vector<int> file_tip;  // white pixels of the File tip, as offsets
  b.move(60, 152).passes(1);
  b.call([&] {
    // Taken before the pointer moves on to Exit. An offset is y * 640 + x, so (220, 440) becomes
    // 281820; % 640 and / 640 give the two back.
    for (int y = 440; y <= 447; ++y)
      for (int x = 220; x <= 470; ++x)
        if (pixel(x, y) == 15) file_tip.push_back(y * 640 + x);
  });
  b.move(60, 252).passes(1);
  run_and_check(b, [&] {
    // "Exit The ECG simulation Program" is drawn over "Select File For
    // Simulation" without clearing: every pixel of the first stays white.
    ASSERT_FALSE(file_tip.empty());
    for (int at : file_tip) EXPECT_EQ(pixel(at % 640, at / 640), 15) << at % 640 << "," << at / 640;
    // Strictly more white than before shows that the second tip was really drawn; the loop above
    // would also pass had nothing changed.
    EXPECT_GT(count(15, 220, 440, 470, 447), static_cast<int>(file_tip.size())) << "the Exit tip added pixels";
    EXPECT_GT(count(14, 58, 250, 82, 257), 0) << "Exit highlighted";
    EXPECT_EQ(count(14, 58, 150, 82, 157), 0) << "File back in green";
  });
}

TEST(MenuSwitch, HeldClickOnNextMenuOpensTheLeadFormOnTheFirstPass) {
  test::TempDir dir;
  HeadlessBackend b;
  // The button is held, not clicked: after opening the next menu it is still down at y 202, where
  // that menu has Lead, and so opens the form as well.
  b.move(100, 202).down().passes(2);
  run_and_check(b, [] { EXPECT_STREQ(current_screen(), "lead form"); });
}

TEST(MenuSwitch, KeyMAndRightArrowReturnToTheMainMenu) {
  for (bool arrow : {false, true}) {
    SCOPED_TRACE(arrow ? "right arrow" : "key M");
    test::TempDir dir;
    HeadlessBackend b;
    b.key('n').passes(1);
    if (arrow)
      b.ext_key(77);  // scan code 77 is the code of 'M'
    else
      b.key('M');
    b.passes(2);
    run_and_check(b, [] {
      EXPECT_STREQ(current_screen(), "main menu");
      EXPECT_TRUE(matches_golden("main_menu"));
    });
  }
}

TEST(MenuSwitch, RightArrowDoesNothingInTheMainMenu) {
  test::TempDir dir;
  HeadlessBackend b;
  b.ext_key(77).passes(2);
  run_and_check(b, [] {
    EXPECT_STREQ(current_screen(), "main menu");
    EXPECT_TRUE(matches_golden("main_menu"));
  });
}

TEST(Readout, APassWithAKeyDoesNoReadout) {
  test::TempDir dir;
  HeadlessBackend b;
  to_next_menu(b);
  b.move(175, 200).passes(1);
  // Both events are injected from one call so that they are waiting together when the next pass
  // begins. The key takes that pass, and the numbers for (175, 200) stay until the one after.
  b.call([&b] {
    b.inject(test::pointer_event(300, 400));
    b.inject(test::key_event('x'));
  });
  b.passes(1);
  b.call([] { EXPECT_TRUE(matches_golden("readout_origin")) << "the key pass left the readout"; });
  b.passes(1);
  run_and_check(b, [] { EXPECT_TRUE(matches_golden("readout_low")) << "the next mouse pass updates it"; });
}

TEST(Readout, LeavingThePlotBlanksOnlyTheNumbers) {
  test::TempDir dir;
  HeadlessBackend b;
  to_next_menu(b);
  // x 174 is one pixel left of 175, where the readout_origin scene still gets a readout, so this
  // tests the plot's edge.
  b.move(300, 400).passes(1).move(174, 200).passes(1);
  run_and_check(b, [] {
    EXPECT_GT(count(14, 500, 410, 594, 417), 0) << "\"Amplitude : \" stays";
    EXPECT_GT(count(14, 510, 425, 541, 432), 0) << "\"(mV)\" stays";
    EXPECT_EQ(count(14, 596, 410, 634, 417), 0) << "number blanked";
    EXPECT_EQ(count(14, 556, 445, 594, 452), 0) << "time blanked";
    // The eraser ends at x 634: what the ninth character put at 635..639 stays.
    EXPECT_GT(count(14, 635, 410, 639, 417), 0);
  });
}

TEST(Exit, KeyAndClickBothEndWithStatus255) {
  for (bool click : {false, true}) {
    SCOPED_TRACE(click ? "click" : "key");
    test::TempDir dir;
    HeadlessBackend b;
    if (click)
      b.click(60, 252);
    else
      b.key('E');
    EXPECT_EQ(test::run(b), exit_status);
    EXPECT_TRUE(b.closed()) << "graphics closed";
  }
}

TEST(NoPointer, TheKeyboardAloneDrivesTheMenus) {
  test::TempDir dir;
  HeadlessBackend b(false);
  b.call([] { EXPECT_TRUE(matches_golden("no_mouse")); });
  b.key(' ');  // any key goes on
  // y 252 is the Exit row, so a pointer that counted would have ended the run before the next
  // check.
  b.move(60, 252).down().passes(1);  // no device: nothing is hovered or clicked
  b.call([] { EXPECT_STREQ(current_screen(), "main menu"); });
  b.key('n').passes(1);
  b.call([] {
    EXPECT_STREQ(current_screen(), "next menu");
    EXPECT_TRUE(tip_line_blank());
  });
  b.key('m').passes(1).key('e');
  // Getting exit_status rather than ended_by_script shows that the last key was acted on.
  EXPECT_EQ(test::run(b), exit_status);
}

}  // namespace
}  // namespace ecg
