#include "tools/import/edf.h"

#include <edflib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>

#include "platform/temp_files.h"
#include "tools/import/metadata.h"

namespace fs = std::filesystem;

namespace ecg::import::edf {

namespace {

// EDFlib keeps its open files in one table without a lock: imports on
// several threads open and close through this.
std::mutex edflib_table;

std::string trimmed(const char* s) { return std::string(trim(s)); }

std::string open_error(int code) {
  switch (code) {
    case EDFLIB_MALLOC_ERROR: return "out of memory";
    case EDFLIB_NO_SUCH_FILE_OR_DIRECTORY: return "no such file";
    case EDFLIB_FILE_CONTAINS_FORMAT_ERRORS: return "not a valid EDF/EDF+/BDF file (EDFlib finds format errors)";
    case EDFLIB_MAXFILES_REACHED: return "too many open EDF files";
    case EDFLIB_FILE_READ_ERROR: return "read error";
    case EDFLIB_FILE_ALREADY_OPENED: return "already open";
    case EDFLIB_FILETYPE_ERROR: return "not an EDF/EDF+/BDF file";
    case EDFLIB_FILE_IS_DISCONTINUOUS: return "a discontinuous EDF+D/BDF+D file is not supported";
    default: return "EDFlib cannot open it (error " + std::to_string(code) + ")";
  }
}

// A micro sign (Latin-1 0xB5, UTF-8 C2 B5 or Greek mu CE BC) in a unit
// field becomes 'u', the rest of the field moving up; other bytes outside
// printable ASCII anywhere in the header become '?'.
void sanitise_header(std::vector<char>& h, int ns) {
  // Units: 8 bytes per signal after the labels (16) and transducers (80).
  const std::size_t units = 256 + 96 * static_cast<std::size_t>(ns);
  for (int s = 0; s < ns; ++s) {
    const std::size_t f = units + 8 * static_cast<std::size_t>(s);
    if (f + 8 > h.size()) break;
    std::string field;
    for (std::size_t k = 0; k < 8; ++k) {
      const auto c = static_cast<unsigned char>(h[f + k]);
      const auto d = k + 1 < 8 ? static_cast<unsigned char>(h[f + k + 1]) : 0;
      if ((c == 0xc2 && d == 0xb5) || (c == 0xce && d == 0xbc)) {
        field += 'u';
        ++k;
      } else {
        field += c == 0xb5 ? 'u' : static_cast<char>(c);
      }
    }
    field.resize(8, ' ');
    std::copy(field.begin(), field.end(), h.begin() + static_cast<std::ptrdiff_t>(f));
  }
  // Bytes 0..7 are the version, which is 0xFF "BIOSEMI" in a BDF file.
  for (std::size_t k = 8; k < h.size(); ++k) {
    const auto c = static_cast<unsigned char>(h[k]);
    if (c < 0x20 || c > 0x7e) h[k] = '?';
  }
}

// Copies `path` to a new temporary file with its header sanitised
// (sanitise_header) and its data records streamed through unchanged.
// Returns its path, nothing when the header needs no change, or why the
// copy could not be made.
struct Copy {
  std::string path;
  int slot;  // in the temporary-file table
};
Result<std::optional<Copy>> sanitised_copy(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> head(256);
  if (!in.read(head.data(), 256)) return std::optional<Copy>();
  // Header bytes: 256 plus 256 per signal, the count at bytes 252..255.
  int ns = 0;
  if (!parse_whole(trim(std::string_view(head.data() + 252, 4)), ns) || ns <= 0 || ns > EDFLIB_MAXSIGNALS + 1) return std::optional<Copy>();
  head.resize(256 + 256 * static_cast<std::size_t>(ns));
  in.read(head.data() + 256, static_cast<std::streamsize>(head.size() - 256));
  head.resize(256 + static_cast<std::size_t>(in.gcount()));
  const std::vector<char> original = head;
  sanitise_header(head, ns);
  if (head == original) return std::optional<Copy>();

  auto cannot = [&](const std::string& folder, const std::string& why) {
    return data_error(path, "cannot write the copy with a cleaned header that EDFlib needs in " + folder + ": " +
                                why + "; make room there or set TMPDIR to another folder");
  };
  std::error_code ec;
  const fs::path folder = fs::temp_directory_path(ec);
  if (ec) {
    const char* tmpdir = std::getenv("TMPDIR");
    return cannot(tmpdir ? tmpdir : "the temporary folder", "not a folder");
  }
  std::string tmpl = (folder / "ecg-import-XXXXXX").string();
  int slot = -1;
  const int fd = platform::make_temp_file(tmpl, slot);
  if (fd < 0) return cannot(folder.string(), std::strerror(errno));
  int failed = 0;  // errno of a failed write
  auto put = [&](const char* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(fd, data + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failed = w < 0 ? errno : ENOSPC;
        return false;
      }
      done += static_cast<std::size_t>(w);
    }
    return true;
  };
  bool ok = put(head.data(), head.size());
  std::vector<char> buf(1 << 20);
  while (ok && in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0) ok = put(buf.data(), static_cast<std::size_t>(in.gcount()));
  }
  const bool read = !ok || (in.eof() && !in.bad());
  if (::close(fd) != 0 && ok) {
    failed = errno;
    ok = false;
  }
  if (!ok || !read) {
    ::unlink(tmpl.c_str());
    platform::forget_temp_file(slot);
    if (!read) return data_error(path, "read error while copying it");
    return cannot(folder.string(), std::strerror(failed));
  }
  // The caller unlinks it once EDFlib holds it open.
  return std::optional<Copy>(Copy{tmpl, slot});
}

