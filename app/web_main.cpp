// The simulator in a browser page: the same program on the canvas backend.
// It works on the record files of the page's working folder, which the page
// mounts and makes current before this starts. One option, from the page's
// address: --seed S fixes the clock at S seconds, so a lesson gives the same
// noise every time (as ecg-tool's --seed does).
#include <emscripten.h>

#include <cstdlib>
#include <cstring>

#include "app/program.h"
#include "platform/system.h"
#include "platform/web/web_backend.h"

namespace {

EM_JS(void, page_ended, (int status), { Module.ecgPage.ended(status); });

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--seed") != 0) continue;
    char* end = nullptr;
    const unsigned long long seconds = std::strtoull(argv[i + 1], &end, 10);
    if (end != argv[i + 1] && *end == '\0' && seconds <= 0xffffffffull)
      platform::set_fixed_time(static_cast<long>(seconds));
  }
  // Static: the page may still ask the backend to draw after main returns.
  static platform::WebBackend canvas;
  const int status = ecg::run_program(canvas);
  page_ended(status);
  return status;
}
