// The importer at scale and on odd inputs: many recordings into a folder,
// the output size limit, header values that would overflow a count, EDF
// units with a micro sign, and temporary files on SIGINT and SIGTERM.
#include <gtest/gtest.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

#include "platform/temp_files.h"
#include "tests/import/cli_run.h"
#include "tests/import/synth.h"
#include "tests/support/support.h"
#include "tests/support/traced_child.h"
#include "tools/import/batch.h"
#include "tools/import/import.h"
#include "tools/ecg-tool/import_cli.h"

namespace ecg::import {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::run_cli;
using test::pack;
using test::write_bytes;
using test::write_text;
using ::ecg::test::TracedChild;
using ::ecg::test::read_bytes;


// NAME.hea + NAME.dat: one lead II (a 1 Hz sine of 1 mV) of `frames`
// samples at `hz` in `format`.
void write_lead(const std::string& name, double hz, int64_t frames, int format = 16, int leads = 1) {
  std::vector<int32_t> stream;
  stream.reserve(static_cast<std::size_t>(frames * leads));
  for (int64_t i = 0; i < frames; ++i)
    for (int s = 0; s < leads; ++s)
      stream.push_back(static_cast<int32_t>(std::lround(200 * std::sin(2 * 3.14159265358979 * static_cast<double>(i) / hz))));
  std::vector<int> members(static_cast<std::size_t>(leads));
  for (int s = 0; s < leads; ++s) members[static_cast<std::size_t>(s)] = s;
  write_bytes(name + ".dat", pack(format, stream, members, std::vector<int32_t>(static_cast<std::size_t>(leads), 0)));
  static const char* labels[] = {"II", "V1", "V4", "V6"};
  std::ostringstream h;
  h << fs::path(name).filename().string() << ' ' << leads << ' ' << hz << ' ' << frames << '\n';
  for (int s = 0; s < leads; ++s)
    h << fs::path(name).filename().string() << ".dat " << format << " 200/mV 12 0 0 0 0 " << labels[s] << '\n';
  write_text(name + ".hea", h.str());
}

// A plain EDF file of signals `labels` at 200 Hz, `records` one-second data
// records of a constant 1000 (digital = physical) plus the signal's index
// and a ramp of 0..6, unit field `unit`.
void write_edf(const std::string& path, const std::string& unit, int records,
               const std::vector<std::string>& labels = {"II"}) {
  auto field = [](std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
  };
  const std::size_t ns = labels.size();
  auto each = [&](const std::string& v, std::size_t n) {
    std::string out;
    for (std::size_t s = 0; s < ns; ++s) out += field(v, n);
    return out;
  };
  std::string h;
  h += field("0", 8) + field("X", 80) + field("X", 80) + field("01.01.20", 8) + field("00.00.00", 8) +
       field(std::to_string(256 * (ns + 1)), 8) + field("", 44) + field(std::to_string(records), 8) + field("1", 8) +
       field(std::to_string(ns), 4);
  for (const std::string& l : labels) h += field(l, 16);
  h += each("", 80) + each(unit, 8) + each("-32768", 8) + each("32767", 8) + each("-32768", 8) + each("32767", 8) +
       each("", 80) + each("200", 8) + each("", 32);
  std::ofstream out(path, std::ios::binary);
  out << h;
  for (int r = 0; r < records; ++r)
    for (std::size_t s = 0; s < ns; ++s)
      for (int k = 0; k < 200; ++k) {
        const auto v = static_cast<int16_t>(1000 + static_cast<int>(s) + (r * 200 + k) % 7);
        out.put(static_cast<char>(v & 0xff)).put(static_cast<char>(v >> 8));
      }
}

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool has_temp_file(const std::string& folder, const std::string& prefix) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
}