class EdfSource final : public Source {
 public:
  EdfSource(std::string where, std::unique_ptr<edf_hdr_struct> hdr) : where_(std::move(where)), h_(std::move(hdr)) {
    const double record_s = static_cast<double>(h_->datarecord_duration) / EDFLIB_TIME_DIMENSION;
    for (int s = 0; s < h_->edfsignals; ++s) {
      const edf_param_struct& p = h_->signalparam[s];
      const double rate = record_s > 0 ? p.smp_in_datarecord / record_s : 0;
      signals_.push_back({trimmed(p.label), trimmed(p.physdimension), rate});
    }
    // EDF+ keeps sex and birth date in fields of their own; plain EDF has
    // free text only.
    patient_.sex = parse_sex(h_->gender);
    const int by = h_->birthdate_year, bm = h_->birthdate_month, bd = h_->birthdate_day;
    const int sy = h_->startdate_year, sm = h_->startdate_month, sd = h_->startdate_day;
    if (by > 1800 && sy >= by && bm >= 1 && sm >= 1) {
      int age = sy - by - ((sm < bm || (sm == bm && sd < bd)) ? 1 : 0);
      if (age >= 0 && age <= 150) patient_.age = age;
    }
  }
  ~EdfSource() override {
    std::lock_guard lock(edflib_table);
    edfclose_file(h_->handle);
  }
  EdfSource(const EdfSource&) = delete;
  EdfSource& operator=(const EdfSource&) = delete;

  const std::string& where() const override { return where_; }
  const std::vector<SignalInfo>& signals() const override { return signals_; }
  const PatientInfo& patient() const override { return patient_; }
  Result<int64_t> length_of(int signal) const override {
    if (signal < 0 || signal >= h_->edfsignals) return data_error(where_, "no signal " + std::to_string(signal));
    return static_cast<int64_t>(h_->signalparam[signal].smp_in_file);
  }
  Result<std::vector<double>> read(int signal, int64_t first, int64_t count) override {
    // EDFlib keeps one file position per signal, but one FILE and buffer
    // for them all: the leads on threads take turns.
    std::lock_guard lock(reading_);
    auto len = length_of(signal);
    if (!len) return len.error();
    if (first < 0 || count < 0 || first > *len - count)
      return data_error(where_, "samples " + std::to_string(first) + " to " + std::to_string(first + count) +
                                    " lie outside the recording");
    std::vector<double> out(static_cast<std::size_t>(count));
    if (count == 0) return out;
    if (edfseek(h_->handle, signal, first, EDFSEEK_SET) != first) return data_error(where_, "cannot seek");
    int64_t done = 0;
    while (done < count) {
      const int n = static_cast<int>(std::min<int64_t>(count - done, 1 << 20));
      const int got = edfread_physical_samples(h_->handle, signal, n, out.data() + done);
      if (got != n) return data_error(where_, "truncated: EDFlib cannot read sample " + std::to_string(first + done));
      done += n;
    }
    return out;
  }
  std::vector<std::string> files_of(int) const override { return {where_}; }

 private:
  std::string where_;
  std::unique_ptr<edf_hdr_struct> h_;
  std::vector<SignalInfo> signals_;
  PatientInfo patient_;
  std::mutex reading_;
};

}  // namespace

Result<std::unique_ptr<Source>> open_edf(const std::string& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return data_error(path, "no such file");
  if (!fs::is_regular_file(status)) return data_error(path, "not a regular file");
  auto hdr = std::make_unique<edf_hdr_struct>();
  std::memset(hdr.get(), 0, sizeof *hdr);
  int rc = 0;
  {
    std::lock_guard lock(edflib_table);
    rc = edfopen_file_readonly(path.c_str(), hdr.get(), EDFLIB_DO_NOT_READ_ANNOTATIONS);
  }
  if (rc < 0 && hdr->filetype == EDFLIB_FILE_CONTAINS_FORMAT_ERRORS) {
    auto made = sanitised_copy(path);
    if (!made) return made.error();
    if (auto& copy = *made) {
      auto retry = std::make_unique<edf_hdr_struct>();
      std::memset(retry.get(), 0, sizeof *retry);
      {
        std::lock_guard lock(edflib_table);
        rc = edfopen_file_readonly(copy->path.c_str(), retry.get(), EDFLIB_DO_NOT_READ_ANNOTATIONS);
      }
      // EDFlib keeps the file open: the name can go now.
      ::unlink(copy->path.c_str());
      platform::forget_temp_file(copy->slot);
      if (rc == 0) hdr = std::move(retry);
    }
  }
  if (rc < 0) return data_error(path, open_error(hdr->filetype));
  if (hdr->edfsignals <= 0) {
    std::lock_guard lock(edflib_table);
    edfclose_file(hdr->handle);
    return data_error(path, "holds no signals");
  }
  return std::unique_ptr<Source>(std::make_unique<EdfSource>(path, std::move(hdr)));
}

}  // namespace ecg::import::edf
