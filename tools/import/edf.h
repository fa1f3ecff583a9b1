// EDF, EDF+ (continuous) and BDF recordings through EDFlib. Physical values
// come in each signal's own units; annotation signals are left out.
//
// EDFlib refuses a header holding bytes outside printable ASCII, which real
// files have (a Latin-1 degree sign or micro sign in a unit). Such a file is
// read through a temporary copy whose header has a micro sign (Latin-1 or
// UTF-8) in a unit turned into 'u' and any other such byte into '?'; the
// data records are streamed into it unchanged, and the copy is unlinked as
// soon as EDFlib has it open (or on SIGINT and SIGTERM before that). It is
// made in TMPDIR (else /tmp); where it cannot be written, the error says so
// and names that folder.
#pragma once

#include <memory>
#include <string>

#include "tools/import/source.h"

namespace ecg::import::edf {

Result<std::unique_ptr<Source>> open_edf(const std::string& path);

}  // namespace ecg::import::edf