// Runs `body` in a child process and returns the text it returned. A body
// that cannot do its work here throws std::runtime_error: then nothing is
// returned and `why` says why.
std::optional<std::string> in_child(const std::function<std::string()>& body, std::string& why) {
  int fds[2];
  if (::pipe(fds) != 0) {
    why = "cannot make a pipe";
    return std::nullopt;
  }
  const pid_t pid = fork();
  if (pid < 0) {
    why = "cannot fork";
    return std::nullopt;
  }
  if (pid == 0) {
    ::close(fds[0]);
    int status = 0;
    std::string text;
    try {
      text = body();
    } catch (const std::runtime_error& e) {
      text = e.what();
      status = 3;
    }
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fds[1], text.data() + done, text.size() - done);
      if (n <= 0) _exit(4);
      done += static_cast<std::size_t>(n);
    }
    _exit(status);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return text;
  why = WIFEXITED(status) && WEXITSTATUS(status) == 3 ? text : "the child ended with status " + std::to_string(status);
  return std::nullopt;
}

// `body` in a child process with a tmpfs of `bytes` of its own mounted at
// `folder` (made here), gone when the child ends.
std::optional<std::string> in_small_tmpfs(const std::string& folder, std::size_t bytes,
                                          const std::function<std::string()>& body, std::string& why) {
  fs::create_directories(folder);
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  return in_child(
      [&] {
        auto cannot = [](const std::string& what) {
          throw std::runtime_error("cannot mount a small tmpfs here (" + what + ": " + std::strerror(errno) + ")");
        };
        // A mount namespace of our own (and a user namespace to own it
        // where this is not root), private, so that the mount is seen
        // nowhere else.
        if (::unshare(CLONE_NEWNS) != 0) {
          if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) cannot("unshare");
          std::ofstream("/proc/self/setgroups") << "deny";
          std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
          std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) cannot("private mounts");
        const std::string size = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, size.c_str()) != 0) cannot("mount");
        return body();
      },
      why);
}

// Files and folders in, one record file per recording out, the same bytes
// as a single import; a bad input is reported at the end and the rest kept.
TEST(ImportBatch, EachRecordingIntoTheFolderPastABadOne) {
  ::ecg::test::TempDir dir;
  fs::create_directories("in/sub");
  write_lead("in/a", 360, 3600);
  write_lead("in/sub/b", 500, 5000, 212);
  write_text("in/sub/bad.hea", "bad 1 250\nbad.dat 16 200 12 0 0 0 0 II\n");  // no bad.dat
  write_lead("c", 250, 2500, 8);
  fs::create_directory("out");
  const CliRun run = run_cli({"in", "c.hea", "-o", "out/", "-j", "3"});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "ecg-tool: in/sub/bad.dat: signal file is missing (named in in/sub/bad.hea)\n");
  EXPECT_EQ(run.out.rfind("out/: 3 of 4 recordings imported, ", 0), 0u) << run.out;
  EXPECT_NE(run.out.find(", 1 failed, "), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists("out/bad.dat"));
  for (const char* name : {"in/a.hea", "in/sub/b.hea", "c.hea"}) {
    SCOPED_TRACE(name);
    const std::string alone = "alone.dat";
    ASSERT_EQ(run_cli({name, "-o", alone}).status, 0);
    const std::string made = "out/" + fs::path(name).stem().string() + ".dat";
    EXPECT_EQ(bytes_of(made), bytes_of(alone));
    EXPECT_GT(fs::file_size(made), 0u);
  }
  EXPECT_FALSE(has_temp_file("out", "."));

  // Two inputs of one name: the second would overwrite the first.
  write_lead("in/c", 250, 2500);
  const CliRun twice = run_cli({"c.hea", "in/c.hea", "-o", "out/", "-j", "1"});
  EXPECT_EQ(twice.status, 2);
  EXPECT_EQ(twice.err, "ecg-tool: in/c.hea: would be written to out/c.dat as c.hea is; import it alone\n");

  // An output folder that is not there, or is a file, is a file error; a
  // bad -j a usage error.
  const CliRun missing = run_cli({"c.hea", "-o", "missing/"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "ecg-tool: missing/: no such folder (make it first, or give -o FILE.dat for one input)\n");
  const CliRun file = run_cli({"c.hea", "in/c.hea", "-o", "c.dat"});
  EXPECT_EQ(file.status, 2);
  EXPECT_EQ(file.err, "ecg-tool: c.dat: not a folder (make it first, or give -o FILE.dat for one input)\n");
  const CliRun jobs = run_cli({"c.hea", "-o", "out/", "-j", "0"});
  EXPECT_EQ(jobs.status, 1);
  EXPECT_EQ(jobs.err, "ecg-tool: -j '0': must be a whole number 1 to 1024\n");
  EXPECT_GE(usable_processors(), 1);
}

