// Headless side of the window tests: runs the program on the scripted
// backend and writes the screen it reaches, so a screenshot of the SDL2
// window can be compared with the same state drawn without a window. Writes
// screens as binary PGM of palette indices.
//
//   ecg_e2e_screen palette                  the 16 palette colours, "r g b"
//   ecg_e2e_screen topgm IN.png OUT.pgm     an indexed golden PNG as PGM
//   ecg_e2e_screen play OUT.pgm [--no-pointer] STEP...
//
// Steps: key:C (one character, or a decimal code of two or more digits),
// ext:SCAN, move:X,Y, down, up, passes:N, snap (write OUT.pgm here; without
// one the screen is written when the script ends).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/program.h"
#include "platform/framebuffer.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/png/png.h"
#include "platform/system.h"

namespace {

constexpr const char* prog = "ecg_e2e_screen";

bool write_pgm(const std::string& path, const platform::Framebuffer& fb) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P5\n%d %d\n15\n", fb.width(), fb.height());
  const auto& px = fb.pixels();
  const bool ok = std::fwrite(px.data(), 1, px.size(), f) == px.size();
  return std::fclose(f) == 0 && ok;
}

bool parse_int(std::string_view s, int& out) {
  if (s.empty() || s.size() > 6) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

bool parse_pair(std::string_view s, int& a, int& b) {
  const auto comma = s.find(',');
  return comma != std::string_view::npos && parse_int(s.substr(0, comma), a) &&
         parse_int(s.substr(comma + 1), b);
}

// Appends one step to the script; false for a step it does not know.
bool add_step(platform::HeadlessBackend& b, std::string_view step, const std::string& out, bool& snapped,
              bool& write_failed) {
  int a = 0, c = 0;
  if (step.substr(0, 4) == "key:") {
    const std::string_view k = step.substr(4);
    if (k.size() == 1) {
      b.key(static_cast<unsigned char>(k[0]));
      return true;
    }
    if (!parse_int(k, a) || a > 255) return false;
    b.key(a);
    return true;
  }
  if (step.substr(0, 4) == "ext:") {
    if (!parse_int(step.substr(4), a) || a > 255) return false;
    b.ext_key(a);
    return true;
  }
  if (step.substr(0, 5) == "move:") {
    if (!parse_pair(step.substr(5), a, c)) return false;
    b.move(a, c);
    return true;
  }
  if (step.substr(0, 7) == "passes:") {
    if (!parse_int(step.substr(7), a) || a > 1000) return false;
    b.passes(a);
    return true;
  }
  if (step == "down") {
    b.down(1);
    return true;
  }
  if (step == "up") {
    b.up();
    return true;
  }
  if (step == "snap") {
    snapped = true;
    b.call([out, &write_failed] {
      if (!write_pgm(out, platform::screen())) write_failed = true;
    });
    return true;
  }
  return false;
}

int usage() {
  std::fprintf(stderr, "usage: %s palette | topgm IN.png OUT.pgm | play OUT.pgm [--no-pointer] STEP...\n", prog);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string cmd = argv[1];
  if (cmd == "palette" && argc == 2) {
    for (const platform::Rgb& c : platform::vga_palette) std::printf("%d %d %d\n", c.r, c.g, c.b);
    return 0;
  }
  if (cmd == "topgm" && argc == 4) {
    platform::Framebuffer fb;
    if (!platform::read_png(argv[2], fb)) {
      std::fprintf(stderr, "%s: %s: not an indexed 640x480 PNG\n", prog, argv[2]);
      return 2;
    }
    if (!write_pgm(argv[3], fb)) {
      std::fprintf(stderr, "%s: %s: cannot write\n", prog, argv[3]);
      return 2;
    }
    return 0;
  }
  if (cmd != "play" || argc < 3) return usage();
  const std::string out = argv[2];
  int first = 3;
  bool pointer = true;
  if (argc > 3 && std::string_view(argv[3]) == "--no-pointer") {
    pointer = false;
    first = 4;
  }
  platform::HeadlessBackend b(pointer);
  bool snapped = false, write_failed = false;
  for (int k = first; k < argc; ++k) {
    if (!add_step(b, argv[k], out, snapped, write_failed)) {
      std::fprintf(stderr, "%s: bad step '%s'\n", prog, argv[k]);
      return 1;
    }
  }
  if (!snapped) add_step(b, "snap", out, snapped, write_failed);
  platform::set_fixed_time(1000);
  const int status = ecg::run_program(b);
  // The mouse object's destructor runs after `b` is gone: leave it no backend.
  platform::attach(nullptr);
  if (write_failed) {
    std::fprintf(stderr, "%s: %s: cannot write\n", prog, out.c_str());
    return 2;
  }
  // Exit before the script ran out means the steps asked for the Exit command.
  std::printf("%s\n", status == ecg::ended_by_script ? "ended" : "exit");
  return 0;
}
