// Temporary files that go when SIGINT or SIGTERM ends the program: a
// fixed table the signal handler can walk without allocating. A file is
// tracked from just after it is made until it is renamed or removed.
// Used by ecg-tool's working folders too.
#pragma once

#include <string>

namespace ecg::output {

// Starts tracking `path` (installing the handlers the first time); returns
// a slot for forget_temp_file, or -1 when the table is full (the file is
// then only removed by its owner).
int track_temp_file(const std::string& path);
// The same for a folder of plain files, removed with what it holds.
int track_temp_folder(const std::string& path);
void forget_temp_file(int slot);

}  // namespace ecg::output