// A folder under an input that cannot be read is reported as an unreadable
// file is, and the status is 2; the rest are imported. (Root reads any
// folder: the batch then runs as nobody.)
TEST(ImportBatch, AnUnreadableSubfolderIsReported) {
  ::ecg::test::TempDir dir;
  fs::create_directories("in/locked");
  fs::create_directories("in/open");
  write_lead("in/a", 250, 2500);
  write_lead("in/locked/b", 250, 2500);
  write_lead("in/open/c", 250, 2500);
  fs::create_directory("out");
  fs::permissions("out", fs::perms::all);
  fs::permissions("in/locked", fs::perms::none);
  std::string why;
  const auto run = in_child(
      [] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
          throw std::runtime_error("cannot run as nobody");
        const CliRun r = run_cli({"in", "-o", "out/", "-j", "2"});
        return std::to_string(r.status) + "\n" + r.err + r.out;
      },
      why);
  fs::permissions("in/locked", fs::perms::owner_all);
  if (!run) GTEST_SKIP() << why;
  EXPECT_EQ(run->substr(0, run->find(", in ")),
            "2\necg-tool: in/locked: cannot read this folder: Permission denied\n"
            "out/: 2 of 3 recordings imported, 10 records, 1 failed");
  EXPECT_TRUE(fs::exists("out/a.dat"));
  EXPECT_TRUE(fs::exists("out/c.dat"));
}

// With -o in the input folder, in/a.hea's output in/a.dat is the signal
// file that in/b.hea reads (its header gives no frame count, so a record
// file would pass as samples): a's import is refused before any job
// writes, on one thread or many, and b imports its own samples.
TEST(ImportBatch, NoOutputReplacesAnotherJobsInput) {
  ::ecg::test::TempDir dir;
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    fs::remove_all("in");
    fs::create_directories("in");
    write_lead("in/a_sig", 250, 2500);
    fs::remove("in/a_sig.hea");
    write_text("in/a.hea", "a 1 250\na_sig.dat 16 200/mV 12 0 0 0 0 II\n");
    write_lead("b_sig", 250, 25000);
    fs::rename("b_sig.dat", "in/a.dat");
    write_text("in/b.hea", "b 1 250\na.dat 16 200/mV 12 0 0 0 0 II\n");
    const std::string b_samples = bytes_of("in/a.dat");
    const CliRun run = run_cli({"in", "-o", "in/", "-j", jobs});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err,
              "ecg-tool: in/a.hea: would be written to in/a.dat, which in/b.hea reads; choose another output folder\n");
    EXPECT_EQ(run.out.rfind("in/: 1 of 2 recordings imported, 54 records, 1 failed, ", 0), 0u) << run.out;
    EXPECT_EQ(bytes_of("in/a.dat"), b_samples);
    EXPECT_EQ(fs::file_size("in/b.dat"), 54 * record_size);
  }
}

// Leads converted on threads of their own give the same bytes, from a WFDB
// record and from an EDF file (which EDFlib opens once only).
TEST(ImportThreads, LeadsOnThreadsMakeTheSameRecords) {
  ::ecg::test::TempDir dir;
  write_lead("four", 500, 500 * 300, 212, 4);
  write_edf("four.edf", "uV", 300, {"II", "V1", "V4", "V6"});
  for (const char* input : {"four.hea", "four.edf"}) {
    SCOPED_TRACE(input);
    const CliRun one = run_cli({input, "-o", "one-out.dat", "-j", "1"});
    ASSERT_EQ(one.status, 0) << one.err;
    const CliRun four = run_cli({input, "-o", "four-out.dat", "-j", "4"});
    ASSERT_EQ(four.status, 0) << four.err;
    EXPECT_EQ(fs::file_size("one-out.dat"), 163u * record_size);
    EXPECT_EQ(bytes_of("one-out.dat"), bytes_of("four-out.dat"));
  }
}

