#include "platform/keymap.h"

#include <array>
#include <utility>

namespace platform {

namespace {

struct Row {
  NamedKey key;
  const char* dom_code;
  int code;
  bool extended;
  int numlock_off_scan;  // keypad keys: the cursor key they are without Num Lock
};

constexpr std::array<Row, 38> rows{{
    {NamedKey::enter, "Enter", 13, false, 0},
    {NamedKey::backspace, "Backspace", 8, false, 0},
    {NamedKey::escape, "Escape", 27, false, 0},
    {NamedKey::tab, "Tab", 9, false, 0},
    {NamedKey::up, "ArrowUp", 72, true, 0},
    {NamedKey::down, "ArrowDown", 80, true, 0},
    {NamedKey::left, "ArrowLeft", 75, true, 0},
    {NamedKey::right, "ArrowRight", 77, true, 0},
    {NamedKey::home, "Home", 71, true, 0},
    {NamedKey::end, "End", 79, true, 0},
    {NamedKey::page_up, "PageUp", 73, true, 0},
    {NamedKey::page_down, "PageDown", 81, true, 0},
    {NamedKey::insert, "Insert", 82, true, 0},
    {NamedKey::del, "Delete", 83, true, 0},
    {NamedKey::f1, "F1", 59, true, 0},
    {NamedKey::f2, "F2", 60, true, 0},
    {NamedKey::f3, "F3", 61, true, 0},
    {NamedKey::f4, "F4", 62, true, 0},
    {NamedKey::f5, "F5", 63, true, 0},
    {NamedKey::f6, "F6", 64, true, 0},
    {NamedKey::f7, "F7", 65, true, 0},
    {NamedKey::f8, "F8", 66, true, 0},
    {NamedKey::f9, "F9", 67, true, 0},
    {NamedKey::f10, "F10", 68, true, 0},
    {NamedKey::f11, "F11", 133, true, 0},
    {NamedKey::f12, "F12", 134, true, 0},
    // Keypad digits with Num Lock on come as text; code 0 means none here.
    {NamedKey::kp_0, "Numpad0", 0, false, 82},
    {NamedKey::kp_1, "Numpad1", 0, false, 79},
    {NamedKey::kp_2, "Numpad2", 0, false, 80},
    {NamedKey::kp_3, "Numpad3", 0, false, 81},
    {NamedKey::kp_4, "Numpad4", 0, false, 75},
    {NamedKey::kp_5, "Numpad5", 0, false, 0},
    {NamedKey::kp_6, "Numpad6", 0, false, 77},
    {NamedKey::kp_7, "Numpad7", 0, false, 71},
    {NamedKey::kp_8, "Numpad8", 0, false, 72},
    {NamedKey::kp_9, "Numpad9", 0, false, 73},
    {NamedKey::kp_period, "NumpadDecimal", 0, false, 83},
    {NamedKey::kp_enter, "NumpadEnter", 13, false, 0},
}};

const Row* find(NamedKey key) {
  for (const Row& r : rows)
    if (r.key == key) return &r;
  return nullptr;
}

}  // namespace

std::optional<KeyCode> key_code(NamedKey key, bool numlock) {
  const Row* r = find(key);
  if (!r) return std::nullopt;
  if (r->numlock_off_scan != 0 && !numlock) return KeyCode{r->numlock_off_scan, true};
  if (r->code == 0) return std::nullopt;
  return KeyCode{r->code, r->extended};
}

std::optional<NamedKey> key_from_dom_code(std::string_view code) {
  for (const Row& r : rows)
    if (code == r.dom_code) return r.key;
  return std::nullopt;
}

}  // namespace platform
