// The Cairo painter of the lesson sheet (see sheet.h). Part of the ecg-tool
// program only: the tests and every other program stay free of Cairo.
#pragma once

#include <cstdio>
#include <string>

#include "tools/ecg-tool/sheet.h"

namespace ecg::tool {

// Draws `d` as one A4 landscape page: PDF or SVG in points, PNG at 96 pixels
// per inch times `scale`; where every text and data area went into
// `layout` (may be null). False with `why` on failure.
bool draw_sheet(const SheetData& d, SheetFormat format, int scale, std::FILE* f, SheetLayout* layout,
                std::string& why);

// The same for a rhythm page (lab/rhythm.h).
bool draw_rhythm(const lab::RhythmPage& page, SheetFormat format, int scale, std::FILE* f, SheetLayout* layout,
                 std::string& why);

}  // namespace ecg::tool