// On a terminal the batch draws a progress bar on stderr, redrawn in place
// within the terminal's width (80 columns where it says none) and cleared
// before the summary.
TEST(ImportBatch, AProgressBarOnATerminal) {
  ::ecg::test::TempDir dir;
  write_lead("a", 360, 36000);
  write_lead("b", 360, 36000);
  fs::create_directory("out");
  // A drawing that each width shows (the first may come a moment after the
  // work has begun).
  const std::string stats = "[0-2]/2 recordings, [0-9]+ records, [0-9]+/s, [-:0-9]+ left";
  struct Case {
    unsigned short width;  // 0: the terminal says none
    std::string drawing;
  };
  const std::array<Case, 4> cases{{
      {0, "\\[[#.]{24}\\] " + stats},
      {60, "\\[[#.]{10,24}\\] " + stats},
      {40, "[0-2]/2 recordings, [0-9]+ records, [-:0-9]+ left"},
      {12, "[0-2]/2 recordi"},
  }};
  for (const Case& c : cases) {
    const unsigned short width = c.width;
    SCOPED_TRACE("columns " + std::to_string(width));
    struct winsize ws {};
    ws.ws_col = width;
    ws.ws_row = width ? 24 : 0;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(ECG_TOOL, "ecg-tool", "import", "a.hea", "b.hea", "-o", "out/", "-j", "1", static_cast<char*>(nullptr));
      _exit(127);
    }
    std::string seen;
    char buf[4096];
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) seen.append(buf, static_cast<std::size_t>(n));
    close(master);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    EXPECT_TRUE(std::regex_search(seen, std::regex("\r" + c.drawing + "\033\\[K"))) << seen;
    // Every drawing fits the line, its last column left free.
    const std::size_t room = (width ? width : 80) - 1;
    int drawings = 0;
    for (std::size_t at = seen.find('\r'); at != std::string::npos; at = seen.find('\r', at + 1)) {
      const std::size_t end = seen.find("\033[K", at);
      if (end == std::string::npos || end == at + 1 || seen.find('\r', at + 1) < end) continue;
      ++drawings;
      EXPECT_LE(end - at - 1, room) << seen.substr(at + 1, end - at - 1);
    }
    EXPECT_GE(drawings, 1) << seen;
    EXPECT_NE(seen.find("\r\033[Kout/: 2 of 2 recordings imported, 108 records, 0 failed, in "), std::string::npos)
        << seen;
  }
}

// No fixed count of windows: the output's size is the limit, and the
// message says how to raise it. A recording of more than 10 hours goes in
// whole, written as it is made.
TEST(ImportLimits, TheOutputSizeLimitCanBeRaised) {
  ::ecg::test::TempDir dir;
  const int64_t windows = 20100;
  write_lead("long", 50, static_cast<int64_t>(static_cast<double>(windows) * window_s * 50) + 10, 8);
  const CliRun small = run_cli({"long.hea", "-o", "long-out.dat", "--max-size", "30"});
  EXPECT_EQ(small.status, 2);
  EXPECT_EQ(small.err,
            "ecg-tool: long.hea: 20100 records make 36.0566 MB, more than --max-size 30 MB; raise it with "
            "--max-size MB or choose some with --start and --windows\n");
  EXPECT_FALSE(fs::exists("long-out.dat"));
  const CliRun raised = run_cli({"long.hea", "-o", "long-out.dat", "--max-size", "40"});
  ASSERT_EQ(raised.status, 0) << raised.err;
  EXPECT_EQ(fs::file_size("long-out.dat"), static_cast<std::uintmax_t>(windows) * record_size);
  // The last window still holds the sine where it should be.
  std::ifstream in("long-out.dat", std::ios::binary);
  in.seekg(static_cast<std::streamoff>((windows - 1) * static_cast<int64_t>(record_size)));
  RecordBytes b{};
  in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  const ecg last = decode(b);
  for (int i = 0; i < samples_per_lead; i += 23) {
    const double t = static_cast<double>(windows - 1) * window_s + i * 0.008;
    EXPECT_NEAR(last.l2.samples[static_cast<std::size_t>(i)], 50 * std::sin(2 * 3.14159265358979 * t), 1.0) << i;
  }
  for (const char* size : {"-1", "0", "1e10", "inf", "12x"}) {
    SCOPED_TRACE(size);
    const CliRun bad = run_cli({"long.hea", "-o", "x.dat", "--max-size", size});
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, std::string("ecg-tool: --max-size '") + size +
                           "': must be a number of MB, more than 0 and at most 1000000000\n");
  }
  EXPECT_FALSE(fs::exists("x.dat"));
}

