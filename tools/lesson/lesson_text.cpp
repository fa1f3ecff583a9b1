#include "tools/lesson/lesson_text.h"

#include <cctype>

#include "app/readout.h"
#include "state/frame.h"
#include "text/json.h"
#include "tools/base/tool.h"

namespace ecg::tool {

namespace {

// A key as printed on the keyboard: F, Enter, PgUp, F1.
std::string key_cap(const std::string& word) {
  if (word.size() == 1) return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(word[0]))));
  // Folding the case first makes ENTER and enter both print as Enter.
  const std::string w = lower(word);
  if (w == "pgup") return "PgUp";
  if (w == "pgdn") return "PgDn";
  if (w[0] == 'f' && std::isdigit(static_cast<unsigned char>(w[1]))) return "F" + w.substr(1);
  return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])))) + w.substr(1);
}

// " (Detect QRS)" for a letter key that names an item of only one of the
// two menus, so that it reads the same whichever menu is up; nothing for
// F and N, which name an item of each, and any other key.
std::string menu_item_of(const Command& c) {
  if (c.op != Op::key || c.text.size() != 1) return "";
  const std::string letter(1, static_cast<char>(std::toupper(static_cast<unsigned char>(c.text[0]))));
  std::string found;
  int menus = 0;
  const auto look = [&](const auto& items) {
    for (const MenuItem& item : items)
      if (letter == item.key) {
        found = std::string(item.key) + item.rest;
        ++menus;
      }
  };
  look(main_items);
  look(next_items);
  return menus == 1 ? " (" + found + ")" : "";
}

// One input command as the page plays it.
void input_json(text::JsonWriter& w, const Command& c) {
  w.begin_object().key("op");
  switch (c.op) {
    case Op::key:
    case Op::ext_key: {
      w.value("key");
      // A printable key (space too) is typed text; any other is pressed by
      // its name.
      if (c.op == Op::key && c.x >= 0x20 && c.x < 0x7f && (c.text.size() == 1 || c.x == ' ')) {
        w.key("text").value(std::string(1, static_cast<char>(c.x)));
      } else {
        const auto named = platform::key_from_script_name(lower(c.text));
        const char* dom = named ? platform::dom_code_of(*named) : nullptr;
        w.key("dom").value(dom ? dom : "");
      }
      break;
    }
    case Op::type: w.value("type").key("text").value(c.text); break;
    case Op::move: w.value("move").key("x").value(c.x).key("y").value(c.y); break;
    case Op::click:
      w.value("click");
      if (c.at) w.key("x").value(c.x).key("y").value(c.y);
      break;
    case Op::down: w.value("down"); break;
    case Op::up: w.value("up"); break;
    case Op::passes: w.value("passes").key("n").value(c.x); break;
    default: w.null(); break;  // not an input: the caller passes only those
  }
  w.end_object();
}

}  // namespace

std::string step_keys(const Script& script, const Step& step) {
  if (!step.do_text.empty()) return step.do_text;
  std::string out;
  auto add = [&out](const std::string& s) { out += (out.empty() ? "" : ", ") + s; };
  // A point on the plot as the readout reads it there, in s and mV; any
  // other point of the screen by its pixels.
  auto at = [](const Command& c) {
    if (on_plot(c.x, c.y)) {
      const Reading r = reading_at(static_cast<int>(c.x), static_cast<int>(c.y));
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.2f s, %.2f mV", static_cast<double>(r.seconds),
                    static_cast<double>(r.amplitude_mv));
      return std::string(buf);
    }
    return "(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ")";
  };
  for (std::size_t k = step.first; k < step.end; ++k) {
    const Command& c = script.commands[k];
    switch (c.op) {
      case Op::key:
      case Op::ext_key: add(key_cap(c.text) + menu_item_of(c)); break;
      case Op::type: add(c.text.empty() ? "Enter" : "type " + c.text + " and Enter"); break;
      case Op::move: add("point at " + at(c)); break;
      case Op::click: add(c.at ? "click at " + at(c) : "click"); break;
      case Op::down: add("press the button"); break;
      case Op::up: add("release it"); break;
      default: break;
    }
  }
  return out;
}

std::string lesson_json(const Script& s) {
  std::vector<std::string> needs;
  for (const Need& n : s.needs) needs.push_back(n.file);
  text::JsonWriter w;
  w.begin_object().key("title").value(s.title).key("intro").raw(text::json_strings(s.intro));
  w.key("needs").raw(text::json_strings(needs)).key("seed");
  if (s.start_seed) w.value(*s.start_seed);
  else w.null();
  w.key("steps").begin_array();
  for (const Step& st : s.steps) {
    w.begin_object().key("line").value(st.line).key("text").value(st.text);
    w.key("paragraphs").raw(text::json_strings(st.paragraphs)).key("keys").value(step_keys(s, st));
    w.key("questions").begin_array();
    for (const Question& q : st.questions) {
      w.begin_object().key("ask").value(q.ask).key("answer").raw(text::json_strings(q.answer));
      // An ask number question's unit and tolerance (as written).
      if (q.number) w.key("number").begin_object().key("unit").value(q.unit).key("tolerance").value(q.tolerance_text).end_object();
      w.end_object();
    }
    w.end_array().key("input").begin_array();
    for (std::size_t c = st.first; c < st.end; ++c)
      if (is_input(s.commands[c].op)) input_json(w, s.commands[c]);
    w.end_array().end_object();
  }
  return w.end_array().end_object().take();
}

std::string parse_lesson_json(std::string_view text, const std::string& name, Script& parsed) {
  std::string error;
  std::optional<Script> s = parse_script(text, name, error);
  std::vector<std::string> errors;
  if (!s) {
    errors.push_back(error);
  } else {
    for (const std::string& p : lesson_problems(*s)) {
      const std::size_t colon = p.find(": ");
      const std::string line = p.substr(0, colon);
      errors.push_back((line == "0" ? name : name + ":" + line) + ": " + p.substr(colon + 2));
    }
  }
  text::JsonWriter w;
  w.begin_object().key("ok").value(errors.empty());
  if (!errors.empty()) return w.key("errors").raw(text::json_strings(errors)).end_object().take();
  parsed = std::move(*s);
  return w.key("lesson").raw(lesson_json(parsed)).end_object().take();
}

}  // namespace ecg::tool
