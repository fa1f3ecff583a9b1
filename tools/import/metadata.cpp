/*
 * Turns free text from a recording's header into fixed values: a lead index, an age, a sex, a name
 * that fits the record, a factor to millivolts. The functions keep no state between calls, and the
 * parsers report text they don't recognise as nullopt, not as an error. parse_comments does the
 * most work: it tries each comment against several layouts in a fixed order and passes what it
 * finds through parse_age and parse_sex. Matching is done on lowered copies, while names are taken
 * from the original text so that their case survives.
 */
#include "tools/import/metadata.h"
#include "tools/import/source.h"

#include <algorithm>
#include <cctype>

#include "records/codes.h"
#include "records/record.h"

namespace ecg::import {

namespace {

bool has_letter(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
}

bool unknown_text(std::string_view v) {
  std::string l = lower(trim(v));
  return l.empty() || l == "n/a" || l == "na" || l == "?" || l == "unknown" || l == "none";
}

// "<age>: 25 <sex>: M <diagnoses>: ...": the text after "<tag>:" up to the next '<'.
std::optional<std::string> tag_value(std::string_view text, std::string_view tag) {
  const std::string t = "<" + std::string(tag) + ">:";
  // The offset found in the lowered copy is used to cut the original, so lower must keep the
  // length unchanged.
  const std::string l = lower(text);
  auto k = l.find(t);
  if (k == std::string::npos) return std::nullopt;
  auto from = k + t.size();
  auto to = text.find('<', from);
  return std::string(trim(text.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from)));
}

}  // namespace

std::optional<int> lead_of_label(std::string_view label) {
  const std::string l = lower(label);
  std::string joined;
  for (std::string_view w : words(l, " \t_-.:"))
    if (w != "ecg" && w != "ekg" && w != "lead") joined += w;
  // Stripped after joining, so "ML II" and "MLII" both become "mlii" and then "ii". The size test
  // leaves a bare "ml" as it is.
  if (joined.size() > 2 && joined.starts_with("ml")) joined.erase(0, 2);
  return lead_of_key(joined);
}

std::optional<int> lead_of_key(std::string_view key) { return lead_index(key); }

std::optional<int> parse_age(std::string_view text) {
  text = trim(text);
  int v = 0;
  std::size_t n = 0;
  while (n < text.size() && n < 4 && std::isdigit(static_cast<unsigned char>(text[n]))) v = v * 10 + (text[n++] - '0');
  // Reading stops at the fourth digit and that count is refused, so "1085" gives nothing rather
  // than 108, and v can't overflow.
  if (n == 0 || n == 4 || v > 150) return std::nullopt;
  return v;
}

std::optional<char> parse_sex(std::string_view text) {
  const std::string l = lower(trim(text));
  if (l == "m" || l == "male" || l == "man") return 'M';
  if (l == "f" || l == "female" || l == "w" || l == "woman") return 'F';
  return std::nullopt;
}