// Header values whose counts would overflow are refused with a message,
// never an abort.
TEST(ImportOddHeaders, HugeOrTinyValuesAreRefused) {
  ::ecg::test::TempDir dir;
  write_bytes("x.dat", std::vector<uint8_t>(4000, 0));
  struct Case {
    const char* header;
    std::vector<std::string> extra;
    const char* err;
  };
  const std::array<Case, 4> cases{{
      {"x 1 1e-300\nx.dat 16 200 12 0 0 0 0 II\n", {},
       "ecg-tool: x.hea: signal II is sampled at 1e-300 Hz; 0.49 to 32000 Hz can be converted\n"},
      {"x 1 0.4\nx.dat 16 200 12 0 0 0 0 II\n", {},
       "ecg-tool: x.hea: signal II is sampled at 0.4 Hz; 0.49 to 32000 Hz can be converted\n"},
      {"x 1 250\nx.dat 16 200 12 0 0 0 0 II\n", {"--start", "1e300"},
       "ecg-tool: x.hea: no complete 1.84 s window from 1e+300 s (the recording lasts 8 s)\n"},
      {"x 1 250 2000\nx.dat 16x100000 200 12 0 0 0 0 II\n", {},
       "ecg-tool: x.hea: signal II is sampled at 2.5e+07 Hz; 0.49 to 32000 Hz can be converted\n"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    write_text("x.hea", c.header);
    std::vector<std::string> args = {"x.hea", "-o", "x-out.dat"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const CliRun run = run_cli(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_FALSE(fs::exists("x-out.dat"));
  }
}

// A micro sign in Latin-1 or UTF-8 reads as micro; the copy EDFlib reads
// is made in /tmp (here TMPDIR), streamed past its header, and goes; the
// leads on threads share one copy.
TEST(ImportEdf, MicroSignUnitsAndTheCopyThatGoes) {
  ::ecg::test::TempDir dir;
  fs::create_directory("tmp");
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", (fs::current_path() / "tmp").c_str(), 1);
  // 3000 records: 1.2 MB of data, more than one block of the copy.
  for (const char* unit : {"\xb5V", "\xc2\xb5V", "uV"}) {
    SCOPED_TRACE(unit);
    write_edf("m.edf", unit, 3000);
    Options o;
    o.input = "m.edf";
    o.output = "m.dat";
    auto im = import_recording(o);
    ASSERT_TRUE(im) << im.error().message;
    ASSERT_EQ(im->windows, 1630);
    // 1000 to 1006 uV around 1 mV: 50 record units everywhere, also last.
    for (const ecg* r : {&im->records.front(), &im->records.back()})
      for (int16_t v : r->l2.samples) ASSERT_EQ(v, 50);
    EXPECT_FALSE(has_temp_file("tmp", "ecg-import-"));
  }
  // With its leads on four threads, an import makes one copy.
  write_edf("four.edf", "\xb5V", 300, {"II", "V1", "V4", "V6"});
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, "tmp", IN_CREATE), 0);
  Options o;
  o.input = "four.edf";
  o.output = "four.dat";
  o.threads = 4;
  auto im = import_recording(o);
  ASSERT_TRUE(im) << im.error().message;
  EXPECT_EQ(im->windows, 163);
  int made = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t n; (n = read(watch, events, sizeof events)) > 0;)
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(sizeof(inotify_event)) +
                                      reinterpret_cast<const inotify_event*>(events + at)->len)
      ++made;
  close(watch);
  EXPECT_EQ(made, 1);
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
}

