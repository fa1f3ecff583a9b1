// What the window and browser backends share: the key map (named keys to the
// codes the program reads, the browser's key names) and the input queue's
// hold-back of a click's release until a whole pass has seen the press; and
// the waits the program asks of a backend, and the pass bookkeeping the two
// presenting backends share around their host.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/input_queue.h"
#include "platform/keymap.h"
#include "platform/presenting_backend.h"
#include "platform/system.h"
#include "tests/support/support.h"

namespace platform {
namespace {

struct KeyCase {
  const char* dom_code;
  bool numlock;
  std::optional<KeyCode> expected;  // nothing: the key gives no code
};

TEST(KeyMap, BrowserNamesGiveThePcCodes) {
  const std::array<KeyCase, 20> cases{{
      {"Enter", false, KeyCode{13, false}},
      {"NumpadEnter", true, KeyCode{13, false}},
      {"Backspace", false, KeyCode{8, false}},
      {"Escape", false, KeyCode{27, false}},
      {"Tab", false, KeyCode{9, false}},
      {"ArrowUp", false, KeyCode{72, true}},
      {"ArrowLeft", true, KeyCode{75, true}},
      {"ArrowRight", false, KeyCode{77, true}},
      {"ArrowDown", false, KeyCode{80, true}},
      {"Home", false, KeyCode{71, true}},
      {"End", false, KeyCode{79, true}},
      {"PageUp", false, KeyCode{73, true}},
      {"PageDown", false, KeyCode{81, true}},
      {"Insert", false, KeyCode{82, true}},
      {"Delete", false, KeyCode{83, true}},
      {"F1", false, KeyCode{59, true}},
      {"F10", false, KeyCode{68, true}},
      {"F12", false, KeyCode{134, true}},
      // The keypad is the cursor block without Num Lock; with it, its digits
      // are text, which the backend delivers as text.
      {"Numpad8", false, KeyCode{72, true}},
      {"Numpad8", true, std::nullopt},
  }};
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.dom_code) + (c.numlock ? " with Num Lock" : ""));
    const auto key = key_from_dom_code(c.dom_code);
    ASSERT_TRUE(key.has_value());
    const auto code = key_code(*key, c.numlock);
    ASSERT_EQ(code.has_value(), c.expected.has_value());
    if (!code) continue;
    EXPECT_EQ(code->code, c.expected->code);
    EXPECT_EQ(code->extended, c.expected->extended);
  }
}

TEST(KeyMap, EveryFunctionKeyHasItsScanCodeAndUnknownNamesAreIgnored) {
  const std::array<int, 12> scan{59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 133, 134};
  for (int k = 0; k < 12; ++k) {
    const auto key = key_from_dom_code("F" + std::to_string(k + 1));
    ASSERT_TRUE(key.has_value()) << "F" << k + 1;
    EXPECT_EQ(key_code(*key, false)->code, scan[std::size_t(k)]) << "F" << k + 1;
  }
  for (const char* name : {"ShiftLeft", "KeyA", "F13", "", "enter"})
    EXPECT_FALSE(key_from_dom_code(name).has_value()) << name;
}

// Every name a play script may use gives the code the program reads for
// that key; the keypad has none, and space is no browser key (it is text).
TEST(KeyMap, ScriptNamesGiveTheKeysCodes) {
  struct Named {
    const char* name;
    KeyCode code;
  };
  const std::array<Named, 27> named{{
      {"enter", {13, false}}, {"esc", {27, false}},   {"backspace", {8, false}}, {"tab", {9, false}},
      {"space", {32, false}}, {"left", {75, true}},   {"right", {77, true}},     {"up", {72, true}},
      {"down", {80, true}},   {"home", {71, true}},   {"end", {79, true}},       {"pgup", {73, true}},
      {"pgdn", {81, true}},   {"ins", {82, true}},    {"del", {83, true}},       {"f1", {59, true}},
      {"f2", {60, true}},     {"f3", {61, true}},     {"f4", {62, true}},        {"f5", {63, true}},
      {"f6", {64, true}},     {"f7", {65, true}},     {"f8", {66, true}},        {"f9", {67, true}},
      {"f10", {68, true}},    {"f11", {133, true}},   {"f12", {134, true}},
  }};
  for (const Named& n : named) {
    SCOPED_TRACE(n.name);
    const auto key = key_from_script_name(n.name);
    ASSERT_TRUE(key.has_value());
    const auto code = key_code(*key, true);
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->code, n.code.code);
    EXPECT_EQ(code->extended, n.code.extended);
  }
  for (const char* name : {"Enter", "escape", "kp_8", "Numpad8", "f13", ""})
    EXPECT_FALSE(key_from_script_name(name).has_value()) << name;
  EXPECT_FALSE(key_from_dom_code("Space").has_value());
}

