// The QRS report screen. The analysis runs on the raw lead as stored, after
// Pan & Tompkins (IEEE Trans. Biomed. Eng. 32(3), 1985); a teaching display,
// not for clinical use.
//
// A working file with no complete record leaves the buffers of an earlier
// operation in place; the analysis still runs on them, but the screen says
// there was no record instead of presenting those figures as this record's.
#include "app/report.h"

#include <cstdio>

#include "app/notes.h"
#include "state/frame.h"
#include "state/messages.h"
#include "state/state.h"
#include "mouse/mouselib.h"
#include "platform/graphics.h"
#include "platform/notes.h"
#include "platform/system.h"
#include "records/record.h"

namespace ecg {

namespace {

constexpr int text_x = 200;
constexpr int title_color = 15, figure_color = 14, name_color = 15;

std::string two_decimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

bool is_normal(std::string_view name) {
  constexpr std::string_view normal = "normal";
  if (name.size() != normal.size()) return false;
  for (std::size_t k = 0; k < name.size(); ++k) {
    char c = name[k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != normal[k]) return false;
  }
  return true;
}

std::vector<ReportLine> report_lines(const QrsResult& r, const std::optional<std::string>& name) {
  std::vector<ReportLine> lines;
  lines.push_back({title_color, text_x, 100, "QRS COMPLEX DETECTION"});
  if (!name) {
    lines.push_back({figure_color, text_x, 200, std::string("No ECG record in ") + working_file});
    return lines;
  }
  lines.push_back({figure_color, text_x, 200, "R Amplitude is " + two_decimals(r.rmax_val) + " mv"});
  lines.push_back({figure_color, text_x, 250, "R Time is " + two_decimals(r.rtime_val) + " sec"});
  lines.push_back({figure_color, text_x, 300, "QRS Width is " + two_decimals(r.width_s) + " sec"});
  if (is_normal(*name)) {
    lines.push_back({figure_color, text_x, 350, "ECG is Normal"});
  } else {
    lines.push_back({figure_color, text_x, 350, "ECG is Abnormal"});
    // Shown in full: a name has at most 29 characters and fits on the screen.
    lines.push_back({name_color, text_x, 375, "The Name of Disease is " + *name});
  }
  return lines;
}

void qrs_detect() {
  cat.mouse_hide();
  platform::clearviewport();
  platform::setcolor(2);
  platform::rectangle(30, 50, 610, 430);
  platform::setcolor(figure_color);

  // An incomplete tail is never handed over, so the name is always that of
  // the last complete record, the one whose lead is loaded.
  std::optional<std::string> name;
  read_records(working_file, [&name](const ecg& dar, const RecordBytes&) {
    load_lead(dar, leadz);
    name = dar.name();
  });
  const QrsResult r = qrs_analyse();
  if (platform::noting()) platform::note("qrs", qrs_note(r, name));

  const std::vector<ReportLine> lines = report_lines(r, name);
  for (const ReportLine& line : lines) {
    platform::setcolor(line.color);
    platform::outtextxy(line.x, line.y, line.text);
  }
  if (!name) message_shown(lines.back().text);  // the line saying there is no record
  platform::setcolor(figure_color);

  platform::getch();  // consumed: the menu never sees it

  platform::clearviewport();
  t = 0;
  next_menu(2);
  t = 1;
  cat.mouse_show();
}

}  // namespace ecg
