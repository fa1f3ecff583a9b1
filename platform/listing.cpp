// The record-file listing that replaces " dir *.dat /b": the bare names of
// the regular files of a folder whose names end in ".dat", in the folder's
// own (readdir) order, unsorted. As DOS matches *.dat, the extension is
// compared without regard to case ("A.DAT" is listed). Symbolic links to
// regular files count as files; folders, devices and broken links do not.
// No command interpreter is involved, so no name can inject a command.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/system.h"

namespace platform {

namespace {

bool ends_in_dat(const std::string& name) {
  if (name.size() < 4) return false;
  const std::string ext = name.substr(name.size() - 4);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return ext[0] == '.' && lower(ext[1]) == 'd' && lower(ext[2]) == 'a' && lower(ext[3]) == 't';
}

}  // namespace

std::vector<std::string> list_dat_files(const std::string& dir) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir.empty() ? "." : dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    std::error_code type_ec;
    if (ends_in_dat(name) && it->is_regular_file(type_ec) && !type_ec) names.push_back(name);
  }
  return names;
}

}  // namespace platform
