#include "platform/sdl2/sdl2_backend.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <SDL_syswm.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "platform/keymap.h"

namespace platform {

namespace {

constexpr uint32_t frame_ms = 16;   // at most one picture per display frame
// Without the X connection to wait on, how late a signal may be noticed.
constexpr int longest_wait_ms = 100;
constexpr uint32_t pump_interval_ms = 4;

// Set by the signal handler, turned into a quit event by poll. Only a
// sig_atomic_t may be written there. The handler also writes a byte into a
// pipe that a wait without a timeout watches beside the X connection, so a
// signal that lands just before the wait still ends it.
volatile std::sig_atomic_t stop_signal = 0;
int wake_pipe[2] = {-1, -1};

struct sigaction old_term, old_int;

extern "C" void on_stop_signal(int) {
  stop_signal = 1;
  if (wake_pipe[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_pipe[1], &byte, 1);
  }
}

void open_wake_pipe() {
  if (wake_pipe[0] >= 0) return;
  if (::pipe(wake_pipe) != 0) {
    wake_pipe[0] = wake_pipe[1] = -1;
    return;
  }
  for (int fd : wake_pipe) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
}

void close_wake_pipe() {
  for (int& fd : wake_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

// A slice of waiting no longer than `limit`; a negative slice is endless.
int bounded(int slice, int limit) { return slice < 0 ? limit : std::min(slice, limit); }

void install_stop_handlers() {
  struct sigaction sa{};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, &old_term);
  sigaction(SIGINT, &sa, &old_int);
}

void restore_stop_handlers() {
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGINT, &old_int, nullptr);
}

// The desktop takes the window at 2x when 1280 x 960 fits with room for a
// title bar; smaller desktops get 1x.
int pick_scale() {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
  return usable.w >= 2 * screen_w && usable.h >= 2 * screen_h + 40 ? 2 : 1;
}

// Whether the renderer draws through OpenGL done in software (llvmpipe and
// the like, as in virtual machines and Xvfb): there SDL's own software
// renderer costs a fraction of the CPU for the same picture.
bool on_software_gl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || std::strncmp(info.name, "opengl", 6) != 0) return false;
  using GetString = const GLubyte*(APIENTRY*)(GLenum);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string) return false;
  const auto* name = reinterpret_cast<const char*>(get_string(GL_RENDERER));
  return name && (std::strstr(name, "llvmpipe") || std::strstr(name, "softpipe") ||
                  std::strstr(name, "Software Rasterizer"));
}

// The X connection's socket, or -1 on other systems. Waiting on it directly
// keeps SDL from sending itself wake-up messages, which can reach the X
// server after the window is gone and make Xlib end the process.
int display_connection(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
    return ConnectionNumber(info.info.x11.display);
#else
  (void)window;
#endif
  return -1;
}

// The SDL names of the keys of the shared key map.
std::optional<NamedKey> named_key(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_RETURN: return NamedKey::enter;
    case SDLK_KP_ENTER: return NamedKey::kp_enter;
    case SDLK_BACKSPACE: return NamedKey::backspace;
    case SDLK_ESCAPE: return NamedKey::escape;
    case SDLK_TAB: return NamedKey::tab;
    case SDLK_UP: return NamedKey::up;
    case SDLK_DOWN: return NamedKey::down;
    case SDLK_LEFT: return NamedKey::left;
    case SDLK_RIGHT: return NamedKey::right;
    case SDLK_HOME: return NamedKey::home;
    case SDLK_END: return NamedKey::end;
    case SDLK_PAGEUP: return NamedKey::page_up;
    case SDLK_PAGEDOWN: return NamedKey::page_down;
    case SDLK_INSERT: return NamedKey::insert;
    case SDLK_DELETE: return NamedKey::del;
    case SDLK_F11: return NamedKey::f11;
    case SDLK_F12: return NamedKey::f12;
    case SDLK_KP_0: return NamedKey::kp_0;
    case SDLK_KP_1: return NamedKey::kp_1;
    case SDLK_KP_2: return NamedKey::kp_2;
    case SDLK_KP_3: return NamedKey::kp_3;
    case SDLK_KP_4: return NamedKey::kp_4;
    case SDLK_KP_5: return NamedKey::kp_5;
    case SDLK_KP_6: return NamedKey::kp_6;
    case SDLK_KP_7: return NamedKey::kp_7;
    case SDLK_KP_8: return NamedKey::kp_8;
    case SDLK_KP_9: return NamedKey::kp_9;
    case SDLK_KP_PERIOD: return NamedKey::kp_period;
    default: break;
  }
  if (sym >= SDLK_F1 && sym <= SDLK_F10)
    return static_cast<NamedKey>(static_cast<int>(NamedKey::f1) + static_cast<int>(sym - SDLK_F1));
  return std::nullopt;
}

// The environment's display, as "DISPLAY=..., WAYLAND_DISPLAY=...", empty
// when neither is set.
std::string display_variables() {
  std::string out;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (!v || !*v) continue;
    if (!out.empty()) out += ", ";
    out += std::string(name) + "=" + v;
  }
  return out;
}

