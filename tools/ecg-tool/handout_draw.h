// The Cairo painter of the lesson handout (see handout.h). Part of the
// ecg-tool program only: the tests and every other program stay free of
// Cairo.
#pragma once

#include <cstdio>
#include <string>

#include "tools/ecg-tool/handout.h"

namespace ecg::tool {

// Draws `d` as A4 portrait PDF pages into `f`. False with `why` on failure.
bool draw_handout(const HandoutData& d, std::FILE* f, std::string& why);

}  // namespace ecg::tool
