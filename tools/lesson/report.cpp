/*
 * Builds, seals, reads back and scores a student's lab report. report_from_account joins the
 * account of what was done with the parsed lesson; sealed_report writes the result as JSON ending
 * in a checksum over its own text, and read_report parses that text and checks the checksum. Both
 * readers go through Fields and read_step_done, so an account and a report obey the same rules for
 * a step, and both stop at the first member that does not fit, with the reason in error. A wrong
 * checksum does not stop the reading: it only sets seal_holds to false.
 */
#include "tools/lesson/report.h"

#include <nlohmann/json.hpp>

#include <cctype>

#include "text/json.h"
#include "text/number.h"
#include "text/sha256.h"

namespace ecg::tool {

namespace {

using nlohmann::json;

constexpr std::string_view seal_words =
    "checksum: SHA-256 of this file with its 64 digits as zeros; it shows an accidental edit and is "
    "no security measure, since anyone can compute it again";
// Must match what JsonWriter puts out byte for byte, since the seal is found by searching the
// text. A file laid out anew with a blank after the colon has no match, and its seal does not
// hold.
constexpr std::string_view checksum_key = "\"checksum\":\"";
constexpr std::size_t max_name_bytes = 200;
constexpr std::size_t max_answer_bytes = 64 * 1024;

// The figures a report keeps of a step's moment.
constexpr const char* figure_keys[] = {"words", "detect", "codes", "seeds"};

// Parsed without exceptions (the page's module has none): a bad text is a
// discarded value, and every member is looked at through its type first.
json parsed(std::string_view text) { return json::parse(text.begin(), text.end(), nullptr, false); }

// The pointer leads into o and is good only while o lives. A value that is no object answers like
// an object without the key, so callers need one test for both.
const json* member(const json& o, const char* key) {
  if (!o.is_object()) return nullptr;
  auto it = o.find(key);
  return it == o.end() ? nullptr : &*it;
}

// A JSON value in the one string rule and number formats of the tree.
void write_value(const json& v, text::JsonWriter& w) {
  // Whole numbers have their own cases so that large ones do not lose digits in a double. Kinds
  // without a JSON form become null.
  switch (v.type()) {
    case json::value_t::object:
      w.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        write_value(it.value(), w);
      }
      w.end_object();
      break;
    case json::value_t::array:
      w.begin_array();
      for (const json& e : v) write_value(e, w);
      w.end_array();
      break;
    case json::value_t::string: w.value(v.get_ref<const std::string&>()); break;
    case json::value_t::boolean: w.value(v.get<bool>()); break;
    case json::value_t::number_integer: w.value(v.get<long long>()); break;
    case json::value_t::number_unsigned: w.value(v.get<unsigned long long>()); break;
    case json::value_t::number_float: w.number(text::shortest(v.get<double>())); break;
    default: w.null(); break;
  }
}

// 2027-01-04T15:26:25Z, with or without a fraction of a second: what the
// page's Date.toISOString() writes.
bool iso_time(const std::string& s) {
  // Each d stands for a digit, any other character for itself. Only the form is compared, not the
  // ranges of month or hour.
  static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd";
  if (s.size() < shape.size() + 1 || s.back() != 'Z') return false;
  for (std::size_t k = 0; k < shape.size(); ++k) {
    const bool digit = std::isdigit(static_cast<unsigned char>(s[k])) != 0;
    if (shape[k] == 'd' ? !digit : s[k] != shape[k]) return false;
  }
  std::string_view rest(s);
  // What lies between the seconds and the Z: .000 for 2027-01-04T15:26:25.000Z, nothing without a
  // fraction.
  rest = rest.substr(shape.size(), rest.size() - shape.size() - 1);
  if (rest.empty()) return true;
  if (rest.front() != '.' || rest.size() < 2) return false;
  for (char c : rest.substr(1))
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Reads one member of an object by its kind, naming it in `error`.
class Fields {
 public:
  // Keeps references to the object and to the caller's error, so both must outlive it. The path in
  // where goes before each key: with "steps[2]." a bad flag reads "steps[2].done is not true or
  // false".
  Fields(const json& o, std::string where, std::string& error) : o_(o), where_(std::move(where)), error_(error) {}

  bool text(const char* key, std::string& into, std::size_t max_bytes) {
    const json* v = member(o_, key);
    if (!v || !v->is_string()) return bad(key, "is not a text");
    into = v->get<std::string>();
    if (into.size() > max_bytes) return bad(key, "is longer than " + std::to_string(max_bytes) + " bytes");
    return true;
  }
  // A time; `optional`: null reads as empty.
  bool time(const char* key, std::string& into, bool optional) {
    // A missing member is refused even where null would do, so the absence of a time has to be
    // stated.
    const json* v = member(o_, key);
    if (optional && v && v->is_null()) {
      into.clear();
      return true;
    }
    if (!v || !v->is_string() || !iso_time(v->get<std::string>()))
      return bad(key, optional ? "is not a time such as 2027-01-04T15:26:25.000Z, nor null"
                               : "is not a time such as 2027-01-04T15:26:25.000Z");
    into = v->get<std::string>();
    return true;
  }
  bool flag(const char* key, bool& into) {
    const json* v = member(o_, key);
    if (!v || !v->is_boolean()) return bad(key, "is not true or false");
    into = v->get<bool>();
    return true;
  }
  // A null from these two means that the error is already set and the caller need only return.
  const json* object(const char* key) { return of_kind(key, &json::is_object, "is not an object"); }
  const json* array(const char* key) { return of_kind(key, &json::is_array, "is not a list"); }
  bool bad(const char* key, const std::string& what) {
    error_ = where_ + key + " " + what;
    return false;
  }

 private:
  const json* of_kind(const char* key, bool (json::*is)() const noexcept, const char* what) {
    const json* v = member(o_, key);
    if (v && (v->*is)()) return v;
    bad(key, what);
    return nullptr;
  }

  const json& o_;
  std::string where_;
  std::string& error_;
};

// What a step's account and a report's step share: done, by whom, when,
// the figures.
bool read_step_done(const json& s, Fields& f, ReportStep& step) {
  // done is read first because it decides the rest: a done step needs a name in by and a time in
  // at, one not done needs null for both.
  if (!f.flag("done", step.done)) return false;
  const json* by = member(s, "by");
  if (by && by->is_null() && !step.done) {
    step.by.clear();
  } else if (by && by->is_string() && (by->get<std::string>() == "student" || by->get<std::string>() == "show me")) {
    step.by = by->get<std::string>();
  } else {
    return f.bad("by", step.done ? "is not \"student\" or \"show me\"" : "is not null for a step not done");
  }
  if (!step.done && !step.by.empty()) return f.bad("by", "is not null for a step not done");
  if (!f.time("at", step.at, !step.done)) return false;
  if (!step.done && !step.at.empty()) return f.bad("at", "is not null for a step not done");
  const json* figures = member(s, "figures");
  if (!figures || figures->is_null()) {
    // The word null and not an empty string, because sealed_report puts figures into its output
    // raw.
    step.figures = "null";
  } else if (figures->is_object()) {
    // Only the members in figure_keys are carried over. The object sorts its keys, so they come
    // out as codes, detect, seeds, words whatever order they came in.
    json kept = json::object();
    for (const char* key : figure_keys)
      if (const json* v = member(*figures, key)) kept[key] = *v;
    text::JsonWriter w;
    write_value(kept, w);
    step.figures = w.take();
  } else {
    return f.bad("figures", "is not an object nor null");
  }
  return true;
}

// The name and group lie in an object of their own and the times beside it, hence two Fields. Only
// finished may be null, and then reads as empty.
bool read_student(const json& o, const std::string& where, Report& r, std::string& error) {
  Fields top(o, where, error);
  const json* student = top.object("student");
  if (!student) return false;
  Fields f(*student, where + "student.", error);
  if (!f.text("name", r.name, max_name_bytes) || !f.text("group", r.group, max_name_bytes)) return false;
  return top.time("started", r.started, false) && top.time("finished", r.finished, true) &&
         top.time("made", r.made, false);
}

}  // namespace

// The account is matched with the lesson by position, so the counts of steps and of each step's
// questions must agree. Titles, question texts and whether a number is right come from the lesson
// and not from the account.
std::optional<Report> report_from_account(std::string_view account, const Script& lesson,
                                          std::string_view lesson_text, std::string& error) {
  if (account.size() > max_report_bytes) {
    error = "the account is larger than " + std::to_string(max_report_bytes) + " bytes";
    return std::nullopt;
  }
  // The pointers taken below lead into this value, so it has to live to the end of the function.
  const json o = parsed(account);
  if (!o.is_object()) {
    error = "the account is not a JSON object";
    return std::nullopt;
  }
  Report r;
  Fields top(o, "", error);
  const json* about = top.object("lesson");
  if (!about) return std::nullopt;
  if (!Fields(*about, "lesson.", error).text("id", r.lesson_id, 4096)) return std::nullopt;
  r.lesson_title = lesson.title;
  // Taken over the source text as given, so a change of layout alone gives another hash.
  r.lesson_sha256 = text::sha256_hex(lesson_text);
  if (!read_student(o, "", r, error)) return std::nullopt;
  const json* steps = top.array("steps");
  if (!steps) return std::nullopt;
  if (steps->size() != lesson.steps.size()) {
    error = "steps has " + std::to_string(steps->size()) + " entries; the lesson has " +
            std::to_string(lesson.steps.size()) + " steps";
    return std::nullopt;
  }
  for (std::size_t k = 0; k < lesson.steps.size(); ++k) {
    const Step& in = lesson.steps[k];
    const json& s = (*steps)[k];
    const std::string where = "steps[" + std::to_string(k) + "].";
    if (!s.is_object()) {
      error = where.substr(0, where.size() - 1) + " is not an object";
      return std::nullopt;
    }
    Fields f(s, where, error);
    ReportStep step;
    step.title = in.text;
    if (!read_step_done(s, f, step)) return std::nullopt;
    const json* qs = f.array("questions");
    if (!qs) return std::nullopt;
    if (qs->size() != in.questions.size()) {
      f.bad("questions", "has " + std::to_string(qs->size()) + " entries; the step has " +
                             std::to_string(in.questions.size()) + " questions");
      return std::nullopt;
    }
    for (std::size_t j = 0; j < in.questions.size(); ++j) {
      const Question& q = in.questions[j];
      // An entry that is no object needs no test of its own: member finds nothing in it, and its
      // answer is reported as not a text.
      Fields a((*qs)[j], where + "questions[" + std::to_string(j) + "].", error);
      ReportQuestion out;
      out.question = question_text(q);
      out.number = q.number;
      if (!a.text("answer", out.answer, max_answer_bytes) || !a.flag("revealed", out.revealed)) return std::nullopt;
      // Stays without a value for a text question, which sealed_report writes as null.
      if (q.number) out.right = number_answer_right(q, out.answer);
      step.questions.push_back(std::move(out));
    }
    r.steps.push_back(std::move(step));
  }
  return r;
}

// The checksum has to stay the last member, since read_report accepts only the object's end after
// it. An empty time or by is written as null, the form the readers want for a step not done.
std::string sealed_report(const Report& r) {
  text::JsonWriter w;
  const auto time_or_null = [&w](const std::string& t) -> text::JsonWriter& {
    return t.empty() ? w.null() : w.value(t);
  };
  w.begin_object().key("format").value(report_format).key("version").value(report_version);
  w.key("seal").value(seal_words);
  w.key("lesson").begin_object().key("id").value(r.lesson_id).key("title").value(r.lesson_title);
  w.key("sha256").value(r.lesson_sha256).end_object();
  w.key("student").begin_object().key("name").value(r.name).key("group").value(r.group).end_object();
  w.key("started").value(r.started).key("finished");
  time_or_null(r.finished).key("made").value(r.made).key("steps").begin_array();
  for (std::size_t k = 0; k < r.steps.size(); ++k) {
    const ReportStep& s = r.steps[k];
    w.begin_object().key("step").value(k + 1).key("title").value(s.title).key("done").value(s.done).key("by");
    (s.by.empty() ? w.null() : w.value(s.by)).key("at");
    time_or_null(s.at).key("figures").raw(s.figures).key("questions").begin_array();
    for (const ReportQuestion& q : s.questions) {
      w.begin_object().key("question").value(q.question).key("kind").value(q.number ? "number" : "text");
      w.key("answer").value(q.answer).key("revealed").value(q.revealed).key("right");
      (q.right ? w.value(*q.right) : w.null()).end_object();
    }
    w.end_array().end_object();
  }
  // The seal last, its digits zeros until the hash of all of it is known.
  w.end_array().key("checksum").value(std::string(64, '0')).end_object().end_line();
  std::string out = w.take();
  // Searched from the end because the figures may hold a nested member of the same name, and the
  // seal comes after them.
  const std::size_t digits = out.rfind(checksum_key) + checksum_key.size();
  // The hash is computed before replace changes the text, so it covers the zeros; the newline at
  // the end is left out. 64 hex digits replace 64 zeros, so nothing after them moves.
  out.replace(digits, 64, text::sha256_hex(std::string_view(out).substr(0, out.size() - 1)));
  return out;
}

// Returns nothing only when the form is wrong. A report whose seal fails comes back whole with
// seal_holds false and error untouched, so a caller must look at seal_holds too.
std::optional<Report> read_report(std::string_view text, std::string& error) {
  if (text.size() > max_report_bytes) {
    error = "larger than " + std::to_string(max_report_bytes) + " bytes: no lab report";
    return std::nullopt;
  }
  const json o = parsed(text);
  const json* format = member(o, "format");
  if (!format || *format != report_format) {
    error = "not a lab report (report.json as a lesson's page downloads it)";
    return std::nullopt;
  }
  const json* version = member(o, "version");
  if (!version || !version->is_number_integer() || version->get<long long>() != report_version) {
    error = "a lab report of another version than " + std::to_string(report_version) + ": make it again with this page";
    return std::nullopt;
  }
  Report r;
  Fields top(o, "", error);
  const json* about = top.object("lesson");
  if (!about) return std::nullopt;
  Fields lesson(*about, "lesson.", error);
  if (!lesson.text("id", r.lesson_id, 4096) || !lesson.text("title", r.lesson_title, 4096) ||
      !lesson.text("sha256", r.lesson_sha256, 64))
    return std::nullopt;
  if (!read_student(o, "", r, error)) return std::nullopt;
  const json* steps = top.array("steps");
  if (!steps) return std::nullopt;
  for (std::size_t k = 0; k < steps->size(); ++k) {
    const json& s = (*steps)[k];
    const std::string where = "steps[" + std::to_string(k) + "].";
    Fields f(s, where, error);
    ReportStep step;
    // No lesson is at hand here, so titles and questions are taken from the file and their number
    // is not checked.
    if (!f.text("title", step.title, 1u << 16) || !read_step_done(s, f, step)) return std::nullopt;
    const json* qs = f.array("questions");
    if (!qs) return std::nullopt;
    for (std::size_t j = 0; j < qs->size(); ++j) {
      const json& q = (*qs)[j];
      Fields a(q, where + "questions[" + std::to_string(j) + "].", error);
      ReportQuestion out;
      std::string kind;
      if (!a.text("question", out.question, 1u << 16) || !a.text("kind", kind, 16) ||
          !a.text("answer", out.answer, max_answer_bytes) || !a.flag("revealed", out.revealed))
        return std::nullopt;
      if (kind != "text" && kind != "number") {
        a.bad("kind", "is not \"text\" or \"number\"");
        return std::nullopt;
      }
      out.number = kind == "number";
      const json* right = member(q, "right");
      // null leaves out.right without a value, while a missing member is an error.
      if (right && right->is_boolean()) {
        out.right = right->get<bool>();
      } else if (!right || !right->is_null()) {
        a.bad("right", "is not true, false or null");
        return std::nullopt;
      }
      step.questions.push_back(std::move(out));
    }
    r.steps.push_back(std::move(step));
  }
  // The seal: the last member, its digits read as zeros.
  const std::size_t key = text.rfind(checksum_key);
  const std::size_t digits = key == std::string_view::npos ? 0 : key + checksum_key.size();
  const json* sum = member(o, "checksum");
  // The digits found in the text must be those the parser read for the object's own checksum, so
  // that the place zeroed below is the seal.
  if (key == std::string_view::npos || !sum || !sum->is_string() || sum->get<std::string>().size() != 64 ||
      text.substr(digits, 64) != sum->get<std::string>()) {
    r.seal_holds = false;
    return r;
  }
  std::string zeroed(text);
  zeroed.replace(digits, 64, std::string(64, '0'));
  // What follows the seal is the object's end and an optional newline.
  const std::string_view tail = text.substr(digits + 64);
  // Any other ending, such as a further member or a carriage return before the newline, fails the
  // seal.
  if (tail != "\"}\n" && tail != "\"}") {
    r.seal_holds = false;
    return r;
  }
  // Keeps the 64 digits and the two closing bytes after them. This drops the newline, as
  // sealed_report did, so a file that lost it gives the same hash.
  zeroed.resize(digits + 66);
  r.seal_holds = text::sha256_hex(zeroed) == sum->get<std::string>();
  return r;
}

// Steps and number questions weigh the same. With 5 steps, 4 by the student and 1 by show me, and
// 3 numbers, 2 of them right and not revealed, the score is 100 * (4 + 2) / 8 = 75.
ReportScore report_score(const Report& r) {
  ReportScore s;
  s.steps = static_cast<int>(r.steps.size());
  bool all = true;
  for (const ReportStep& step : r.steps) {
    all = all && step.done;
    if (step.done && step.by == "student") ++s.by_student;
    if (step.done && step.by == "show me") ++s.by_show_me;
    for (const ReportQuestion& q : step.questions) {
      // Text questions carry no verdict, so they count neither for nor against.
      if (!q.number) continue;
      ++s.numbers;
      // A right number earns nothing once its answer was revealed, and one without a verdict
      // counts as not right.
      if (q.right.value_or(false) && !q.revealed) ++s.numbers_right;
    }
  }
  const int of = s.steps + s.numbers;
  // Multiplying first matters, as whole-number division would give 0 for anything below full
  // marks. It rounds down: 2 of 3 is 66.
  s.score = of == 0 ? 0 : 100 * (s.by_student + s.numbers_right) / of;
  // all stays true for a report without steps, so the second test is needed. Steps done by show me
  // do count towards completion, though not towards the score.
  s.completed = all && s.steps > 0;
  return s;
}

}  // namespace ecg::tool
