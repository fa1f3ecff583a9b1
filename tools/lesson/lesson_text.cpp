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

std::string strings(const std::vector<std::string>& list) {
  std::string out = "[";
  for (const std::string& s : list) out += (out.size() > 1 ? "," : "") + text::json_string(s);
  return out + "]";
}

// One input command as the page plays it.
std::string input_json(const Command& c) {
  const std::string xy = ",\"x\":" + std::to_string(c.x) + ",\"y\":" + std::to_string(c.y);
  switch (c.op) {
    case Op::key:
    case Op::ext_key: {
      // A printable key (space too) is typed text; any other is pressed by
      // its name.
      if (c.op == Op::key && c.x >= 0x20 && c.x < 0x7f && (c.text.size() == 1 || c.x == ' '))
        return "{\"op\":\"key\",\"text\":" + text::json_string(std::string(1, static_cast<char>(c.x))) + "}";
      const auto named = platform::key_from_script_name(lower(c.text));
      const char* dom = named ? platform::dom_code_of(*named) : nullptr;
      return "{\"op\":\"key\",\"dom\":" + text::json_string(dom ? dom : "") + "}";
    }
    case Op::type: return "{\"op\":\"type\",\"text\":" + text::json_string(c.text) + "}";
    case Op::move: return "{\"op\":\"move\"" + xy + "}";
    case Op::click: return c.at ? "{\"op\":\"click\"" + xy + "}" : "{\"op\":\"click\"}";
    case Op::down: return "{\"op\":\"down\"}";
    case Op::up: return "{\"op\":\"up\"}";
    case Op::passes: return "{\"op\":\"passes\",\"n\":" + std::to_string(c.x) + "}";
    default: return "";
  }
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

// An ask number question's unit and tolerance (as written); nothing for a
// question answered in words.
std::string number_json(const Question& q) {
  if (!q.number) return "";
  return ",\"number\":{\"unit\":" + text::json_string(q.unit) + ",\"tolerance\":" + text::json_string(q.tolerance_text) + "}";
}

std::string lesson_json(const Script& s) {
  std::vector<std::string> needs;
  for (const Need& n : s.needs) needs.push_back(n.file);
  std::string out = "{\"title\":" + text::json_string(s.title) + ",\"intro\":" + strings(s.intro) +
                    ",\"needs\":" + strings(needs) +
                    ",\"seed\":" + (s.start_seed ? std::to_string(*s.start_seed) : "null") + ",\"steps\":[";
  for (std::size_t k = 0; k < s.steps.size(); ++k) {
    const Step& st = s.steps[k];
    out += (k ? "," : "") + std::string("{\"line\":") + std::to_string(st.line) + ",\"text\":" + text::json_string(st.text) +
           ",\"paragraphs\":" + strings(st.paragraphs) + ",\"keys\":" + text::json_string(step_keys(s, st)) +
           ",\"questions\":[";
    for (std::size_t q = 0; q < st.questions.size(); ++q)
      out += (q ? "," : "") + std::string("{\"ask\":") + text::json_string(st.questions[q].ask) +
             ",\"answer\":" + strings(st.questions[q].answer) + number_json(st.questions[q]) + "}";
    out += "],\"input\":[";
    bool first = true;
    for (std::size_t c = st.first; c < st.end; ++c) {
      if (!is_input(s.commands[c].op)) continue;
      out += (first ? "" : ",") + input_json(s.commands[c]);
      first = false;
    }
    out += "]}";
  }
  return out + "]}";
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
  if (!errors.empty()) return "{\"ok\":false,\"errors\":" + strings(errors) + "}";
  parsed = std::move(*s);
  return "{\"ok\":true,\"lesson\":" + lesson_json(parsed) + "}";
}

}  // namespace ecg::tool
