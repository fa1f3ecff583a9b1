// The headless backend: a real backend with no window. It is driven by a
// script of steps (keys, pointer moves, button changes, typed lines, passes,
// snapshots, callbacks) and takes one step each time the program waits, so
// tests and the batch tool run the real start-up, menu and screen code.
// Snapshots and callbacks run at their place without using up a wait. When
// the script runs out, input ends with QuitReason::script_end.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace platform {

class HeadlessBackend final : public Backend {
 public:
  explicit HeadlessBackend(bool pointer_present = true) : pointer_present_(pointer_present) {}

  // Script building; each call appends one or more steps.
  HeadlessBackend& key(int code);          // one key, e.g. 'n' or 13
  HeadlessBackend& ext_key(int scan);      // an arrow or function key
  HeadlessBackend& move(int x, int y);
  HeadlessBackend& down(unsigned button_bits = 1);
  HeadlessBackend& up();                   // all buttons released
  HeadlessBackend& click(int x, int y);    // move, down, one pass, up
  HeadlessBackend& type(const std::string& line);  // the text, then Enter
  HeadlessBackend& passes(int n);          // let the program run n waits
  HeadlessBackend& snap(const std::string& png_path);
  HeadlessBackend& call(std::function<void()> fn);  // runs at that point

  // Delivers an event at once, as if it had just arrived (for call steps
  // that need several inputs to land in one pass).
  void inject(const Event& ev) { pending_.push_back(ev); }

  // Drops every step not yet taken: the next wait ends input as a script
  // that ran out does. For a caller that must stop a session early.
  void drop_script() { steps_.clear(); }

  bool script_done() const { return steps_.empty(); }
  int waits() const { return waits_; }     // waits taken so far
  bool opened() const { return opened_; }
  bool closed() const { return closed_; }
  bool pointer_visible() const { return pointer_visible_; }
  int presents() const { return presents_; }
  // Snapshot paths that could not be written.
  const std::vector<std::string>& failed_snaps() const { return failed_snaps_; }

  bool open() override;
  void present(const Framebuffer& fb) override;
  bool poll(Event& ev) override;
  void wait(int timeout_ms) override;
  // A pause lasts one step of script time, as a wait does: a scripted click
  // is released during the pause that follows it, like a quick real click.
  void sleep(int ms) override { wait(ms); }
  void close() override;
  bool has_pointer() const override { return pointer_present_; }
  void show_pointer(bool visible) override { pointer_visible_ = visible; }

 private:
  struct Step {
    std::function<void(HeadlessBackend&)> run;
    bool instant = false;  // takes no wait of its own (snapshots, callbacks)
  };
  void push(std::function<void(HeadlessBackend&)> fn) { steps_.push_back({std::move(fn), false}); }
  void push_instant(std::function<void(HeadlessBackend&)> fn) { steps_.push_back({std::move(fn), true}); }
  void push_pointer();

  bool pointer_present_;
  bool opened_ = false, closed_ = false, pointer_visible_ = false;
  int px_ = 0, py_ = 0;
  unsigned buttons_ = 0;
  int waits_ = 0;
  int presents_ = 0;
  std::vector<std::string> failed_snaps_;
  std::deque<Step> steps_;
  std::deque<Event> pending_;
};

}  // namespace platform