// Why there is no window to open before SDL is asked, or nothing. Without a
// display SDL would take its offscreen driver and the program would run
// unseen, so a driver other than X11 or Wayland (the Linux console's
// kmsdrm, say) runs only when SDL_VIDEODRIVER names it.
std::optional<std::string> no_display() {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (driver && *driver) return std::nullopt;
  if (display_variables().empty()) return std::string("no display (DISPLAY and WAYLAND_DISPLAY are not set)");
  return std::nullopt;
}

// Whether SDL fell back on a driver that shows nothing (offscreen, dummy)
// that SDL_VIDEODRIVER did not name on its own.
bool shows_nothing(const char* chosen) {
  if (!chosen || (std::strcmp(chosen, "offscreen") != 0 && std::strcmp(chosen, "dummy") != 0)) return false;
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  return !driver || std::strcmp(driver, chosen) != 0;
}

// The one line a failed open prints: what went wrong and how to get a window.
void cannot_open(const std::string& why) {
  std::fprintf(stderr,
               "ecgsim: cannot open a window: %s; run it in a desktop session, over ssh -X, or under a "
               "virtual display (xvfb-run ecgsim)\n",
               why.c_str());
}

unsigned button_bit(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    default: return 0;
  }
}

unsigned button_bits(uint32_t sdl_state) {
  unsigned bits = 0;
  if (sdl_state & SDL_BUTTON_LMASK) bits |= 1;
  if (sdl_state & SDL_BUTTON_RMASK) bits |= 2;
  if (sdl_state & SDL_BUTTON_MMASK) bits |= 4;
  return bits;
}

}  // namespace

Sdl2Backend::Sdl2Backend() {
  const char* no_pointer = std::getenv("ECG_NO_POINTER");
  pointer_present_ = !(no_pointer && std::strcmp(no_pointer, "1") == 0);
}

Sdl2Backend::~Sdl2Backend() { close(); }

bool Sdl2Backend::open() {
  if (opened_ || closed_ || open_failed_) return opened_;
  // Our handlers, not SDL's, so a signal and a closed window share one path
  // that we control.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  if (const auto why = no_display()) {
    cannot_open(*why);
    open_failed_ = true;
    return false;
  }
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    cannot_open(SDL_GetError());
    open_failed_ = true;
    return false;
  }
  if (const char* chosen = SDL_GetCurrentVideoDriver(); shows_nothing(chosen)) {
    cannot_open("no display answered at " + display_variables());
    SDL_Quit();
    open_failed_ = true;
    return false;
  }
  const int scale = pick_scale();
  window_ = SDL_CreateWindow("ECG Simulator", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             screen_w * scale, screen_h * scale,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (window_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_PRESENTVSYNC);
  if (window_ && !renderer_) renderer_ = SDL_CreateRenderer(window_, -1, 0);
  const char* chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (renderer_ && !(chosen && *chosen) && on_software_gl(renderer_)) {
    SDL_DestroyRenderer(renderer_);
    // Plain shared-memory images, not a texture of yet another GL context.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
  }
  if (renderer_) {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 screen_w, screen_h);
  }
  if (!texture_) {
    cannot_open(SDL_GetError());
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    renderer_ = nullptr;
    window_ = nullptr;
    SDL_Quit();
    open_failed_ = true;
    return false;
  }
  SDL_SetWindowMinimumSize(window_, screen_w, screen_h);
  // Logical size: the renderer letterboxes, and pointer events arrive in
  // screen pixels whatever the window's size.
  SDL_RenderSetLogicalSize(renderer_, screen_w, screen_h);
  SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
  SDL_StartTextInput();
  display_fd_ = display_connection(window_);
  open_wake_pipe();
  install_stop_handlers();
  opened_ = true;
  staged_.reset();
  dirty_ = true;  // show the black screen at once
  drawn_once_ = false;
  flush_if_due();
  return true;
}

void Sdl2Backend::close() {
  if (!opened_) return;
  opened_ = false;
  closed_ = true;
  restore_stop_handlers();
  close_wake_pipe();
  SDL_StopTextInput();
  SDL_DestroyTexture(texture_);
  SDL_DestroyRenderer(renderer_);
  SDL_DestroyWindow(window_);
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
  SDL_Quit();
  display_fd_ = -1;
  queue_.clear();
}

void Sdl2Backend::show_pointer(bool visible) {
  if (!opened_) return;
  SDL_ShowCursor(visible && pointer_present_ ? SDL_ENABLE : SDL_DISABLE);
}

void Sdl2Backend::present(const Framebuffer& fb) {
  if (!opened_ || !staged_.stage(fb)) return;
  if (staged_.has_band()) dirty_ = true;
  flush_if_due();
}

uint32_t Sdl2Backend::frame_ms_left() const {
  if (!drawn_once_) return 0;
  const uint32_t since = SDL_GetTicks() - last_frame_ticks_;
  return since >= frame_ms ? 0 : frame_ms - since;
}

void Sdl2Backend::flush_if_due() {
  if (!opened_ || !dirty_ || frame_ms_left() > 0) return;
  draw();
}

