#include "tools/import/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <ostream>
#include <sstream>

#include "tools/import/resample.h"
#include "tools/import/text.h"
#include "tools/output/output.h"

namespace fs = std::filesystem;

namespace ecg::import {

namespace {

std::string label_list(const std::vector<SignalInfo>& signals) {
  std::string out;
  for (std::size_t i = 0; i < signals.size() && i < 24; ++i) {
    if (i) out += ", ";
    out += signals[i].label.empty() ? "(unlabelled)" : printable(signals[i].label);
  }
  if (signals.size() > 24) out += ", ...";
  return out;
}

std::string seconds(double s) {
  std::ostringstream o;
  o << s;
  return o.str() + " s";
}

}  // namespace

int16_t to_units(double mv) {
  const double u = std::round(mv * units_per_mv);
  if (std::isnan(u)) return 0;
  if (u >= std::numeric_limits<int16_t>::max()) return std::numeric_limits<int16_t>::max();
  if (u <= std::numeric_limits<int16_t>::min()) return std::numeric_limits<int16_t>::min();
  return static_cast<int16_t>(u);
}

Result<LeadSignals> choose_leads(const std::vector<SignalInfo>& signals,
                                 const std::array<std::optional<std::string>, lead_count>& given,
                                 const std::string& where) {
  LeadSignals chosen;
  chosen.fill(no_signal);
  std::vector<bool> taken(signals.size(), false);
  for (int l = 0; l < lead_count; ++l) {
    if (!given[static_cast<std::size_t>(l)]) continue;
    const std::string want = lower(trim(*given[static_cast<std::size_t>(l)]));
    for (std::size_t s = 0; s < signals.size(); ++s)
      if (lower(signals[s].label) == want) {
        chosen[static_cast<std::size_t>(l)] = static_cast<int>(s);
        taken[s] = true;
        break;
      }
    if (chosen[static_cast<std::size_t>(l)] == no_signal)
      return data_error(where, "no signal labelled '" + *given[static_cast<std::size_t>(l)] + "' for --lead " +
                                   lead_keys[l] + " (signals: " + label_list(signals) + ")");
  }
  for (int l = 0; l < lead_count; ++l) {
    if (chosen[static_cast<std::size_t>(l)] != no_signal) continue;
    for (std::size_t s = 0; s < signals.size(); ++s)
      if (!taken[s] && lead_of_label(signals[s].label) == l) {
        chosen[static_cast<std::size_t>(l)] = static_cast<int>(s);
        taken[s] = true;
        break;
      }
  }
  bool any = false;
  for (int s : chosen) any = any || s != no_signal;
  if (!any)
    return data_error(where, "no lead named ii, v1, v4 or v6 (signals: " + label_list(signals) +
                                 "); name one with --lead ii=LABEL");
  for (int l = 0; l < lead_count; ++l) {
    const int s = chosen[static_cast<std::size_t>(l)];
    if (s == no_signal) continue;
    const SignalInfo& info = signals[static_cast<std::size_t>(s)];
    if (!mv_per_physical_unit(info.units))
      return data_error(where, "signal " + printable(info.label) + " (for lead " + lead_keys[l] + ") is in '" +
                                   printable(info.units) + "', not a voltage unit");
  }
  return chosen;
}

Result<Imported> import_recording(const Options& o) {
  auto opened = open_source(o.input);
  if (!opened) return opened.error();
  Source& src = **opened;
  auto chosen = choose_leads(src.signals(), o.leads, src.where());
  if (!chosen) return chosen.error();

  Imported im;
  im.signals = *chosen;
  im.inputs.push_back(o.input);
  // The recording ends where the shortest chosen signal ends.
  double duration = std::numeric_limits<double>::infinity();
  for (int l = 0; l < lead_count; ++l) {
    const int s = im.signals[static_cast<std::size_t>(l)];
    if (s == no_signal) continue;
    const SignalInfo& info = src.signals()[static_cast<std::size_t>(s)];
    auto len = src.length_of(s);
    if (!len) return len.error();
    im.labels[static_cast<std::size_t>(l)] = info.label;
    duration = std::min(duration, static_cast<double>(*len) / info.rate_hz);
  }
  // Every file of the recording is guarded, read or not.
  for (std::size_t s = 0; s < src.signals().size(); ++s)
    for (const std::string& f : src.files_of(static_cast<int>(s))) im.inputs.push_back(f);
  // A hair of tolerance so that a recording of exactly k windows keeps its last.
  const double room = (duration - o.start_s) / window_s + 1e-9;
  const auto available = room >= 1 ? static_cast<int64_t>(std::floor(room)) : int64_t{0};
  if (available == 0)
    return data_error(src.where(), "no complete " + seconds(window_s) + " window from " + seconds(o.start_s) +
                                       " (the recording lasts " + seconds(duration) + ")");
  const int64_t k = o.windows ? std::min(*o.windows, available) : available;
  if (k > max_windows)
    return data_error(src.where(), std::to_string(k) + " windows are more than " + std::to_string(max_windows) +
                                       "; choose some with --start and --windows");

  const PatientInfo& p = src.patient();
  im.name = fit_name(o.name ? *o.name : p.name.value_or("Unknown"));
  im.age = o.age ? *o.age : p.age.value_or(0);
  im.sex = o.sex ? *o.sex : p.sex.value_or(' ');

  im.records.resize(static_cast<std::size_t>(k));
  for (ecg& r : im.records) {
    r.set_name(im.name);
    r.age = static_cast<int16_t>(im.age);
    r.sex = im.sex;
  }
  for (int l = 0; l < lead_count; ++l) {
    const int s = im.signals[static_cast<std::size_t>(l)];
    if (s == no_signal) continue;
    const double mv = *mv_per_physical_unit(src.signals()[static_cast<std::size_t>(s)].units);
    // A block of windows at a time keeps memory small on long recordings;
    // each block has real samples in its margins, so blocks join cleanly.
    for (int64_t w0 = 0; w0 < k; w0 += block_windows) {
      const int64_t n = std::min(block_windows, k - w0);
      auto values = at_125_hz(src, s, o.start_s + static_cast<double>(w0) * window_s, n * samples_per_lead);
      if (!values) return values.error();
      for (int64_t w = 0; w < n; ++w) {
        ecg& r = im.records[static_cast<std::size_t>(w0 + w)];
        Lead& lead = l == 0 ? r.l2 : l == 1 ? r.v1 : l == 2 ? r.v4 : r.v6;
        lead.count = samples_per_lead;
        for (int i = 0; i < samples_per_lead; ++i)
          lead.samples[static_cast<std::size_t>(i)] =
              to_units((*values)[static_cast<std::size_t>(w * samples_per_lead + i)] * mv);
      }
    }
  }
  return im;
}

std::optional<Error> write_atomically(const std::string& path, const std::vector<ecg>& records) {
  const fs::path target(path);
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string tmp = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
  const int fd = mkstemp(tmp.data());
  if (fd < 0) return data_error(path, std::string("cannot write: ") + std::strerror(errno));
  auto fail = [&](const char* what, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return data_error(path, std::string(what) + ": " + std::strerror(err));
  };
  // mkstemp makes the file private; a record file is as readable as any.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::fchmod(fd, 0666 & ~mask) != 0) return fail("cannot write", errno);
  for (const ecg& r : records) {
    const RecordBytes b = encode(r);
    std::size_t done = 0;
    while (done < b.size()) {
      const ssize_t n = ::write(fd, b.data() + done, b.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail("cannot write", n < 0 ? errno : EIO);
      done += static_cast<std::size_t>(n);
    }
  }
  if (::fsync(fd) != 0) return fail("cannot write", errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return data_error(path, std::string("cannot write: ") + std::strerror(err));
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return data_error(path, std::string("cannot write: ") + std::strerror(err));
  }
  return std::nullopt;
}

int run_import(const Options& o, std::ostream& out, std::ostream& err) {
  auto report = [&](const Error& e) {
    err << program_name << ": " << e.message << '\n';
    return e.exit_code;
  };
  auto im = import_recording(o);
  if (!im) return report(im.error());
  if (auto why = output::check_output(o.output, im->inputs, "import")) return report(data_error(o.output, *why));
  if (auto e = write_atomically(o.output, im->records)) return report(*e);

  out << o.output << ": " << im->records.size() << " record" << (im->records.size() == 1 ? "" : "s") << " from "
      << seconds(o.start_s) << ", \"" << im->name << "\", age " << im->age << ", sex "
      << (im->sex == ' ' ? '-' : im->sex) << "; leads";
  for (int l = 0; l < lead_count; ++l)
    out << ' ' << lead_keys[l] << '='
        << (im->signals[static_cast<std::size_t>(l)] == no_signal ? "-" : im->labels[static_cast<std::size_t>(l)]);
  out << '\n';
  return 0;
}

}  // namespace ecg::import
