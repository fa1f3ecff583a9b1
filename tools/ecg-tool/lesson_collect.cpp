/*
 * Merges the report files of one lesson into a single CSV or JSON table. A Reference, built from
 * the --lesson file or else from the first report that can be read, fixes the lesson's text hash
 * and the kind of every question, and each report is held against it before it becomes a row.
 * Reports that do not fit are named on the error stream and left out, and the rest go on. The
 * table writers and the re-marking index questions by the reference's shape, so the shape check
 * has to come before them. The table is written once, at the end, and not at all without a row.
 */
#include "tools/ecg-tool/lesson_collect.h"

#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <system_error>

#include "text/sha256.h"
#include "tools/base/tool.h"
#include "tools/ecg-tool/common.h"
#include "tools/ecg-tool/subcommand.h"
#include "tools/lesson/report.h"
#include "tools/lesson/script.h"
#include "tools/output/output.h"

namespace fs = std::filesystem;

namespace ecg::tool {

namespace {

// What a collected report's number answer is, for the table: "right",
// "wrong", "revealed" (the student showed the answer first) or "" (no
// number given).
std::string marked(const ReportQuestion& q) {
  // Tested first, so an answer the student had shown counts as revealed even when it is right.
  if (q.revealed) return "revealed";
  // Asks whether there is a mark at all, not whether it is false; a wrong answer holds a value and
  // goes on to the next line.
  if (!q.right) return "";
  return *q.right ? "right" : "wrong";
}

// The lesson the reports are held against: its identity, and its questions
// when it was given as a file (their tolerance then marks the answers).
struct Reference {
  // `id` may be empty at first, as a lesson file does not supply one; it is then taken from a
  // report.
  std::string id, title, sha256, named;  // named: where it came from, for messages
  std::optional<Script> lesson;
  std::vector<std::vector<bool>> number;  // per step, per question: an ask number
};

struct Row {
  std::string file;
  Report report;
  ReportScore score;
};

// Returns the first difference found, or an empty string when the report fits. Step and question
// counts are compared before the kinds, which keeps the inner indexing within both lists. Numbers
// in the messages count from 1, so k = 1, j = 0 is question 2.1.
std::string shape_problem(const Report& r, const Reference& ref) {
  if (r.steps.size() != ref.number.size())
    return "has " + std::to_string(r.steps.size()) + " steps where the lesson has " + std::to_string(ref.number.size());
  for (std::size_t k = 0; k < r.steps.size(); ++k) {
    if (r.steps[k].questions.size() != ref.number[k].size())
      return "step " + std::to_string(k + 1) + " has " + std::to_string(r.steps[k].questions.size()) +
             " answers where the lesson asks " + std::to_string(ref.number[k].size()) + " questions";
    for (std::size_t j = 0; j < ref.number[k].size(); ++j)
      if (r.steps[k].questions[j].number != ref.number[k][j])
        return "question " + std::to_string(k + 1) + "." + std::to_string(j + 1) + " is of another kind than the lesson's";
  }
  return {};
}

// The number answers marked again by the lesson's own tolerance.
void mark_by(const Script& lesson, Report& r) {
  // Relies on shape_problem having passed, as it indexes the lesson by the report's own steps and
  // questions. Text answers keep whatever mark they had.
  for (std::size_t k = 0; k < r.steps.size(); ++k)
    for (std::size_t j = 0; j < r.steps[k].questions.size(); ++j) {
      ReportQuestion& q = r.steps[k].questions[j];
      if (q.number) q.right = number_answer_right(lesson.steps[k].questions[j], q.answer);
    }
}

// The header comes from the reference and the cells from each report, and they line up only
// because every row has passed shape_problem. A number question takes two columns and a text
// question one: a step asking a number and then a text gives q1.1, q1.1 mark, q1.2.
std::string csv_table(const std::vector<Row>& rows, const Reference& ref) {
  std::string out = "file,name,group,lesson,started,finished,steps,by_student,by_show_me,score,checksum";
  for (std::size_t k = 0; k < ref.number.size(); ++k)
    for (std::size_t j = 0; j < ref.number[k].size(); ++j) {
      const std::string q = "q" + std::to_string(k + 1) + "." + std::to_string(j + 1);
      out += "," + q;
      if (ref.number[k][j]) out += "," + q + " mark";
    }
  out += '\n';
  for (const Row& row : rows) {
    const Report& r = row.report;
    out += csv_text(row.file) + ',' + csv_text(r.name) + ',' + csv_text(r.group) + ',' + csv_text(r.lesson_id) + ',' +
           r.started + ',' + r.finished + ',' + std::to_string(row.score.steps) + ',' +
           std::to_string(row.score.by_student) + ',' + std::to_string(row.score.by_show_me) + ',' +
           std::to_string(row.score.score) + ',' + (r.seal_holds ? "ok" : "changed");
    for (const ReportStep& s : r.steps)
      for (const ReportQuestion& q : s.questions) {
        out += ',' + csv_text(q.answer);
        if (q.number) out += ',' + marked(q);
      }
    out += '\n';
  }
  return out;
}

// Unlike the CSV, this keeps "not there" apart from a value: an unfinished report has a null
// `finished`, and an answer without a mark a null `right`. A revealed answer still carries its
// mark, with `revealed` beside it.
std::string json_table(const std::vector<Row>& rows, const Reference& ref) {
  text::JsonWriter w;
  w.begin_object().key("lesson").begin_object().key("id").value(ref.id).key("title").value(ref.title);
  w.key("sha256").value(ref.sha256).end_object().key("reports").begin_array();
  for (const Row& row : rows) {
    const Report& r = row.report;
    w.newline().begin_object().key("file").value(row.file).key("name").value(r.name).key("group").value(r.group);
    w.key("started").value(r.started).key("finished");
    (r.finished.empty() ? w.null() : w.value(r.finished)).key("steps").value(row.score.steps);
    w.key("by_student").value(row.score.by_student).key("by_show_me").value(row.score.by_show_me);
    w.key("score").value(row.score.score).key("completed").value(row.score.completed);
    w.key("checksum_ok").value(r.seal_holds).key("answers").begin_array();
    for (std::size_t k = 0; k < r.steps.size(); ++k)
      for (const ReportQuestion& q : r.steps[k].questions) {
        w.begin_object().key("step").value(k + 1).key("question").value(q.question);
        w.key("kind").value(q.number ? "number" : "text").key("answer").value(q.answer);
        w.key("revealed").value(q.revealed).key("right");
        (q.right ? w.value(*q.right) : w.null()).end_object();
      }
    w.end_array().end_object();
  }
  return w.newline().end_array().end_object().end_line().take();
}

}  // namespace

// Usage errors and a clash of the output with an input are settled before any report is read.
// After that a bad report only sets the status and is skipped, so the command can write its table
// and still return exit_data.
int run_lesson_collect(const CollectOptions& o, std::ostream&, std::ostream& err) {
  if (o.format == Format::csv) {
    if (auto why = output::name_problem(o.output, ".csv")) return fail(err, exit_usage, "-o '" + o.output + "'", *why);
  } else if (auto why = output::name_problem(o.output, ".json")) {
    return fail(err, exit_usage, "-o '" + o.output + "'", *why);
  }
  // The lesson file counts as an input too, so that the output is checked against it as well as
  // against the reports.
  std::vector<std::string> inputs = o.reports;
  if (o.lesson) inputs.push_back(*o.lesson);
  if (auto why = output::check_output(o.output, inputs, "lesson collect")) return fail(err, exit_data, o.output, *why);

  std::optional<Reference> ref;
  if (o.lesson) {
    std::string why;
    const auto text = read_whole(*o.lesson, max_script_bytes, why);
    if (!text) return fail(err, exit_data, *o.lesson, why);
    // Parse messages are held back and shown only if the lesson is refused; a file that parses but
    // has no steps is refused as well.
    std::ostringstream problems;
    auto lesson = parse_script(*text, *o.lesson, problems);
    if (!lesson || lesson->steps.empty()) {
      err << problems.str();
      return fail(err, exit_data, *o.lesson, "is no lesson: give the lesson.txt the reports were made with");
    }
    // Braced initialisers are evaluated left to right, so the title is copied before the script is
    // moved from. From here on the script must be reached through ref->lesson. The hash is of the
    // file's whole text, so any edit to the lesson makes its earlier reports count as another
    // lesson's.
    ref = Reference{"", lesson->title, text::sha256_hex(*text), *o.lesson, std::move(lesson), {}};
    for (const Step& s : ref->lesson->steps) {
      ref->number.emplace_back();
      for (const Question& q : s.questions) ref->number.back().push_back(q.number);
    }
  }

  int status = exit_ok;
  std::vector<Row> rows;
  for (const std::string& file : o.reports) {
    std::string why;
    const auto text = read_whole(file, max_report_bytes, why);
    std::optional<Report> r;
    if (text) r = read_report(*text, why);
    // `why` comes from whichever step failed, reading the file or parsing the report, as the
    // second runs only if the first succeeded.
    if (!r) {
      status = fail(err, exit_data, file, why + "; left out");
      continue;
    }
    // Without --lesson the first readable report sets the standard, so the order of the arguments
    // matters: if that one is of another lesson, it is the rest that are left out.
    if (!ref) {
      ref = Reference{r->lesson_id, r->lesson_title, r->lesson_sha256, file, std::nullopt, {}};
      for (const ReportStep& s : r->steps) {
        ref->number.emplace_back();
        for (const ReportQuestion& q : s.questions) ref->number.back().push_back(q.number);
      }
    }
    // Lessons are told apart by hash alone, not by title or id; the messages show its first 12
    // digits, enough to tell two texts with the same title apart.
    if (r->lesson_sha256 != ref->sha256) {
      status = fail(err, exit_data, file,
                    "a report of another lesson (\"" + r->lesson_title + "\", text " + r->lesson_sha256.substr(0, 12) +
                        ") than " + ref->named + "'s (\"" + ref->title + "\", text " + ref->sha256.substr(0, 12) +
                        "); left out: collect each lesson's reports apart");
      continue;
    }
    if (ref->id.empty()) ref->id = r->lesson_id;
    if (const std::string shape = shape_problem(*r, *ref); !shape.empty()) {
      status = fail(err, exit_data, file, shape + "; left out");
      continue;
    }
    // There is no `continue` here on purpose: the row is kept and marked "changed" in the table,
    // and only the status records the trouble.
    if (!r->seal_holds)
      status = fail(err, exit_data, file, "changed after it was made (its checksum does not match); collected, marked changed");
    // Has to come before report_score, so that the score counts the marks given by the lesson's
    // tolerance and not those the report arrived with.
    if (ref->lesson) mark_by(*ref->lesson, *r);
    const ReportScore score = report_score(*r);
    rows.push_back({file, std::move(*r), score});
  }
  // Also guards the *ref below: a row exists only once a reference does, whereas with no --lesson
  // and no readable report `ref` is still empty.
  if (rows.empty()) return fail(err, exit_data, o.output, "not written: no report of the lesson was read");
  const std::string table = o.format == Format::csv ? csv_table(rows, *ref) : json_table(rows, *ref);
  if (write_whole(o.output, table, err) != exit_ok) return exit_data;
  return status;
}

void add_lesson_collect(CLI::App& lesson, const Streams& io) {
  auto o = std::make_shared<CollectOptions>();
  Subcommand collect(lesson, io, "collect", "Collect a class's lab reports (report.json) into one table");
  collect.texts("REPORT", o->reports, "report.json files, as the lesson's page downloads them", "REPORT",
                Subcommand::Need::required);
  // OUT.csv is only the placeholder shown in the help; run_lesson_collect wants a name ending in
  // .json when that format is chosen.
  collect.output(o->output, "the table to write", "OUT.csv");
  collect.text("--lesson", o->lesson, "the lesson file the reports must be of (its text's hash); its tolerances mark the number answers",
               "LESSON");
  collect.format(o->format, {Format::csv, Format::json});
  collect.run("One row per report: file, name, group, lesson, started, finished, steps, by_student, by_show_me, "
              "score (0-100: the steps the student did and the number answers right, not revealed, of all steps "
              "and number questions), checksum (ok, or changed after it was made), then each answer (qSTEP.N) and "
              "for a number question its mark (right, wrong, revealed, or empty for no number). The reports must be "
              "of one lesson: that of --lesson, else of the first report; a report of another lesson, an "
              "unreadable one or one changed after it was made is named on standard error and the status is 2, "
              "the others still collected. The checksum shows an accidental edit, not a forgery.",
              [o, io] { return run_lesson_collect(*o, io.out, io.err); });
}

}  // namespace ecg::tool
