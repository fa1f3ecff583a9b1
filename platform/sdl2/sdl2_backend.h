// The window backend: the 640 x 480 indexed screen in an SDL2 window, scaled
// by an integer factor (2 when the desktop has room, else 1) and letterboxed
// when resized; keys, pointer and buttons come back as backend events with
// pointer positions in screen pixels. SIGTERM and SIGINT end the program the
// way closing the window does. Setting ECG_NO_POINTER=1 in the environment
// makes the backend report no pointer device, to try the keyboard-only path.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/presenting_backend.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace platform {

class Sdl2Backend final : public PresentingBackend {
 public:
  Sdl2Backend();
  ~Sdl2Backend() override;
  Sdl2Backend(const Sdl2Backend&) = delete;
  Sdl2Backend& operator=(const Sdl2Backend&) = delete;

  // Creates the window; false (with a message on stderr) when SDL cannot or
  // there is no display to show it on, in which case the next poll reports
  // quit so the program does not run blind.
  bool open() override;
  void present(const Framebuffer& fb) override;
  void close() override;
  bool has_pointer() const override { return pointer_present_; }
  void show_pointer(bool visible) override;

 private:
  void take_input() override;
  void wait_for_input(int timeout_ms) override;
  void pause(int ms) override;
  void translate(const SDL_Event& e);
  bool next_sdl_event(SDL_Event& e);
  void push_key(int code, bool extended);
  void push_pointer(int x, int y);
  void push_quit();
  void flush_if_due();
  void draw();
  uint32_t frame_ms_left() const;

  bool pointer_present_;
  bool closed_ = false;
  bool open_failed_ = false;
  bool quit_sent_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;

  // Whether the window still shows an older frame than the one staged (its
  // band: rows the texture lacks), or was exposed and needs it drawn again.
  bool dirty_ = false;
  uint32_t last_frame_ticks_ = 0;
  bool drawn_once_ = false;
  uint32_t last_pump_ticks_ = 0;
  bool pumped_once_ = false;

  int px_ = 0, py_ = 0;
  unsigned buttons_ = 0;
  int display_fd_ = -1;
};

}  // namespace platform
