// ecg-tool record against a pseudo-terminal this test opens and feeds, as a
// lab board feeds its USB serial port: a whole recording gives the bytes
// `import` makes of the same lines; SIGINT keeps the whole records read so
// far; a silent port is named; a file that is not a port is refused.
// Every wait is for the tool's own words or its exit, with a generous
// guard, never for a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/tools/tool_support.h"

namespace ecg {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto guard = std::chrono::seconds(60);

// A synthetic ECG in mV at `rate_hz`: P, QRS and T waves as Gaussians at
// 72 beats a minute, one line per sample as a board prints it.
std::vector<std::string> ecg_lines(double rate_hz, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    const double t = i / rate_hz, phase = std::fmod(t, 60.0 / 72);
    auto wave = [&](double at, double mv, double sd) { return mv * std::exp(-0.5 * std::pow((phase - at) / sd, 2)); };
    const double v = wave(0.2, 0.15, 0.025) - wave(0.33, 0.1, 0.008) + wave(0.35, 1.2, 0.01) -
                     wave(0.37, 0.25, 0.008) + wave(0.6, 0.3, 0.04);
    char b[32];
    std::snprintf(b, sizeof b, "%.4f", v);
    out.emplace_back(b);
  }
  return out;
}

// The tool recording from a new pseudo-terminal, its output on pipes.
class Board {
 public:
  enum class Errors { pipe, terminal };
  explicit Board(std::vector<std::string> args, Errors errors = Errors::pipe) {
    master_ = new_pty(port_);
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    if (errors == Errors::terminal) {
      // Standard error on a terminal of its own, as in a shell.
      std::string name;
      err[0] = new_pty(name);
      err[1] = open(name.c_str(), O_RDWR | O_NOCTTY);
      EXPECT_GE(err[1], 0);
    } else {
      EXPECT_EQ(pipe(err), 0);
    }
    args.insert(args.begin(), {"ecg-tool", "record", "--port", port_});
    pid_ = fork();
    if (pid_ == 0) {
      // The tool starts as from a shell, whatever this process inherited.
      struct sigaction dfl {};
      dfl.sa_handler = SIG_DFL;
      for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      dup2(out[1], 1);
      dup2(err[1], 2);
      close(out[0]);
      close(err[0]);
      close(master_);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(ECG_TOOL, argv.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Board() {
    if (pid_ > 0 && !ended_) test::wait_for_child(pid_, 1);
    close(master_);
    close(out_);
    close(err_);
  }
  const std::string& port() const { return port_; }
  pid_t pid() const { return pid_; }

  static int new_pty(std::string& name) {
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(grantpt(fd), 0);
    EXPECT_EQ(unlockpt(fd), 0);
    name = ptsname(fd);
    return fd;
  }
  // Reads the tool's standard error until it holds `word`.
  bool wait_for(const std::string& word) {
    const auto until = Clock::now() + guard;
    while (err_text_.find(word) == std::string::npos) {
      if (Clock::now() > until || !read_some(err_, err_text_, until)) return false;
    }
    return true;
  }
  bool ok() const { return master_ >= 0 && pid_ > 0; }
  // Writes the lines as fast as the tool takes them; a tool that stops
  // reading fails the test after the guard instead of hanging it.
  void feed(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\r\n";
    const auto until = Clock::now() + guard;
    for (std::size_t at = 0; at < text.size();) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      ASSERT_GT(left, 0) << "the tool stopped reading its port";
      pollfd p{master_, POLLOUT, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      const ssize_t n = write(master_, text.data() + at, text.size() - at);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      ASSERT_GT(n, 0) << std::strerror(errno);
      at += static_cast<std::size_t>(n);
    }
  }
  // Waits for the exit; reads what is left of both streams.
  int finish() {
    const auto until = Clock::now() + guard;
    while (read_some(err_, err_text_, until)) {
    }
    while (read_some(out_, out_text_, until)) {
    }
    ended_ = true;
    return test::wait_for_child(pid_);
  }
  const std::string& err() const { return err_text_; }
  const std::string& out() const { return out_text_; }

 private:
  static bool read_some(int fd, std::string& into, Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char b[4096];
    const ssize_t n = read(fd, b, sizeof b);
    if (n < 0 && errno == EAGAIN) return true;
    if (n <= 0) return false;
    into.append(b, static_cast<std::size_t>(n));
    return true;
  }
  int master_ = -1, out_ = -1, err_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  std::string port_, err_text_, out_text_;
};

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `import` of the same samples, as a CSV file.
std::string imported(const std::vector<std::string>& lines, const std::vector<std::string>& options) {
  std::ofstream csv("same.csv");
  for (const std::string& l : lines) csv << l << '\n';
  csv.close();
  std::vector<std::string> args = {"import", "same.csv", "-o", "same.dat"};
  args.insert(args.end(), options.begin(), options.end());
  const test::ToolRun run = test::run_tool(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return bytes_of("same.dat");
}

const std::string started = "Ctrl-C ends it early)";

TEST(Record, AWholeRecordingIsTheImportOfTheSameLines) {
  test::TempDir dir;
  const std::vector<std::string> samples = ecg_lines(250, 2500);
  Board board({"--rate", "250", "--seconds", "10", "--unit", "mV", "--name", "Normal", "--age", "22", "--sex", "F",
               "-o", "me.dat"});
  ASSERT_TRUE(board.ok());
  ASSERT_TRUE(board.wait_for(started)) << board.err();
  // A board's start-up banner, skipped and counted.
  board.feed({"AD8232 ready"});
  board.feed(samples);
  const int status = board.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << board.err();
  EXPECT_EQ(board.out(), board.port() + ": 2500 samples (10 s), 1 line skipped\n"
                         "me.dat: 5 records from 0 s, \"Normal\", age 22, sex F; leads ii=column 1 v1=- v4=- v6=-\n");
  EXPECT_EQ(bytes_of("me.dat"),
            imported(samples, {"--rate", "250", "--unit", "mV", "--name", "Normal", "--age", "22", "--sex", "F"}));
}

// On a terminal the tool shows the time recorded and the level (peak to
// peak over the last second) as it goes.
TEST(Record, ATerminalShowsTheElapsedTimeAndTheLevel) {
  test::TempDir dir;
  // A 2 Hz sine of 0.6 mV amplitude: 1.2 mV peak to peak in every second.
  std::vector<std::string> samples;
  for (int i = 0; i < 500; ++i) {
    char b[32];
    std::snprintf(b, sizeof b, "%.5f", 0.6 * std::sin(2 * std::numbers::pi * 2 * i / 250.0));
    samples.emplace_back(b);
  }
  Board board({"--rate", "250", "--seconds", "2", "--unit", "mV", "-o", "me.dat"}, Board::Errors::terminal);
  ASSERT_TRUE(board.ok());
  ASSERT_TRUE(board.wait_for(started)) << board.err();
  board.feed(samples);
  ASSERT_TRUE(board.wait_for("2.0 s of 2 s   level   1.200 mV peak to peak")) << board.err();
  const int status = board.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << board.err();
  // One line, rewritten in place.
  EXPECT_NE(board.err().find("\r   2.0 s of 2 s"), std::string::npos) << board.err();
  EXPECT_EQ(fs::file_size("me.dat"), 1881u);
}

TEST(Record, AnInterruptKeepsTheWholeRecordsReadSoFar) {
  struct Case {
    const char* what;
    int lines;  // samples fed before the interrupt
    int status;
    std::size_t records;
  };
  // 460 samples at 250 Hz make one 1.84 s record.
  const std::array<Case, 2> cases{{
      {"two whole records and part of a third", 1000, 0, 2},
      {"less than one record", 400, 2, 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::vector<std::string> samples = ecg_lines(250, c.lines);
    Board board({"--rate", "250", "--seconds", "60", "--unit", "mV", "-o", "me.dat"});
    ASSERT_TRUE(board.ok());
    ASSERT_TRUE(board.wait_for(started)) << board.err();
    board.feed(samples);
    // The tool names the line after the samples once it has read them all.
    board.feed({"--"});
    ASSERT_TRUE(board.wait_for("line " + std::to_string(c.lines + 1) + " is not a sample")) << board.err();
    ASSERT_EQ(kill(board.pid(), SIGINT), 0);
    const int status = board.finish();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), c.status) << board.err();
    const std::string said = "stopped by Ctrl-C after " + std::to_string(c.lines) + " samples";
    EXPECT_NE(board.err().find(said), std::string::npos) << board.err();
    if (c.records == 0) {
      EXPECT_FALSE(fs::exists("me.dat"));
      EXPECT_NE(board.err().find("nothing written"), std::string::npos) << board.err();
    } else {
      EXPECT_EQ(fs::file_size("me.dat"), c.records * 1881);
      EXPECT_EQ(bytes_of("me.dat"), imported(samples, {"--rate", "250", "--unit", "mV"}));
    }
  }
}

TEST(Record, ASilentPortIsNamedAndNothingIsWritten) {
  test::TempDir dir;
  Board board({"--rate", "250", "--seconds", "10", "--unit", "adc", "--adc-bits", "10", "--vref", "5", "--gain",
               "1100", "--silence", "0.2", "-o", "me.dat"});
  ASSERT_TRUE(board.ok());
  const int status = board.finish();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_NE(board.err().find("ecg-tool: " + board.port() + ": no sample in 0.2 s (0 lines came); check the port and "
                             "--baud (115200 now)"),
            std::string::npos)
      << board.err();
  EXPECT_FALSE(fs::exists("me.dat"));
}

TEST(Record, RefusesWhatIsNotAPortAndOptionsItCannotUse) {
  test::TempDir dir;
  std::ofstream("plain.csv") << "1\n";
  const std::vector<test::ToolCase> cases{
      {{"record", "--port", "plain.csv", "--rate", "250", "--seconds", "10", "--unit", "mV", "-o", "me.dat"}, 2,
       "ecg-tool: plain.csv: not a character device; a board's port is /dev/ttyACM0 or /dev/ttyUSB0\n"},
      {{"record", "--port", "/dev/null", "--seconds", "10", "--unit", "mV", "-o", "me.dat"}, 1,
       "ecg-tool: record: give --rate HZ, the board's samples per second\n"},
      {{"record", "--port", "/dev/null", "--rate", "250", "--seconds", "10", "-o", "me.dat"}, 1,
       "ecg-tool: record: give --unit uV|mV|V|adc, the unit of the board's numbers\n"},
      {{"record", "--port", "/dev/null", "--rate", "250", "--seconds", "1", "--unit", "mV", "-o", "me.dat"}, 1,
       "ecg-tool: --seconds '1': must be a number of seconds from 1.84 (one record) to 3600\n"},
      {{"record", "--port", "/dev/null", "--rate", "250", "--seconds", "10", "--unit", "mV", "--baud", "1234", "-o",
        "me.dat"},
       1, "ecg-tool: --baud '1234': must be a serial rate: 9600, 19200, 38400, 57600, 115200, 230400, ...\n"},
      // /dev/null is a character device but no terminal.
      {{"record", "--port", "/dev/null", "--rate", "250", "--seconds", "10", "--unit", "mV", "-o", "me.dat"}, 2,
       "ecg-tool: /dev/null: not a serial port: Inappropriate ioctl for device\n"},
  };
  test::expect_runs(cases);
  EXPECT_FALSE(fs::exists("me.dat"));
}

}  // namespace
}  // namespace ecg