PatientInfo parse_comments(const std::vector<std::string>& comments) {
  PatientInfo p;
  std::optional<std::string> one_word;
  bool first = true;
  // The setters keep the first usable value: an age of "?" parses to nothing and leaves the field
  // open for a later comment.
  auto set_name = [&](std::string_view v) {
    if (!p.name && !unknown_text(v)) p.name = std::string(trim(v));
  };
  auto set_age = [&](std::string_view v) {
    if (!p.age) p.age = parse_age(v);
  };
  auto set_sex = [&](std::string_view v) {
    if (!p.sex) p.sex = parse_sex(v);
  };
  for (const std::string& c : comments) {
    const std::string_view text = trim(c);
    if (text.empty()) continue;
    // Blank comments were skipped above, so they don't use up the first place.
    const bool was_first = first;
    first = false;
    auto age = tag_value(text, "age");
    auto sex = tag_value(text, "sex");
    auto dx = tag_value(text, "diagnoses");
    // Tagged lines contain colons too, so they must be handled before the "key: value" split,
    // which would take "<age>" as the key and lose every fact.
    if (age || sex || dx) {
      if (age) set_age(*age);
      if (sex) set_sex(*sex);
      if (dx) set_name(*dx);
      continue;
    }
    auto colon = text.find(':');
    if (colon != std::string_view::npos) {
      const std::string key = lower(trim(text.substr(0, colon)));
      const std::string_view value = trim(text.substr(colon + 1));
      if (key == "age") set_age(value);
      else if (key == "sex" || key == "gender") set_sex(value);
      else if (key == "reason for admission" || key == "diagnosis" || key == "diagnoses") set_name(value);
      continue;
    }
    // MIT-BIH: age (or '?') and sex (or '?') open the line.
    auto sp = text.find_first_of(" \t");
    if (sp != std::string_view::npos) {
      const std::string_view a = text.substr(0, sp);
      const std::string_view rest = trim(text.substr(sp));
      const std::string_view s = rest.substr(0, rest.find_first_of(" \t"));
      // parse_age accepts trailing text such as "65y"; the digits-only test keeps such words from
      // opening an age and sex line.
      const bool age_like = a == "?" || (parse_age(a) && a.find_first_not_of("0123456789") == std::string_view::npos);
      if (age_like && s.size() == 1 && (s == "?" || parse_sex(s))) {
        set_age(a);
        set_sex(s);
      }
      // Other text of several words is dropped here and never becomes the name.
      continue;
    }
    if (was_first && has_letter(text)) {
      std::string w(text);
      std::replace(w.begin(), w.end(), '_', ' ');
      one_word = w;
    }
  }
  // The lone word is only a fallback, so a diagnosis stated in any later comment takes its place.
  if (!p.name && one_word) p.name = one_word;
  return p;
}

std::string fit_name(std::string_view text) {
  std::string clean;
  bool in_multibyte = false;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80) {
      // One '?' per UTF-8 character; a stray byte of another encoding is one too.
      const bool continuation = (c & 0xc0) == 0x80;
      // For the bytes C3 A9, C3 writes the '?' and A9 is skipped; an A9 with no lead byte before
      // it gets its own '?'.
      if (continuation && in_multibyte) continue;
      clean += '?';
      in_multibyte = !continuation;
      continue;
    }
    in_multibyte = false;
    if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
      if (!clean.empty() && clean.back() != ' ') clean += ' ';
    } else if (c >= 0x20 && c < 0x7f) {
      clean += static_cast<char>(c);
    }
  }
  while (!clean.empty() && clean.back() == ' ') clean.pop_back();
  if (clean.empty()) return "Unknown";
  const std::size_t room = name_size - 1;
  if (clean.size() <= room) return clean;
  std::size_t cut = room;
  // The search includes index room, so a word ending exactly at the limit stays whole. With room
  // 29, "Acute myocardial infarction, anterior" is cut at the space at 28, and the comma left at
  // the end is then removed.
  auto sp = clean.rfind(' ', room);
  if (sp != std::string::npos && sp >= 10) cut = sp;
  clean.resize(cut);
  while (!clean.empty() && std::string_view(" ,;:-/(").find(clean.back()) != std::string_view::npos) clean.pop_back();
  return clean;
}

// Beside the labels: the page's import module builds this file alone.
std::optional<double> mv_per_physical_unit(const std::string& units) {
  std::string u;
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto c = static_cast<unsigned char>(units[i]);
    // Micro sign and Greek mu in UTF-8, micro sign in Latin-1.
    if ((c == 0xc2 || c == 0xce) && i + 1 < units.size() &&
        (static_cast<unsigned char>(units[i + 1]) == 0xb5 || static_cast<unsigned char>(units[i + 1]) == 0xbc)) {
      u += 'u';
      ++i;
    } else if (c == 0xb5) {
      u += 'u';
    } else if (c != ' ') {
      u += static_cast<char>(c);
    }
  }
  // Spaces are gone and either micro spelling is now 'u', so "µV" arrives as "uv" and gives 1e-3.
  u = lower(u);
  if (u == "mv") return 1.0;
  if (u == "uv") return 1e-3;
  if (u == "nv") return 1e-6;
  if (u == "v") return 1e3;
  return std::nullopt;
}

}  // namespace ecg::import
