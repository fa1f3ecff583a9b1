// The Detect QRS command: the QRS analysis (dsp/qrs.h, after Pan & Tompkins,
// IEEE Trans. Biomed. Eng. 32(3), 1985) of the raw selected lead of
// default.dat and its report screen. Not for clinical use.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dsp/qrs.h"

namespace ecg {

// Hides the pointer, clears the screen, loads the selected lead of the last
// complete record of default.dat (no noise, no filter), analyses it, shows
// the report, waits for one key (consumed) and hands the screen back to the
// next menu with item 2 highlighted.
void qrs_detect();

// One text of the report: palette colour, top-left pixel, text.
struct ReportLine {
  int color;
  int x, y;
  std::string text;
};

// The report's texts for the results `r` and the diagnosis name of the
// record analysed; with no name (no complete record was read) the title and
// one line saying so, in place of figures that would belong to no record.
std::vector<ReportLine> report_lines(const QrsResult& r, const std::optional<std::string>& name);

// True when `name` is "normal" as a whole, ignoring the case of A..Z.
bool is_normal(std::string_view name);

}  // namespace ecg