// The cleaned copy EDFlib reads cannot be written: the message says so and
// where, and suggests another TMPDIR; nothing is left behind.
TEST(ImportEdf, ACleanedCopyThatCannotBeWrittenSaysWhere) {
  ::ecg::test::TempDir dir;
  write_edf("m.edf", "\xb5V", 3000);
  const std::string full = (fs::current_path() / "full").string();
  auto import = [&](const std::string& tmpdir) {
    setenv("TMPDIR", tmpdir.c_str(), 1);
    const CliRun run = run_cli({"m.edf", "-o", "m.dat"});
    std::string left;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(tmpdir, ec)) left += " " + e.path().filename().string();
    return std::to_string(run.status) + "\n" + run.err + "left:" + left + "\n";
  };
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  const std::string missing = import((fs::current_path() / "missing").string());
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
  EXPECT_EQ(missing, "2\necg-tool: m.edf: cannot write the copy with a cleaned header that EDFlib needs in " +
                         (fs::current_path() / "missing").string() +
                         ": not a folder; make room there or set TMPDIR to another folder\nleft:\n");
  EXPECT_FALSE(fs::exists("m.dat"));
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);  // m.edf

  std::string why;
  // 64 KB: the copy of 1.2 MB does not fit.
  const auto on_full = in_small_tmpfs(full, 64 << 10, [&] { return import(full); }, why);
  if (!on_full) GTEST_SKIP() << why;
  EXPECT_EQ(*on_full, "2\necg-tool: m.edf: cannot write the copy with a cleaned header that EDFlib needs in " + full +
                          ": No space left on device; make room there or set TMPDIR to another folder\nleft:\n");
  EXPECT_FALSE(fs::exists("m.dat"));
}

// The first write into a temporary file whose name holds `part`.
std::function<bool(const TracedChild::Call&)> first_write_into(TracedChild& child, std::string part) {
  return [&child, part](const TracedChild::Call& c) {
    return (c.number == SYS_write || c.number == SYS_pwrite64 || c.number == SYS_writev) &&
           child.path_of(c.args[0]).find(part) != std::string::npos;
  };
}

// ecg-tool stopped by SIGINT or SIGTERM mid-import (at its first write into
// the temporary output) leaves no temporary file and no output; it still
// ends by the signal.
TEST(ImportSignals, TemporaryFilesGoOnInterruptAndTerminate) {
  ::ecg::test::TempDir dir;
  write_lead("rec", 500, 500 * 60, 16, 4);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    TracedChild child({ECG_TOOL, "import", "rec.hea", "-o", "rec-out.dat"});
    if (!child.refused().empty()) GTEST_SKIP() << child.refused();
    ASSERT_TRUE(child.run_until(first_write_into(child, ".rec-out.dat.")))
        << "the import wrote no temporary file; status " << child.status();
    EXPECT_TRUE(has_temp_file(".", ".rec-out.dat."));
    const int status = child.release({sig});
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(has_temp_file(".", ".rec-out.dat."));
    EXPECT_FALSE(fs::exists("rec-out.dat"));
  }
}

