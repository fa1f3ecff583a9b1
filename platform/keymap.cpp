/*
 * A single constant table serves three linear lookups: browser name to key, script name to key,
 * and key to the code the program reads. The two name lookups yield a NamedKey, which key_code
 * then resolves with the Num Lock state. Names match exactly, case included, and a failed lookup
 * gives an empty optional.
 */
#include "platform/keymap.h"

#include <array>
#include <utility>

namespace platform {

namespace {

struct Row {
  NamedKey key;
  const char* dom_code;     // KeyboardEvent.code; nullptr: none the program takes
  const char* script_name;  // the name in play scripts; nullptr: none
  int code;
  bool extended;
  int numlock_off_scan;  // keypad keys: the cursor key they are without Num Lock
};

// The size must match the rows. A larger one would add zeroed rows, whose key reads as enter; a
// smaller one does not compile.
constexpr std::array<Row, 39> rows{{
    {NamedKey::enter, "Enter", "enter", 13, false, 0},
    {NamedKey::backspace, "Backspace", "backspace", 8, false, 0},
    {NamedKey::escape, "Escape", "esc", 27, false, 0},
    {NamedKey::tab, "Tab", "tab", 9, false, 0},
    {NamedKey::space, nullptr, "space", 32, false, 0},
    {NamedKey::up, "ArrowUp", "up", 72, true, 0},
    {NamedKey::down, "ArrowDown", "down", 80, true, 0},
    {NamedKey::left, "ArrowLeft", "left", 75, true, 0},
    {NamedKey::right, "ArrowRight", "right", 77, true, 0},
    {NamedKey::home, "Home", "home", 71, true, 0},
    {NamedKey::end, "End", "end", 79, true, 0},
    {NamedKey::page_up, "PageUp", "pgup", 73, true, 0},
    {NamedKey::page_down, "PageDown", "pgdn", 81, true, 0},
    {NamedKey::insert, "Insert", "ins", 82, true, 0},
    {NamedKey::del, "Delete", "del", 83, true, 0},
    {NamedKey::f1, "F1", "f1", 59, true, 0},
    {NamedKey::f2, "F2", "f2", 60, true, 0},
    {NamedKey::f3, "F3", "f3", 61, true, 0},
    {NamedKey::f4, "F4", "f4", 62, true, 0},
    {NamedKey::f5, "F5", "f5", 63, true, 0},
    {NamedKey::f6, "F6", "f6", 64, true, 0},
    {NamedKey::f7, "F7", "f7", 65, true, 0},
    {NamedKey::f8, "F8", "f8", 66, true, 0},
    {NamedKey::f9, "F9", "f9", 67, true, 0},
    {NamedKey::f10, "F10", "f10", 68, true, 0},
    {NamedKey::f11, "F11", "f11", 133, true, 0},
    {NamedKey::f12, "F12", "f12", 134, true, 0},
    // Keypad digits with Num Lock on come as text; code 0 means none here.
    {NamedKey::kp_0, "Numpad0", nullptr, 0, false, 82},
    {NamedKey::kp_1, "Numpad1", nullptr, 0, false, 79},
    {NamedKey::kp_2, "Numpad2", nullptr, 0, false, 80},
    {NamedKey::kp_3, "Numpad3", nullptr, 0, false, 81},
    {NamedKey::kp_4, "Numpad4", nullptr, 0, false, 75},
    {NamedKey::kp_5, "Numpad5", nullptr, 0, false, 0},
    {NamedKey::kp_6, "Numpad6", nullptr, 0, false, 77},
    {NamedKey::kp_7, "Numpad7", nullptr, 0, false, 71},
    {NamedKey::kp_8, "Numpad8", nullptr, 0, false, 72},
    {NamedKey::kp_9, "Numpad9", nullptr, 0, false, 73},
    {NamedKey::kp_period, "NumpadDecimal", nullptr, 0, false, 83},
    {NamedKey::kp_enter, "NumpadEnter", nullptr, 13, false, 0},
}};

// The result points into the constant table, so it stays valid for the whole run. It is null for a
// key that has no row.
const Row* find(NamedKey key) {
  for (const Row& r : rows)
    if (r.key == key) return &r;
  return nullptr;
}

}  // namespace

std::optional<KeyCode> key_code(NamedKey key, bool numlock) {
  const Row* r = find(key);
  if (!r) return std::nullopt;
  // This test must come before the one for code 0, which keypad digits also carry. With Num Lock
  // off kp_8 gives scan code 72, extended, the same as the up arrow; with it on it falls through
  // and gives nothing. kp_5 has no cursor key, so it gives nothing in either state, while kp_enter
  // gives 13 in both.
  if (r->numlock_off_scan != 0 && !numlock) return KeyCode{r->numlock_off_scan, true};
  if (r->code == 0) return std::nullopt;
  return KeyCode{r->code, r->extended};
}

std::optional<NamedKey> key_from_dom_code(std::string_view code) {
  for (const Row& r : rows)
    if (r.dom_code && code == r.dom_code) return r.key;
  return std::nullopt;
}

std::optional<NamedKey> key_from_script_name(std::string_view name) {
  for (const Row& r : rows)
    if (r.script_name && name == r.script_name) return r.key;
  return std::nullopt;
}

}  // namespace platform
