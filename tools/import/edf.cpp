#include "tools/import/edf.h"

#include <edflib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>

#include "tools/import/metadata.h"
#include "tools/import/text.h"

namespace fs = std::filesystem;

namespace ecg::import::edf {

namespace {

// A larger file is not copied to get round a header EDFlib refuses.
constexpr std::uintmax_t max_copy_bytes = std::uintmax_t{2} << 30;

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

// Copies `path` to a new temporary file with every header byte outside
// printable ASCII replaced by '?'. Returns its path, or nothing.
std::optional<std::string> sanitised_copy(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (ec || size < 256 || size > max_copy_bytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::vector<char> data(static_cast<std::size_t>(size));
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  if (static_cast<std::size_t>(in.gcount()) != data.size()) return std::nullopt;
  // Header bytes: 256 plus 256 per signal, the count at bytes 252..255.
  int ns = 0;
  const char* p = data.data() + 252;
  while (p < data.data() + 256 && *p == ' ') ++p;
  std::from_chars(p, data.data() + 256, ns);
  if (ns <= 0 || ns > EDFLIB_MAXSIGNALS + 1) return std::nullopt;
  const std::size_t header = std::min<std::size_t>(data.size(), 256 + 256 * static_cast<std::size_t>(ns));
  bool changed = false;
  // Bytes 0..7 are the version, which is 0xFF "BIOSEMI" in a BDF file.
  for (std::size_t k = 8; k < header; ++k) {
    const auto c = static_cast<unsigned char>(data[k]);
    if (c < 0x20 || c > 0x7e) {
      data[k] = '?';
      changed = true;
    }
  }
  if (!changed) return std::nullopt;
  std::string tmpl = (fs::temp_directory_path(ec) / "ecg-import-XXXXXX").string();
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) return std::nullopt;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done != data.size()) {
    ::unlink(tmpl.c_str());
    return std::nullopt;
  }
  return tmpl;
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
  ~EdfSource() override { edfclose_file(h_->handle); }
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
};

}  // namespace

Result<std::unique_ptr<Source>> open_edf(const std::string& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return data_error(path, "no such file");
  if (!fs::is_regular_file(status)) return data_error(path, "not a regular file");
  auto hdr = std::make_unique<edf_hdr_struct>();
  std::memset(hdr.get(), 0, sizeof *hdr);
  int rc = edfopen_file_readonly(path.c_str(), hdr.get(), EDFLIB_DO_NOT_READ_ANNOTATIONS);
  if (rc < 0 && hdr->filetype == EDFLIB_FILE_CONTAINS_FORMAT_ERRORS) {
    if (auto copy = sanitised_copy(path)) {
      auto retry = std::make_unique<edf_hdr_struct>();
      std::memset(retry.get(), 0, sizeof *retry);
      rc = edfopen_file_readonly(copy->c_str(), retry.get(), EDFLIB_DO_NOT_READ_ANNOTATIONS);
      // EDFlib keeps the file open: the name can go now.
      ::unlink(copy->c_str());
      if (rc == 0) hdr = std::move(retry);
    }
  }
  if (rc < 0) return data_error(path, open_error(hdr->filetype));
  if (hdr->edfsignals <= 0) {
    edfclose_file(hdr->handle);
    return data_error(path, "holds no signals");
  }
  return std::unique_ptr<Source>(std::make_unique<EdfSource>(path, std::move(hdr)));
}

}  // namespace ecg::import::edf
