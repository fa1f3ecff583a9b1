#include "platform/web/scene.h"

#include <emscripten.h>

#include <string>

#include "platform/screen_text.h"
#include "platform/system.h"

namespace platform::web {

namespace {

// Lines as "x,y,text", one a line (the text is printable ASCII).
EM_JS(void, page_screen_text, (const char* lines), { Module.ecgPage.screenText(UTF8ToString(lines)); });
EM_JS(void, page_reading, (int what), { Module.ecgPage.reading(what); });
EM_JS(void, page_working, (double done, double total), { Module.ecgPage.working(done, total); });
// A moment for the page: its events, a frame. The program is suspended
// meanwhile, as in any wait, and the page runs none of its code.
EM_ASYNC_JS(void, page_yield, (), {
  await new Promise(function(resume) { setTimeout(resume, 0); });
});

// Work shorter than this is over before anyone notices; longer work gives
// the page its turn every slice.
constexpr double first_slice_ms = 40.0;
constexpr double slice_ms = 10.0;

}  // namespace

void send_screen_text() {
  static uint64_t sent = ~uint64_t{0};
  static std::string last;
  const ScreenText& st = screen_text();
  if (st.generation() == sent) return;
  sent = st.generation();
  std::string text;
  for (const ScreenText::Line& l : st.lines())
    text += std::to_string(l.x) + ',' + std::to_string(l.y) + ',' + l.text + '\n';
  if (text == last) return;
  last = text;
  page_screen_text(last.c_str());
}

void send_reading() {
  static int sent = -1;
  const int now = static_cast<int>(reading());
  if (now == sent) return;
  sent = now;
  page_reading(now);
}

namespace {
double started = 0.0, yielded = 0.0;
long last_done = 0;
}  // namespace

bool slice_over(long done) {
  const double now = emscripten_get_now();
  // A new piece of work starts its count again.
  if (done <= last_done || done == 1) started = yielded = now;
  last_done = done;
  return now - started >= first_slice_ms && now - yielded >= slice_ms;
}

void yield_to_page(long done, long total) {
  page_working(static_cast<double>(done), static_cast<double>(total));
  page_yield();
  yielded = emscripten_get_now();
}

}  // namespace platform::web
