// The browser backend: the 640 x 480 indexed screen in a page's canvas, for
// the WebAssembly build. The page (web/main.js and its modules) owns the canvas and the DOM
// events; this side converts the framebuffer through the VGA palette, takes
// the page's queued input through the shared key map and click hold-back,
// and suspends the program (Asyncify) while it waits, so the browser runs
// between passes. Only the Emscripten build compiles it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/presenting_backend.h"

namespace platform {

class WebBackend final : public PresentingBackend {
 public:
  bool open() override;
  // Changed rows go to the canvas at once: the browser shows them with its
  // next frame, so no frame limit is needed here.
  void present(const Framebuffer& fb) override;
  void close() override;
  bool has_pointer() const override { return true; }
  void show_pointer(bool visible) override;
  // Shows the screen and the progress, and lets the page run now and then.
  void working(long done, long total) override;

  // What serves the page's own requests (input of kind 4: a number and a
  // text), run by the program as it takes its input, between two waits.
  using Request = std::function<void(int number, const std::string& text)>;
  void on_request(Request serve) { request_ = std::move(serve); }

  // Work for the program's idle time, run by the program itself in its waits
  // without a timeout: one step each time the browser is idle, for as long
  // as no input is pending, until a step returns false. Then those waits
  // sleep until an event again.
  using IdleStep = std::function<bool()>;
  void when_idle(IdleStep step) { idle_ = std::move(step); }

  // Run by the program each time it is about to wait for input with none
  // queued: what it tells the page of its state (app/state_line.h) goes then,
  // while it still runs.
  using Waiting = std::function<void()>;
  void when_waiting(Waiting hook) { waiting_ = std::move(hook); }

 private:
  void take_input() override;
  // Suspends until the page queues an event or the timeout passes; without
  // a timeout, runs the idle work's steps (when_idle) meanwhile.
  void wait_for_input(int timeout_ms) override;
  // Suspends for ms.
  void pause(int ms) override;
  void show_band();

  std::vector<uint32_t> rgba_;  // one band of canvas pixels
  Request request_;
  IdleStep idle_;
  Waiting waiting_;
  bool idle_turned_ = false;  // an idle turn has come without input
};

}  // namespace platform
