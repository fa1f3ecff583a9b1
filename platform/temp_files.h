// Temporary files and folders that go when SIGINT or SIGTERM ends the
// program: a fixed table the signal handler can walk without allocating.
// Each is tracked from the moment it is made until its owner renames or
// removes it. A program that handles the signals itself (the window
// program) has them passed on, and its files are left to their owners.
#pragma once

#include <string>

namespace platform {

// mkstemp (an open file descriptor, or -1 with errno) and mkdtemp of
// `pattern` (its XXXXXX replaced in place), tracked from the moment the
// file or folder exists, so no signal can leave it behind. Once a signal is
// ending the program nothing more is made (EINTR); a full table makes
// nothing either (EMFILE).
int make_temp_file(std::string& pattern, int& slot);
bool make_temp_folder(std::string& pattern, int& slot);
// Starts tracking an existing folder of plain files, removed with what it
// holds; returns a slot for forget_temp_file, or -1 as above (the folder is
// then only removed by its owner).
int track_temp_folder(const std::string& path);
// Stops tracking: the file was renamed into place or removed by its owner.
void forget_temp_file(int slot);

}  // namespace platform