using ::ecg::test::key_event;
using ::ecg::test::pointer_event;

// Everything the program may take now, as "key 13" / "ptr 1".
std::vector<std::string> drain(InputQueue& q) {
  std::vector<std::string> out;
  Event ev;
  while (q.take(ev)) {
    out.push_back(ev.kind == EventKind::key ? "key " + std::to_string(ev.key)
                                            : "ptr " + std::to_string(ev.buttons));
  }
  return out;
}

TEST(InputQueue, ATapInOneBatchIsSeenPressedForAWholePass) {
  InputQueue q;
  // The tap arrives while the program waits: press, release, then a key.
  q.push(pointer_event(60, 200, 1));
  q.push(pointer_event(60, 200, 0));
  q.push(key_event('n'));
  EXPECT_EQ(drain(q), (std::vector<std::string>{"ptr 1"}));
  EXPECT_TRUE(q.holding()) << "the release waits for the pass to end";
  q.pass_ended(false);
  EXPECT_FALSE(q.holding());
  EXPECT_EQ(drain(q), (std::vector<std::string>{"ptr 0", "key 110"}));
}

TEST(InputQueue, APressTakenMidPassLastsTheNextPassToo) {
  InputQueue q;
  EXPECT_EQ(drain(q), std::vector<std::string>{});  // the pass has polled already
  q.push(pointer_event(10, 10, 1));
  q.push(pointer_event(10, 10, 0));
  EXPECT_EQ(drain(q), (std::vector<std::string>{"ptr 1"}));
  q.pass_ended(false);  // the pass that took it was partly over
  EXPECT_TRUE(q.holding());
  EXPECT_EQ(drain(q), std::vector<std::string>{});
  q.pass_ended(false);
  EXPECT_EQ(drain(q), (std::vector<std::string>{"ptr 0"}));
}

TEST(InputQueue, APauseReleasesAtOnceAndASlowClickIsNotHeld) {
  InputQueue q;
  q.push(pointer_event(1, 1, 1));
  q.push(pointer_event(1, 1, 0));
  EXPECT_EQ(drain(q), (std::vector<std::string>{"ptr 1"}));
  q.pass_ended(true);  // the program paused: it has acted on the press
  EXPECT_EQ(drain(q), (std::vector<std::string>{"ptr 0"}));

  // A release that comes after a whole pass has seen the press goes out.
  q.push(pointer_event(2, 2, 1));
  EXPECT_EQ(drain(q), (std::vector<std::string>{"ptr 1"}));
  q.pass_ended(false);
  q.pass_ended(false);
  q.push(pointer_event(2, 2, 0));
  EXPECT_FALSE(q.holding());
  EXPECT_EQ(drain(q), (std::vector<std::string>{"ptr 0"}));
}

TEST(InputQueue, AQuitPassesTheHeldEvents) {
  InputQueue q;
  q.push(pointer_event(1, 1, 1));
  q.push(pointer_event(1, 1, 0));
  Event quit;
  quit.kind = EventKind::quit;
  quit.reason = QuitReason::closed;
  q.push_now(quit);
  Event ev;
  ASSERT_TRUE(q.take(ev));
  EXPECT_EQ(ev.kind, EventKind::pointer);
  ASSERT_TRUE(q.take(ev));
  EXPECT_EQ(ev.kind, EventKind::quit);
  q.clear();
  EXPECT_FALSE(q.holding());
  EXPECT_FALSE(q.take(ev));
}