void Sdl2Backend::draw() {
  // Only the changed band of rows goes into the texture; an exposed window
  // just shows the texture again.
  void* pixels = nullptr;
  int pitch = 0;
  const SDL_Rect band{0, staged_.band_top(), screen_w, staged_.band_rows()};
  if (band.h > 0 && SDL_LockTexture(texture_, &band, &pixels, &pitch) == 0) {
    staged_.write_band(PixelOrder::argb_words, pixels, std::size_t(pitch));
    SDL_UnlockTexture(texture_);
  }
  staged_.clear_band();
  SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
  SDL_RenderClear(renderer_);
  SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
  SDL_RenderPresent(renderer_);
  dirty_ = false;
  drawn_once_ = true;
  last_frame_ticks_ = SDL_GetTicks();
}

void Sdl2Backend::push_key(int code, bool extended) {
  Event ev;
  ev.kind = EventKind::key;
  ev.key = code;
  ev.extended = extended;
  queue_.push(ev);
}

void Sdl2Backend::push_pointer(int x, int y) {
  px_ = std::clamp(x, 0, screen_w - 1);
  py_ = std::clamp(y, 0, screen_h - 1);
  Event ev;
  ev.kind = EventKind::pointer;
  ev.x = px_;
  ev.y = py_;
  ev.buttons = buttons_;
  queue_.push(ev);
}

void Sdl2Backend::push_quit() {
  if (quit_sent_) return;
  quit_sent_ = true;
  Event ev;
  ev.kind = EventKind::quit;
  ev.reason = QuitReason::closed;
  queue_.push_now(ev);
}

void Sdl2Backend::translate(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      push_quit();
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
        push_quit();
      } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                 e.window.event == SDL_WINDOWEVENT_RESTORED) {
        dirty_ = true;  // draw the current frame again
      }
      break;
    case SDL_TEXTINPUT:
      // Printable ASCII only: the font and the prompts know no other text.
      for (const char* p = e.text.text; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 32 && c < 127) push_key(c, false);
      }
      break;
    case SDL_KEYDOWN: {
      const auto key = named_key(e.key.keysym.sym);
      if (!key) break;
      if (const auto code = key_code(*key, (e.key.keysym.mod & KMOD_NUM) != 0)) push_key(code->code, code->extended);
      break;
    }
    case SDL_MOUSEMOTION:
      buttons_ = button_bits(e.motion.state);
      push_pointer(e.motion.x, e.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
      buttons_ |= button_bit(e.button.button);
      push_pointer(e.button.x, e.button.y);
      break;
    case SDL_MOUSEBUTTONUP:
      buttons_ &= ~button_bit(e.button.button);
      push_pointer(e.button.x, e.button.y);
      break;
    default:
      break;
  }
}

bool Sdl2Backend::next_sdl_event(SDL_Event& e) {
  if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) return true;
  // A pass asks for the pointer a dozen times in well under a millisecond,
  // and each wait has just read the display server: asking it again more
  // often than every few milliseconds only costs time.
  const uint32_t now = SDL_GetTicks();
  if (pumped_once_ && now - last_pump_ticks_ < pump_interval_ms) return false;
  pumped_once_ = true;
  last_pump_ticks_ = now;
  SDL_PumpEvents();
  return SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1;
}

void Sdl2Backend::take_input() {
  if (open_failed_) push_quit();
  if (!opened_) return;
  flush_if_due();
  if (stop_signal) push_quit();
  SDL_Event e;
  while (!queue_.has_pending() && next_sdl_event(e)) translate(e);
}

void Sdl2Backend::pause(int ms) { Backend::sleep(ms); }

void Sdl2Backend::wait_for_input(int timeout_ms) {
  if (!opened_) {
    if (!open_failed_) Backend::sleep(timeout_ms < 0 ? longest_wait_ms : timeout_ms);
    return;
  }
  timeout_ms = timeout_for_pass(timeout_ms);
  const uint32_t start = SDL_GetTicks();
  for (;;) {
    flush_if_due();
    if (queue_.has_pending() || stop_signal) return;
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
    int slice = -1;
    if (timeout_ms >= 0) {
      slice = timeout_ms - static_cast<int>(SDL_GetTicks() - start);
      if (slice <= 0) return;
    }
    // A frame held back by the frame limit is drawn when its time comes.
    if (dirty_) slice = bounded(slice, std::max(1, static_cast<int>(frame_ms_left())));
    if (display_fd_ >= 0) {
      SDL_PumpEvents();  // reads the connection dry and flushes what we sent
      if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) return;
      pollfd p[2] = {{display_fd_, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
      ::poll(p, wake_pipe[0] >= 0 ? 2 : 1, wake_pipe[0] >= 0 ? slice : bounded(slice, longest_wait_ms));
      SDL_PumpEvents();
    } else {
      SDL_WaitEventTimeout(nullptr, bounded(slice, longest_wait_ms));
    }
    pumped_once_ = true;  // the wait has read the display server
    last_pump_ticks_ = SDL_GetTicks();
  }
}

}  // namespace platform
