#include "tools/import/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "tools/import/edf.h"
#include "tools/import/wfdb.h"

namespace fs = std::filesystem;

namespace ecg::import {

namespace {

// Only the first bytes are read, from a regular file: the open does not
// wait on a pipe, and what was opened is checked, not what the name was.
bool starts_like_edf(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char head[8] = {};
  struct stat st {};
  bool whole = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    ssize_t n;
    do n = ::read(fd, head, sizeof head);
    while (n < 0 && errno == EINTR);
    whole = n == static_cast<ssize_t>(sizeof head);
  }
  ::close(fd);
  if (!whole) return false;
  const std::string h(head, sizeof head);
  return h == "0       " || h == "\xff" "BIOSEMI";
}

}  // namespace

Result<std::unique_ptr<Source>> open_source(const std::string& path) {
  std::error_code ec;
  // A pipe or a device would block the readers or never end.
  const fs::file_status st = fs::status(path, ec);
  if (fs::exists(st) && !fs::is_regular_file(st)) return data_error(path, "not a regular file");
  const std::string ext = lower(fs::path(path).extension().string());
  if (ext == ".hea") {
    auto r = wfdb::open_record(path);
    if (!r) return r.error();
    return wfdb::make_source(std::move(*r));
  }
  if (ext == ".edf" || ext == ".bdf") return edf::open_edf(path);
  // A WFDB record is often named without its extension.
  if (!fs::exists(path, ec) && fs::exists(path + ".hea", ec)) return open_source(path + ".hea");
  if (!fs::exists(path, ec)) return data_error(path, "no such file");
  if (starts_like_edf(path)) return edf::open_edf(path);
  return data_error(path, "not a WFDB header (.hea), an EDF file (.edf) or a CSV recording (.csv)");
}

std::vector<std::string> recording_files(const std::string& path) {
  std::error_code ec;
  std::string header = path;
  const std::string ext = lower(fs::path(path).extension().string());
  if (ext == ".edf" || ext == ".bdf") return {path};
  if (ext != ".hea") {
    if (fs::exists(path, ec) || !fs::exists(path + ".hea", ec)) return {path};
    header = path + ".hea";
  }
  std::vector<std::string> files = {path};
  if (header != path) files.push_back(header);
  auto r = wfdb::open_record(header);
  if (!r) return files;
  for (std::size_t s = 0; s < r->header().signals.size(); ++s) files.push_back(r->path_of(static_cast<int>(s)));
  return files;
}

}  // namespace ecg::import
