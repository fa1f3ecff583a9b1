/*
 * Runs an import from opened recording to finished record file. The functions are layered:
 * run_import reports on import_to_file, which feeds the records of import_each to a temporary
 * file, while import_recording gathers the same records in memory. Failures travel up as Error
 * values, and only run_import turns them into an exit status and text. The output keeps its old
 * contents until the commit, which comes after the last record.
 */
#include "tools/import/import.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <ostream>
#include <sstream>
#include <utility>

#include "platform/atomic_file.h"
#include "tools/truth/truth.h"
#include "tools/import/resample.h"
#include "tools/output/output.h"

namespace fs = std::filesystem;

namespace ecg::import {

namespace {

std::string number(double v) {
  std::ostringstream o;
  o << v;
  return o.str();
}

std::string seconds(double s) { return number(s) + " s"; }

// Counts 1048576 bytes to the MB, so 1572864 gives "1.5 MB". The stream's default of six
// significant digits applies.
std::string megabytes(int64_t bytes) {
  std::ostringstream o;
  o << static_cast<double>(bytes) / (1 << 20);
  return o.str() + " MB";
}

}  // namespace

Result<Imported> import_each(const Options& o, const std::function<std::optional<Error>(const Imported&)>& ready,
                             const RecordSink& each) {
  // A source handed in wins over `input`, which is then not opened. Sharing ownership keeps it
  // alive until the conversion returns.
  std::shared_ptr<Source> held = o.source;
  if (!held) {
    const bool text = is_text_recording(o.input);
    if (!text && o.text.lead)
      return Error{exit_usage, "--lead " + std::string(lead_keys[*o.text.lead]) +
                                   ": a WFDB or EDF recording takes --lead KEY=LABEL"};
    auto opened = text ? open_text(o.input, o.text) : open_source(o.input);
    if (!opened) return opened.error();
    held = std::move(*opened);
  }
  return convert_source(*held, o, ready, each);
}

// The records collect outside the result because that exists only once import_each returns; on an
// error those gathered so far are dropped.
Result<Imported> import_recording(const Options& o) {
  std::vector<ecg> records;
  auto im = import_each(o, nullptr, [&](const ecg& r) -> std::optional<Error> {
    records.push_back(r);
    return std::nullopt;
  });
  if (!im) return im;
  im->records = std::move(records);
  return im;
}

Result<Imported> import_to_file(const Options& o, std::atomic<int64_t>* written, std::atomic<int64_t>* planned,
                                const Partner& partner) {
  std::optional<Imported> done;
  // Needs the source opened, since the input files and window count come from it, yet must pass
  // before any record is written.
  auto guard = [&](const Imported& im) -> std::optional<Error> {
    if (auto why = output::check_output(o.output, im.inputs, "import")) return data_error(o.output, *why);
    // Multiplied as double, so a huge window count cannot overflow before it is compared with the
    // limit.
    const auto bytes = static_cast<double>(im.windows) * record_size;
    if (bytes > static_cast<double>(o.max_bytes))
      return data_error(o.input, std::to_string(im.windows) + " records make " +
                                     megabytes(static_cast<int64_t>(bytes)) + ", more than --max-size " +
                                     megabytes(o.max_bytes) + "; raise it with --max-size MB or choose some with "
                                     "--start and --windows");
    if (planned) planned->fetch_add(im.windows, std::memory_order_relaxed);
    return std::nullopt;
  };
  platform::AtomicFile file(o.output);
  if (!file.file()) return data_error(o.output, "cannot write: " + file.why());
  // Records are gathered into large writes.
  std::setvbuf(file.file(), nullptr, _IOFBF, record_size * 64);
  truth::FileId id;
  auto im = import_each(o, guard, [&](const ecg& r) -> std::optional<Error> {
    const RecordBytes b = encode(r);
    // The identity covers the same bytes in the same order as the file, so a partner can tie its
    // own file to them.
    id.add(b.data(), b.size());
    if (!file.write(b.data(), b.size())) return data_error(o.output, "cannot write: " + file.why());
    if (written) written->fetch_add(1, std::memory_order_relaxed);
    return std::nullopt;
  });
  if (!im) return im;
  // With a partner the commit is the partner's job; committing here too would put the record file
  // in place without its companion.
  if (partner) {
    if (auto e = partner(*im, id, file)) return *e;
  } else if (!file.commit()) {
    return data_error(o.output, "cannot write: " + file.why());
  }
  return im;
}

int run_import(const Options& o, std::ostream& out, std::ostream& err, const Partner& partner) {
  auto im = import_to_file(o, nullptr, nullptr, partner);
  if (!im) return tool::fail(err, im.error().exit_code, im.error().message);

  out << o.output << ": " << im->windows << " record" << (im->windows == 1 ? "" : "s") << " from "
      << seconds(o.start_s) << ", \"" << im->name << "\", age " << im->age << ", sex "
      << (im->sex == ' ' ? '-' : im->sex) << "; leads";
  for (int l = 0; l < lead_count; ++l)
    out << ' ' << lead_keys[l] << '='
        << (im->signals[static_cast<std::size_t>(l)] == no_signal ? "-" : im->labels[static_cast<std::size_t>(l)]);
  out << '\n';
  return 0;
}

}  // namespace ecg::import