// Started with SIGINT ignored, as a shell starts a background job, the
// tool keeps ignoring it and finishes the import whole; SIGTERM still ends
// it and takes its temporary file.
TEST(ImportSignals, StartedWithInterruptIgnored) {
  ::ecg::test::TempDir dir;
  write_lead("rec", 500, 500 * 60, 16, 4);
  struct Case {
    std::initializer_list<int> signals;
    int ends_by;  // 0: the import ends with status 0
  };
  for (const Case& c : {Case{{SIGINT}, 0}, Case{{SIGINT, SIGTERM}, SIGTERM}}) {
    SCOPED_TRACE(c.ends_by ? "SIGINT, then SIGTERM" : "SIGINT");
    fs::remove("rec-out.dat");
    TracedChild child({ECG_TOOL, "import", "rec.hea", "-o", "rec-out.dat"}, {}, true);
    if (!child.refused().empty()) GTEST_SKIP() << child.refused();
    ASSERT_TRUE(child.run_until(first_write_into(child, ".rec-out.dat.")))
        << "the import wrote no temporary file; status " << child.status();
    const int status = child.release(c.signals);
    EXPECT_FALSE(has_temp_file(".", ".rec-out.dat."));
    if (c.ends_by) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), c.ends_by);
      EXPECT_FALSE(fs::exists("rec-out.dat"));
    } else {
      ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
      EXPECT_EQ(WEXITSTATUS(status), 0);
      ASSERT_EQ(run_cli({"rec.hea", "-o", "whole.dat"}).status, 0);
      EXPECT_EQ(read_bytes("rec-out.dat"), read_bytes("whole.dat"));
    }
  }
}

// A batch on many threads stopped by a signal at chosen points: no thread
// makes a temporary file after it, and every one made goes, beside the
// outputs and in TMPDIR (the EDF copies).
TEST(ImportSignals, ABatchOnThreadsLeavesNoTemporaryFile) {
  ::ecg::test::TempDir dir;
  fs::create_directories("in");
  for (int k = 0; k < 60; ++k) write_lead("in/r" + std::to_string(k), 250, 250 * 8);
  for (int k = 0; k < 15; ++k) write_edf("in/e" + std::to_string(k) + ".edf", "\xb5V", 10);
  const std::string tmp = (fs::current_path() / "tmp").string();
  struct Point {
    const char* what;
    std::function<bool(TracedChild&, const TracedChild::Call&)> at;
  };
  const auto at_rename = [](int n) {
    return [n](TracedChild& child, const TracedChild::Call&) { return child.renames() == n; };
  };
  const std::vector<Point> points{
      {"the first write of an output", [](TracedChild& child, const TracedChild::Call& c) {
         return first_write_into(child, "out/.")(c);
       }},
      {"the first write of an EDF copy", [tmp](TracedChild& child, const TracedChild::Call& c) {
         return first_write_into(child, tmp + "/ecg-import-")(c);
       }},
      {"the first rename", at_rename(1)},
      {"the 20th rename", at_rename(20)},
      {"the 50th rename", at_rename(50)},
      {"the 74th rename", at_rename(74)},
  };
  for (const Point& p : points) {
    for (int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(std::string(p.what) + ", " + strsignal(sig));
      for (const char* d : {"out", "tmp"}) {
        fs::remove_all(d);
        fs::create_directory(d);
      }
      TracedChild child({ECG_TOOL, "import", "in", "-o", "out/", "-j", "15"}, {"TMPDIR=" + tmp});
      if (!child.refused().empty()) GTEST_SKIP() << child.refused();
      ASSERT_TRUE(child.run_until([&](const TracedChild::Call& c) { return p.at(child, c); }))
          << "the batch ended first; status " << child.status();
      const int status = child.release({sig});
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), sig);
      EXPECT_FALSE(has_temp_file("out", "."));
      EXPECT_TRUE(fs::is_empty("tmp"));
    }
  }
}

// ecg-tool's working folders (a copy of a record file and what the program
// wrote beside it) go the same way; an untracked one stays.
TEST(ImportSignals, TrackedFoldersGoWithWhatTheyHold) {
  ::ecg::test::TempDir dir;
  for (const char* d : {"work", "kept"}) {
    fs::create_directory(d);
    write_text(std::string(d) + "/default.dat", "x");
    write_text(std::string(d) + "/tt.tmp", "y");
  }
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::ecg::test::start_as_foreground();
    const int kept = platform::track_temp_folder((fs::current_path() / "kept").string());
    platform::forget_temp_file(kept);
    platform::track_temp_folder((fs::current_path() / "work").string());
    raise(SIGTERM);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_FALSE(fs::exists("work"));
  EXPECT_TRUE(fs::exists("kept/tt.tmp"));
}

}  // namespace
}  // namespace ecg::import
