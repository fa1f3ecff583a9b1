// `ecg-tool lesson collect`: a class's lab reports (report.json, as the
// lesson's page downloads it) in one table, a row a report.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/ecg-tool/commands.h"

namespace CLI {
class App;
}

namespace ecg::tool {

struct CollectOptions {
  std::vector<std::string> reports;
  std::string output;
  std::optional<std::string> lesson;  // the lesson file the reports must be of
  Format format = Format::csv;
};

// Reads every report; writes the table of those of the lesson (the --lesson
// file's, else the first report's). A report that is unreadable, of another
// lesson or changed after it was made is named on `err` and the status is 2,
// the others still collected (a changed one with its checksum column saying
// so); nothing is written when no report is of the lesson.
int run_lesson_collect(const CollectOptions& o, std::ostream& out, std::ostream& err);

void add_lesson_collect(CLI::App& lesson, const Streams& io);

}  // namespace ecg::tool
