/*
 * Turns lines of text arriving on a serial port into a record file. The command line's strings are
 * first checked and converted into one set of settings; the port is then opened and a
 * wait-and-read loop feeds complete lines to a TextReader until enough rows have come or something
 * ends the recording early. The rows collected become a source in memory that the importer
 * converts and writes. The loop and the signal handler share one flag, and the loop relies on its
 * caller having installed the handler and blocked SIGINT beforehand.
 */
#include "tools/ecg-tool/record.h"

#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

#include "tools/ecg-tool/subcommand.h"
#include "tools/import/import.h"
#include "tools/ecg-tool/import_cli.h"
#include "tools/import/serial.h"
#include "tools/import/text.h"
#include "tools/output/output.h"

namespace ecg::import {

namespace {

// Skipped lines named one by one before they are only counted.
constexpr int64_t named_strays = 3;

// A volatile sig_atomic_t is a type a signal handler may portably write while the loop reads it.
// The flag is cleared at the start of each recording, so an earlier Ctrl-C does not end the next
// one.
volatile sig_atomic_t interrupted = 0;
void on_interrupt(int) { interrupted = 1; }

// The options as typed. An empty optional means the option was not given, which leaves the default
// in Recording standing.
struct RecordArgs {
  Args common;
  std::string port;
  std::optional<std::string> baud, seconds, silence;
};

// The checked settings. recording_from refuses a command without a rate, which is why the code
// below reads rate_hz without testing it again.
struct Recording {
  std::string port;
  int baud = 115200;
  double seconds = 0;
  double silence_s = 5;
  Options import;
};

Error usage(const std::string& option, const std::string& value, const std::string& what) {
  return {exit_usage, option + " '" + value + "': " + what};
}

// The precision counts significant digits, not decimals, and trailing zeros are dropped: 5.0 gives
// "5", and 12.3456 with precision 4 gives "12.35".
std::string number(double v, int precision = 6) {
  std::ostringstream o;
  o.precision(precision);
  o << v;
  return o.str();
}

// The monotonic clock does not jump when the system time is set, so the silence limit measures
// real waiting. Only differences between two calls mean anything.
double now_s() {
  timespec t {};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Returns at the first problem found. For --rate just its presence is checked here; its text goes
// on to options_from with the other shared options.
Result<Recording> recording_from(const RecordArgs& a) {
  Recording r;
  r.port = a.port;
  if (a.baud) {
    int v = 0;
    // A whole number is not enough: the rate must be one listed by serial_bauds, so 9601 is
    // refused before the port is opened.
    if (!parse_whole(*a.baud, v) || std::find(serial_bauds().begin(), serial_bauds().end(), v) == serial_bauds().end())
      return usage("--baud", *a.baud, "must be a serial rate: 9600, 19200, 38400, 57600, 115200, 230400, ...");
    r.baud = v;
  }
  if (!a.common.rate) return Error{exit_usage, "record: give --rate HZ, the board's samples per second"};
  if (!a.seconds) return Error{exit_usage, "record: give --seconds S, how long to record"};
  double v = 0;
  // The recording is held in memory until it is written: an hour at most.
  if (!parse_number(*a.seconds, v) || v < window_s || v > 3600)
    return usage("--seconds", *a.seconds, "must be a number of seconds from 1.84 (one record) to 3600");
  r.seconds = v;
  if (a.silence) {
    double s = 0;
    if (!parse_number(*a.silence, s) || s <= 0 || s > 3600)
      return usage("--silence", *a.silence, "must be a number of seconds, more than 0 and at most 3600");
    r.silence_s = s;
  }
  // Works on a copy, as the arguments are const, and names the port as the input so that the
  // importer's own option code can be used for a recording.
  Args common = a.common;
  common.input = a.port;
  auto o = options_from(common);
  if (!o) return o.error();
  if (!o->text.unit) return Error{exit_usage, "record: give --unit uV|mV|V|adc, the unit of the board's numbers"};
  r.import = *o;
  return r;
}

// Reads lines into `reader` until `wanted` rows, SIGINT, the port's end or
// its silence. Says why it stopped, "" for a complete recording.
struct Outcome {
  std::string stopped;  // why it ended early, empty when complete
  bool silent = false;  // no sample came within the silence limit
};

// Each pass checks for Ctrl-C, works out how much silence is still allowed, waits at most that
// long, reads what came and feeds the complete lines. An early end is an Outcome and a failing
// port is an Error; in both cases the rows read so far stay in `reader`.
Result<Outcome> read_port(int fd, const Recording& r, int64_t wanted, TextReader& reader, std::ostream& err,
                          bool live) {
  const double rate = *r.import.text.rate_hz;
  // The scale is used for the level display alone; the reader keeps the values as they came.
  // Without a scale the factor is 1.
  auto scale = text_scale(r.import.text, std::nullopt, 0);
  const double mv_per_value = scale ? scale->mv_per_value : 1;
  std::string pending;
  char buf[4096];
  // Starting the silence clock here means a port that never sends anything also ends the
  // recording.
  double last_sample = now_s();
  int64_t strays_named = 0;
  // No row count gives -1, so the first read draws the status line.
  int64_t shown = -1;
  // With a null new set, pthread_sigmask changes nothing and just reports the current mask. Taking
  // SIGINT out of that copy gives the mask used during the wait.
  sigset_t unblocked;
  ::pthread_sigmask(SIG_SETMASK, nullptr, &unblocked);
  sigdelset(&unblocked, SIGINT);
  auto show = [&] {
    if (!live) return;
    const int64_t rows = reader.rows();
    // The level: peak to peak over the last second of the first column.
    double lo = 0, hi = 0;
    if (rows > 0) {
      const auto& c = reader.columns()[0];
      // The start of the last second, held at 0 while less than a second is there: at 250 Hz, 1000
      // rows start at 750, but 100 rows start at 0. The c.end() below closes the range.
      const auto from = static_cast<std::size_t>(std::max<int64_t>(0, rows - static_cast<int64_t>(std::ceil(rate))));
      lo = *std::min_element(c.begin() + static_cast<std::ptrdiff_t>(from), c.end());
      hi = *std::max_element(c.begin() + static_cast<std::ptrdiff_t>(from), c.end());
    }
    char line[160];
    // The elapsed time is counted in samples, not by the clock, and the carriage return makes each
    // status overwrite the one before.
    std::snprintf(line, sizeof line, "\r%6.1f s of %g s   level %7.3f mV peak to peak   %lld skipped ",
                  static_cast<double>(rows) / rate, r.seconds, (hi - lo) * mv_per_value,
                  static_cast<long long>(reader.skipped()));
    err << line << std::flush;
  };
  while (reader.rows() < wanted) {
    if (interrupted) return Outcome{"stopped by Ctrl-C", false};
    // With a limit of 5 s and the last sample 1.2 s ago, 3.8 s are left, which becomes 3 s and
    // about 800000000 ns below.
    const double left = r.silence_s - (now_s() - last_sample);
    if (left <= 0) return Outcome{"no sample for " + number(r.silence_s) + " s", true};
    timespec timeout {};
    timeout.tv_sec = static_cast<time_t>(left);
    timeout.tv_nsec = static_cast<long>((left - static_cast<double>(timeout.tv_sec)) * 1e9);
    pollfd p{fd, POLLIN, 0};
    // SIGINT is let in only while waiting, so it is never missed between
    // the check above and the wait.
    const int n = ::ppoll(&p, 1, &timeout, &unblocked);
    if (n < 0) {
      // The signal may have been Ctrl-C: going back to the top lets the flag decide. After another
      // signal the loop waits again for the time still left.
      if (errno == EINTR) continue;
      return data_error(r.port, std::string("cannot wait for the port: ") + std::strerror(errno));
    }
    // The wait ran out. The next pass finds the silence limit reached, or waits for the small
    // remainder that rounding left.
    if (n == 0) continue;
    const ssize_t got = ::read(fd, buf, sizeof buf);
    // Nothing to read after all, which is not an end of the port, so the loop waits again.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    // A board unplugged, or the other end of a pseudo-terminal closed.
    if (got == 0 || (got < 0 && errno == EIO) || (p.revents & POLLHUP && got <= 0))
      return Outcome{"the port closed", false};
    if (got < 0) return data_error(r.port, std::string("cannot read: ") + std::strerror(errno));
    pending.append(buf, static_cast<std::size_t>(got));
    std::size_t start = 0;
    // A read can end in the middle of a line: from "512\n51" the line "512" is fed and "51" stays
    // in `pending` for the next read. The row count is tested first, so lines after the last
    // wanted row are not fed.
    for (std::size_t nl; reader.rows() < wanted && (nl = pending.find('\n', start)) != std::string::npos;
         start = nl + 1) {
      const int64_t rows = reader.rows(), skipped = reader.skipped();
      (void)reader.feed(std::string_view(pending).substr(start, nl - start));
      // Only a line that adds a row restarts the silence clock. Unreadable lines from a wrong baud
      // rate therefore count as silence, however many arrive.
      if (reader.rows() > rows) last_sample = now_s();
      if (reader.skipped() > skipped && strays_named < named_strays) {
        ++strays_named;
        if (live) err << '\n';
        tool::remark(err, r.port + ": line " + std::to_string(reader.lines()) + " is not a sample, skipped" +
                            (strays_named == named_strays ? " (later ones are counted)" : ""));
      }
    }
    // The fed lines are removed in one go after the loop, because `start` and `nl` are positions
    // in the unshortened text.
    pending.erase(0, start);
    // A line that never ends is not a sample either.
    if (pending.size() > 4096) pending.clear();
    // Counts tenths of a second of samples, so the status is redrawn when that count changes: at
    // 250 Hz, 275 rows give 11. The maximum with 1 avoids a division by zero for rates below 1 Hz.
    const int64_t tenth = static_cast<int64_t>(reader.rows() * 10 / std::max<int64_t>(1, static_cast<int64_t>(rate)));
    if (tenth != shown) {
      shown = tenth;
      show();
    }
  }
  return Outcome{};
}

// The output name is checked before the port is opened, so that a bad path fails at once and not
// after a long recording. From there the order is: catch SIGINT, read, restore SIGINT, judge what
// came, import.
int run_record(const Recording& r, std::ostream& out, std::ostream& err) {
  if (!output::ends_in(r.import.output, ".dat"))
    return tool::fail(err, exit_usage, "-o '" + r.import.output + "': must end in .dat");
  if (auto why = output::check_output(r.import.output, {r.port}, "record"))
    return tool::fail(err, exit_data, r.import.output, *why);
  auto fd = open_serial(r.port, r.baud);
  if (!fd) return tool::fail(err, fd.error().exit_code, fd.error().message);
  const double rate = *r.import.text.rate_hz;
  // Rounded rather than cut off, so a product that comes out just under a whole number does not
  // lose a row: 1.84 s at 250 Hz asks for 460.
  const auto wanted = static_cast<int64_t>(std::llround(rate * r.seconds));
  // The redrawn status line is for a person at a terminal; redirected messages, or a caller's own
  // stream, get plain lines without it.
  const bool live = ::isatty(STDERR_FILENO) == 1 && &err == &std::cerr;

  // Ctrl-C ends the recording, not the program, while the port is read.
  interrupted = 0;
  struct sigaction a {}, before {};
  a.sa_handler = on_interrupt;
  sigemptyset(&a.sa_mask);
  ::sigaction(SIGINT, &a, &before);
  // SIGINT stays blocked outside the wait, so a Ctrl-C during parsing is held pending and
  // delivered by the next ppoll.
  sigset_t only_int, old_mask;
  sigemptyset(&only_int);
  sigaddset(&only_int, SIGINT);
  ::pthread_sigmask(SIG_BLOCK, &only_int, &old_mask);
  err << "ecg-tool: " << r.port << ": recording " << number(r.seconds) << " s at " << number(rate)
      << " Hz (Ctrl-C ends it early)\n"
      << std::flush;
  TextReader reader(TextReader::Strays::skip);
  // Afterwards the mask is restored before the old handler. A Ctrl-C still pending when the last
  // row came thus reaches on_interrupt and not the default action, which would end the program
  // before the file is written.
  auto outcome = read_port(*fd, r, wanted, reader, err, live);
  ::close(*fd);
  ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  ::sigaction(SIGINT, &before, nullptr);
  if (live) err << '\n';
  if (!outcome) return tool::fail(err, outcome.error().exit_code, outcome.error().message);
  reader.keep_rows(wanted);

  const double got_s = static_cast<double>(reader.rows()) / rate;
  std::string what = std::to_string(reader.rows()) + " samples (" + number(got_s, 4) + " s), " +
                     std::to_string(reader.skipped()) + " line" + (reader.skipped() == 1 ? "" : "s") + " skipped";
  // The advice about baud and port fits only when silence ended the recording without a single
  // row. A port that closed without a sample falls through to the length check below.
  if (reader.rows() == 0 && outcome->silent)
    return tool::fail(err, exit_data, r.port,
                      "no sample in " + number(r.silence_s) + " s (" + std::to_string(reader.lines()) +
                          " lines came); check the port and --baud (" + std::to_string(r.baud) +
                          " now) and that the board prints one number a line");
  if (!outcome->stopped.empty()) tool::remark(err, r.port + ": " + outcome->stopped + " after " + what);
  // The small allowance keeps a recording of exactly one window from being refused when the
  // division rounds down.
  if (got_s + 1e-9 < window_s)
    return tool::fail(err, exit_data, r.port,
                      "nothing written: " + what + ", less than one " + number(window_s) + " s record");
  auto source = text_source(reader, r.import.text, r.port);
  if (!source) return tool::fail(err, source.error().exit_code, source.error().message);
  // The rows go to the importer as a ready source in a copy of the options, since `r` is const.
  Options o = r.import;
  o.source = std::move(*source);
  // A complete recording is reported as a result on `out`; one that ended early was already
  // reported on `err`.
  if (outcome->stopped.empty()) out << r.port << ": " << what << '\n';
  return run_import(o, out, err);
}

}  // namespace

// The arguments are kept as text in a shared object that outlives this function; the checking
// waits until the command runs.
void add_record_command(CLI::App& app, const Streams& io) {
  auto args = std::make_shared<RecordArgs>();
  using Need = tool::Subcommand::Need;
  tool::Subcommand s(app, io, "record", "Record a lab board's ECG from its serial port into a record file");
  s.text("--port", args->port, "the board's serial port (a character device)", "/dev/ttyACM0", Need::required);
  s.text("--baud", args->baud, "the port's rate in bit/s (default 115200)", "BAUD");
  s.text("--seconds", args->seconds, "how long to record, 1.84 (one record) or more", "S");
  s.text("--silence", args->silence, "give up when no sample comes for this long (default 5)", "SECONDS");
  s.text("-o,--output", args->common.output, "record file to write", "OUT.dat", Need::required);
  s.text("--name", args->common.name, "diagnosis name, never the person's (default Unknown)", "TEXT");
  s.texts("--lead", args->common.leads, "the lead the board's column goes to (default II)", "II|V1|V4|V6");
  s.text("--age", args->common.age, "the student's age, 0 to 150 (default 0)", "N");
  s.text("--sex", args->common.sex, "M or F (default blank)", "M|F");
  add_text_options(s, args->common);
  s.run(
      "The board prints one sample, or comma-separated samples, a line; lines that are not numbers are skipped and "
      "counted. The lines are read and converted as `import` reads a CSV file, so a recording gives the record file "
      "`import` makes of the same lines. The file is written when the recording is complete; Ctrl-C ends it early "
      "and keeps the whole 1.84 s records recorded so far, or writes nothing when there is none. For an AD8232 board "
      "on a 10-bit Arduino: --unit adc --adc-bits 10 --vref 5 --gain 1100; on a 12-bit ESP32: --adc-bits 12 --vref "
      "3.3. A teaching aid: not for clinical use.",
      [args, io] {
        // Must be set before recording_from copies the common options, or the importer's option
        // code would not see it.
        args->common.text = true;
        auto r = recording_from(*args);
        if (!r) return tool::fail(io.err, r.error().exit_code, r.error().message);
        return run_record(*r, io.out, io.err);
      });
}

}  // namespace ecg::import
