// Record selection: lists the record files, asks for a name and copies that
// file's complete records into the working record file default.dat.
#pragma once

#include <cstddef>
#include <string>

namespace ecg {

void browse();

// What making a file the working file came to: done, or why default.dat
// stayed as it was.
enum class Copy { done, cannot_open, no_record, no_such_record, cannot_write };
struct Chosen {
  Copy result = Copy::cannot_open;
  std::size_t records = 0;  // the complete records of the file read
};

// Makes the complete records of `name` (record 0), or its record-th complete
// record alone (1..), the working file default.dat, written whole or not at
// all; the chosen file itself is only read. A file without one record that
// looks like a record (no_record), or without that record (no_such_record),
// leaves default.dat as it was. What File does with the typed name, and what
// the web page's record choice asks for.
Chosen choose_working_file(const std::string& name, long record = 0);

}  // namespace ecg
