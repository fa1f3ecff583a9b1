#include "platform/web/web_backend.h"

#include <emscripten.h>

#include <algorithm>

#include "platform/graphics.h"
#include "platform/keymap.h"
#include "platform/web/scene.h"

namespace platform {

namespace {

// The page's side (web/main.js, Module.ecgPage). Input is queued there and
// read from here, so no compiled code runs while the program is suspended.
EM_JS(void, page_open, (), { Module.ecgPage.open(); });
EM_JS(void, page_present, (const void* rgba, int top, int rows), {
  Module.ecgPage.present(HEAPU8.subarray(rgba, rgba + rows * 640 * 4), top, rows);
});
EM_JS(void, page_pointer_visible, (int visible), { Module.ecgPage.showPointer(visible != 0); });
EM_JS(int, page_has_input, (), { return Module.ecgPage.hasInput() ? 1 : 0; });
// The kinds of the page's queued input, as web/screen.js numbers them
// (INPUT_TEXT, INPUT_NAMED_KEY, INPUT_POINTER).
enum PageInput : int {
  input_text = 1,       // a = the character's code
  input_named_key = 2,  // name = the DOM key code, a = Num Lock on
  input_pointer = 3,    // a, b = screen pixels, c = buttons
  input_request = 4,    // the page's own request: a = a number, name = a text
};
// Takes the oldest queued input into fields[0..3] (kind, a, b, c) and its key
// name into `name`; 0 when none.
EM_JS(int, page_next_input, (int* fields, char* name, int name_size), {
  const ev = Module.ecgPage.nextInput();
  if (!ev) return 0;
  HEAP32[fields >> 2] = ev.kind;
  HEAP32[(fields >> 2) + 1] = ev.a | 0;
  HEAP32[(fields >> 2) + 2] = ev.b | 0;
  HEAP32[(fields >> 2) + 3] = ev.c | 0;
  stringToUTF8(ev.name || "", name, name_size);
  return 1;
});
// Suspends the program until the page has input (or for timeout_ms when it
// is not negative). Resumed from the page's event handler or timer.
EM_ASYNC_JS(void, page_wait, (int timeout_ms), {
  await new Promise(function(wake) { Module.ecgPage.waitForInput(timeout_ms, wake); });
});
// Suspends the program until the browser is next idle or the page has input;
// the first turn comes only after the first frames are shown.
EM_ASYNC_JS(void, page_idle_turn, (int first), {
  await new Promise(function(wake) { Module.ecgPage.waitForIdle(first != 0, wake); });
});
EM_JS(void, page_idle_done, (), { Module.ecgPage.idleDone(); });

}  // namespace

bool WebBackend::open() {
  if (opened_) return true;
  opened_ = true;
  staged_.reset();
  rgba_.assign(std::size_t(screen_w) * screen_h, 0);
  page_open();
  show_band();  // the black screen at once
  return true;
}

void WebBackend::close() {
  if (!opened_) return;
  opened_ = false;
  queue_.clear();
  page_pointer_visible(1);
}

void WebBackend::show_pointer(bool visible) {
  if (opened_) page_pointer_visible(visible ? 1 : 0);
}

void WebBackend::present(const Framebuffer& fb) {
  if (!opened_) return;
  const bool changed = staged_.stage(fb);
  web::send_screen_text();
  if (changed) show_band();
}

// Only the band that really changed goes to the canvas.
void WebBackend::show_band() {
  if (!staged_.has_band()) return;
  staged_.write_band(PixelOrder::rgba_bytes, rgba_.data(), std::size_t(screen_w) * 4);
  page_present(rgba_.data(), staged_.band_top(), staged_.band_rows());
  staged_.clear_band();
}

void WebBackend::take_input() {
  if (!opened_) return;
  int fields[4];
  char name[256];  // a key's code, or a request's text (a file name)
  while (page_next_input(fields, name, sizeof name)) {
    Event ev;
    switch (fields[0]) {
      case input_text:
        // Printable ASCII only: the font and the prompts know no other text.
        if (fields[1] < 32 || fields[1] >= 127) continue;
        ev.kind = EventKind::key;
        ev.key = fields[1];
        break;
      case input_named_key: {
        const auto key = key_from_dom_code(name);
        const auto code = key ? key_code(*key, fields[1] != 0) : std::nullopt;
        if (!code) continue;
        ev.kind = EventKind::key;
        ev.key = code->code;
        ev.extended = code->extended;
        break;
      }
      case input_pointer:
        ev.kind = EventKind::pointer;
        ev.x = std::clamp(fields[1], 0, screen_w - 1);
        ev.y = std::clamp(fields[2], 0, screen_h - 1);
        ev.buttons = static_cast<unsigned>(fields[3]) & 7u;
        break;
      case input_request:
        // Served at once, not queued: the page asks only while the program
        // waits with nothing queued, and the program waits again after.
        if (request_) request_(fields[1], name);
        continue;
      default:
        continue;
    }
    queue_.push(ev);
  }
}

void WebBackend::wait_for_input(int timeout_ms) {
  if (!opened_) return;
  take_input();
  if (queue_.has_pending()) return;
  web::send_reading();
  if (waiting_) waiting_();
  timeout_ms = timeout_for_pass(timeout_ms);
  if (timeout_ms == 0) return;
  // Idle work is run here by the program itself, never by the page while the
  // program is suspended: the browser's turn, then one step, and again, for
  // as long as no input comes. Input waits for one step at most.
  while (timeout_ms < 0 && idle_) {
    page_idle_turn(idle_turned_ ? 0 : 1);
    if (page_has_input()) return;
    idle_turned_ = true;
    if (!idle_()) {
      idle_ = nullptr;
      page_idle_done();
    }
  }
  page_wait(timeout_ms);
}

void WebBackend::working(long done, long total) {
  if (!opened_ || !web::slice_over(done)) return;
  present(screen());
  web::yield_to_page(done, total);
}

void WebBackend::pause(int ms) {
  if (ms > 0) emscripten_sleep(static_cast<unsigned>(ms));
}

}  // namespace platform
