// The guard every file ecg-tool writes passes first. Outputs are written to
// a temporary file and renamed into place (platform/atomic_file.h), and a
// rename replaces whatever the path names: so an output may only be a
// regular file or nothing yet, and never one of the files the command reads
// (by name, through a link, or as another name of the same file).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ecg::output {

// Nothing when `path` may be replaced by a new file; else what is wrong,
// as "is a pipe, not a regular file; choose another output". `command`
// names the command in the message about inputs ("import": "is an input of
// this import; ...").
std::optional<std::string> check_output(const std::string& path, const std::vector<std::string>& inputs,
                                        const std::string& command);

// Whether the file name in `path` ends in `extension` (".png"), in any
// case, with something before it: what an output of one kind must be named.
bool ends_in(const std::string& path, std::string_view extension);

// Why `path` is no name for an output ending in `extension`: "a file name
// is needed before .dat" for a bare extension, else "must end in .dat";
// nothing when it is one.
std::optional<std::string> name_problem(const std::string& path, std::string_view extension);

}  // namespace ecg::output
