// The keys every backend delivers beyond printable text: one table from a
// key to the code the program reads, the browser's name for it and its name
// in play scripts. Enter, Backspace, Escape and Tab arrive as their ASCII
// code; the cursor block, Ins/Del and F1-F12 as extended keys carrying the
// PC scan code (up 72, left 75, F1 59 ...). With Num Lock off the keypad is
// the cursor block, as on a PC; with it on its digits arrive as text, which
// the backend delivers itself. Space is text in every backend; it is in the
// table for scripts, whose words cannot hold a blank.
#pragma once

#include <optional>
#include <string_view>

namespace platform {

enum class NamedKey {
  enter, backspace, escape, tab, space,
  up, down, left, right, home, end, page_up, page_down, insert, del,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  kp_0, kp_1, kp_2, kp_3, kp_4, kp_5, kp_6, kp_7, kp_8, kp_9, kp_period, kp_enter,
};

// What the program reads for a key: an ASCII code, or a scan code.
struct KeyCode {
  int code = 0;
  bool extended = false;  // `code` is a scan code
};

// The code of `key`, or nothing when it gives none (a keypad digit with Num
// Lock on: the text is the key).
std::optional<KeyCode> key_code(NamedKey key, bool numlock);

// The key named by a browser's KeyboardEvent.code ("ArrowUp", "F1",
// "Numpad8", "Enter" ...), or nothing for a name the program has no use for.
std::optional<NamedKey> key_from_dom_code(std::string_view code);

// The key a play script names, in lower case: enter, esc, backspace, tab,
// space, left, right, up, down, home, end, pgup, pgdn, ins, del, f1 .. f12.
std::optional<NamedKey> key_from_script_name(std::string_view name);

}  // namespace platform
