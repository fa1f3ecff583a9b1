// Record selection: lists the record files, asks for a name and copies that
// file's complete records into the working record file default.dat.
#pragma once

namespace ecg {

void browse();

}  // namespace ecg
