// The guard every file ecg-tool writes passes first. Outputs are written to
// a temporary file and renamed into place (platform/atomic_file.h), and a
// rename replaces whatever the path names: so an output may only be a
// regular file or nothing yet, and never one of the files the command reads
// (by name, through a link, or as another name of the same file).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ecg::output {

// Nothing when `path` may be replaced by a new file; else what is wrong,
// as "is a pipe, not a regular file; choose another output". `command`
// names the command in the message about inputs ("import": "is an input of
// this import; ...").
std::optional<std::string> check_output(const std::string& path, const std::vector<std::string>& inputs,
                                        const std::string& command);

}  // namespace ecg::output
