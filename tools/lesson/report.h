// A student's lab report of a lesson (report.json): what the page says the
// student did, checked against the lesson it is of, written with a seal, and
// read back by `ecg-tool lesson collect`. The page makes it through the
// lesson module, so the page and the tool share one writer, one reader and
// one score.
//
//   {"format":"ecg-simulator lab report","version":1,"seal":"...",
//    "lesson":{"id":ID,"title":T,"sha256":HEX},"student":{"name":N,"group":G},
//    "started":ISO,"finished":ISO|null,"made":ISO,
//    "steps":[{"step":1,"title":T,"done":B,"by":"student"|"show me"|null,
//              "at":ISO|null,"figures":{...}|null,
//              "questions":[{"question":Q,"kind":"text"|"number",
//                            "answer":A,"revealed":B,"right":B|null}]}],
//    "checksum":HEX}
//
// The seal: "checksum" is SHA-256 (text/sha256.h) of the file's bytes with
// its own 64 digits written as zeros, so that any changed byte shows. It
// detects an accidental edit, nothing more: anyone can compute it again.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/lesson/script.h"

namespace ecg::tool {

inline constexpr std::string_view report_format = "ecg-simulator lab report";
inline constexpr int report_version = 1;
// The page's account and a report are read up to this size (screens are
// not in them: they stay in the report's HTML).
inline constexpr std::size_t max_report_bytes = 4u << 20;

struct ReportQuestion {
  std::string question;  // as a sheet prints it (question_text)
  bool number = false;   // an ask number question
  std::string answer;    // as typed
  bool revealed = false;  // the student showed the lesson's answer first
  std::optional<bool> right;  // a number answer within the tolerance; none: no number, or a text question
};

struct ReportStep {
  std::string title;
  bool done = false;
  std::string by;  // "student", "show me", or empty while not done
  std::string at;  // when it was done, ISO 8601; empty: not done
  // The bench's figures of that moment as a JSON object ("null": none): its
  // words, the QRS report, the codes and the seeds.
  std::string figures = "null";
  std::vector<ReportQuestion> questions;
};

struct Report {
  std::string lesson_id, lesson_title, lesson_sha256;
  std::string name, group;
  std::string started, finished, made;  // ISO 8601; finished empty: not finished
  std::vector<ReportStep> steps;
  bool seal_holds = true;  // read_report: the checksum matches the bytes
};

// The report of `lesson` (whose file text is `lesson_text`) from the page's
// account of it: the report's object without what the lesson itself gives
// (format, version, seal, the lesson's title and hash, the steps' titles,
// the questions' texts and kinds, whether a number answer is right) and
// without the checksum; one step entry per step and one question entry per
// question, in order. Nothing, with `error` set, when the account is not
// that.
std::optional<Report> report_from_account(std::string_view account, const Script& lesson,
                                          std::string_view lesson_text, std::string& error);

// The report as report.json's one line, sealed.
std::string sealed_report(const Report& r);

// A report.json read back: nothing, with `error` set, when it is no report
// of this format; a report whose seal does not hold is read with
// seal_holds false.
std::optional<Report> read_report(std::string_view text, std::string& error);

// How much of the lesson the student did themselves: each step done by the
// student and each number answer right and not revealed counts one, of the
// steps and number questions together; complete when every step is done.
struct ReportScore {
  int steps = 0, by_student = 0, by_show_me = 0, numbers = 0, numbers_right = 0;
  int score = 0;  // 0..100, rounded down
  bool completed = false;
};
ReportScore report_score(const Report& r);

}  // namespace ecg::tool
