// The importer at scale and on odd inputs: many recordings into a folder,
// the output size limit, header values that would overflow a count, EDF
// units with a micro sign, and temporary files on SIGINT and SIGTERM.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tests/import/cli_run.h"
#include "tests/import/synth.h"
#include "tests/support/support.h"
#include "tools/import/batch.h"
#include "tools/import/import.h"
#include "tools/import/import_cli.h"
#include "tools/output/temp_files.h"

namespace ecg::import {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::run_cli;
using test::pack;
using test::write_bytes;
using test::write_text;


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

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

bool has_temp_file(const std::string& folder, const std::string& prefix) {
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind(prefix, 0) == 0) return true;
  return false;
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

  // Usage errors: a folder that is not there, a bad -j.
  EXPECT_EQ(run_cli({"c.hea", "-o", "missing/"}).status, 1);
  const CliRun jobs = run_cli({"c.hea", "-o", "out/", "-j", "0"});
  EXPECT_EQ(jobs.status, 1);
  EXPECT_EQ(jobs.err, "ecg-tool: -j '0': must be a whole number 1 to 1024\n");
  EXPECT_GE(usable_processors(), 1);
}

// Leads converted on threads of their own give the same bytes.
TEST(ImportThreads, LeadsOnThreadsMakeTheSameRecords) {
  ::ecg::test::TempDir dir;
  write_lead("four", 500, 500 * 300, 212, 4);
  ASSERT_EQ(run_cli({"four.hea", "-o", "one-out.dat", "-j", "1"}).status, 0);
  ASSERT_EQ(run_cli({"four.hea", "-o", "four-out.dat", "-j", "4"}).status, 0);
  EXPECT_EQ(fs::file_size("one-out.dat"), 163u * record_size);
  EXPECT_EQ(bytes_of("one-out.dat"), bytes_of("four-out.dat"));
}

// On a terminal the batch draws a progress bar on stderr, redrawn in place
// and cleared before the summary.
TEST(ImportBatch, AProgressBarOnATerminal) {
  ::ecg::test::TempDir dir;
  write_lead("a", 360, 36000);
  write_lead("b", 360, 36000);
  fs::create_directory("out");
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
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
  // The first drawing may come a moment after the work has begun.
  EXPECT_TRUE(std::regex_search(
      seen, std::regex("\r\\[[#.]{24}\\] [0-2]/2 recordings, [0-9]+ records, [0-9]+/s, [-:0-9]+ left\033\\[K")))
      << seen;
  EXPECT_NE(seen.find("\r\033[Kout/: 2 of 2 recordings imported, 108 records, 0 failed, in "), std::string::npos)
      << seen;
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
  const CliRun bad = run_cli({"long.hea", "-o", "x.dat", "--max-size", "-1"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "ecg-tool: --max-size '-1': must be a number of MB, more than 0\n");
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

// A plain EDF file of one signal "II" at 200 Hz, `records` one-second data
// records of a constant 1000 (digital = physical), unit field `unit`.
void write_edf(const std::string& path, const std::string& unit, int records) {
  auto field = [](std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
  };
  std::string h;
  h += field("0", 8) + field("X", 80) + field("X", 80) + field("01.01.20", 8) + field("00.00.00", 8) +
       field("512", 8) + field("", 44) + field(std::to_string(records), 8) + field("1", 8) + field("1", 4);
  h += field("II", 16) + field("", 80) + field(unit, 8) + field("-32768", 8) + field("32767", 8) +
       field("-32768", 8) + field("32767", 8) + field("", 80) + field("200", 8) + field("", 32);
  std::ofstream out(path, std::ios::binary);
  out << h;
  for (int r = 0; r < records * 200; ++r) {
    const int16_t v = static_cast<int16_t>(1000 + r % 7);
    out.put(static_cast<char>(v & 0xff)).put(static_cast<char>(v >> 8));
  }
}

// A micro sign in Latin-1 or UTF-8 reads as micro; the copy EDFlib reads
// is made in /tmp (here TMPDIR), streamed past its header, and goes.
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
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
}

// ecg-tool stopped by SIGINT or SIGTERM mid-import leaves no temporary
// file and no output; it still ends by the signal.
TEST(ImportSignals, TemporaryFilesGoOnInterruptAndTerminate) {
  ::ecg::test::TempDir dir;
  // A start between input samples takes the slower converter: long enough
  // to be caught in the act.
  write_lead("slow", 500, 500 * 600, 16, 4);
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(ECG_TOOL, "ecg-tool", "import", "slow.hea", "-o", "slow-out.dat", "--start", "0.0011",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    bool seen = false;
    for (int k = 0; k < 2000 && !seen; ++k) {
      seen = has_temp_file(".", ".slow-out.dat.");
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(seen) << "no temporary file appeared";
    ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before the signal; status " << status;
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(has_temp_file(".", ".slow-out.dat."));
    EXPECT_FALSE(fs::exists("slow-out.dat"));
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
    const int kept = output::track_temp_folder((fs::current_path() / "kept").string());
    output::forget_temp_file(kept);
    output::track_temp_folder((fs::current_path() / "work").string());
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