// A backend that hands out queued events and records each wait's timeout.
class RecordingBackend final : public Backend {
 public:
  std::vector<Event> events;
  std::vector<int> waits;
  bool open() override { return true; }
  void present(const Framebuffer&) override {}
  bool poll(Event& ev) override {
    if (events.empty()) return false;
    ev = events.front();
    events.erase(events.begin());
    return true;
  }
  void wait(int timeout_ms) override { waits.push_back(timeout_ms); }
  void close() override {}
  bool has_pointer() const override { return true; }
  void show_pointer(bool) override {}
};

TEST(ProgramWaits, AnIdlePassWaitsWithoutATimeoutUnlessAButtonIsHeld) {
  RecordingBackend b;
  clear_quit();
  clear_keys();
  attach(&b);
  end_pass();  // nothing at all
  b.events.push_back(pointer_event(5, 5, 0));
  end_pass();  // the pointer moved
  b.events.push_back(pointer_event(5, 5, 1));
  end_pass();  // pressed and held
  end_pass();
  b.events.push_back(pointer_event(5, 5, 0));
  end_pass();  // released
  b.events.push_back(key_event('x'));
  end_pass();  // a key waits to be read: no wait at all
  EXPECT_EQ(getch(), 'x');
  b.events.push_back(key_event('y'));
  EXPECT_EQ(getch(), 'y');  // found at once, without waiting
  attach(nullptr);
  EXPECT_EQ(b.waits, (std::vector<int>{wait_forever, wait_forever, 16, 16, wait_forever}));
}

// A host of its own under the shared part: what it has pending, and each
// wait and pause it is asked for.
class TestHost final : public PresentingBackend {
 public:
  std::vector<Event> pending;
  std::vector<std::string> calls;
  bool open() override { return opened_ = true; }
  void present(const Framebuffer&) override {}
  void close() override {
    opened_ = false;
    queue_.clear();
  }
  bool has_pointer() const override { return true; }
  void show_pointer(bool) override {}

 private:
  void take_input() override {
    for (const Event& ev : pending) queue_.push(ev);
    pending.clear();
  }
  void wait_for_input(int timeout_ms) override {
    calls.push_back("wait " + std::to_string(timeout_for_pass(timeout_ms)));
  }
  void pause(int ms) override { calls.push_back("pause " + std::to_string(ms)); }
};

std::vector<std::string> drain(Backend& b) {
  std::vector<std::string> out;
  Event ev;
  while (b.poll(ev)) out.push_back("ptr " + std::to_string(ev.buttons));
  return out;
}

TEST(PresentingBackend, WaitsAndPausesEndThePassThatLetsAHeldReleaseOut) {
  TestHost b;
  b.open();
  EXPECT_EQ(drain(b), std::vector<std::string>{});  // the pass has polled already
  b.pending = {pointer_event(60, 200, 1), pointer_event(60, 200, 0)};
  EXPECT_EQ(drain(b), (std::vector<std::string>{"ptr 1"}));
  // No timeout asked, but the held release needs the next pass: one frame.
  b.wait(wait_forever);
  EXPECT_EQ(drain(b), std::vector<std::string>{});
  b.wait(wait_forever);  // that pass let it out: no timeout
  EXPECT_EQ(drain(b), (std::vector<std::string>{"ptr 0"}));
  b.wait(250);  // a timeout of its own is kept

  b.pending = {pointer_event(1, 1, 1), pointer_event(1, 1, 0)};
  EXPECT_EQ(drain(b), (std::vector<std::string>{"ptr 1"}));
  b.sleep(40);  // a pause: the program has acted on the press
  EXPECT_EQ(drain(b), (std::vector<std::string>{"ptr 0"}));

  // Closed, the host still decides what a wait is.
  b.close();
  b.wait(wait_forever);
  EXPECT_EQ(b.calls, (std::vector<std::string>{"wait 16", "wait -1", "wait 250", "pause 40", "wait -1"}));
}

}  // namespace
}  // namespace platform
