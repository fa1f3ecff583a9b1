/*
 * Prepares the process before main through a static initializer, then gives tests the pieces of a
 * scenario: a place to work, input files, a program run and a check of the result. Fixture files
 * written to relative paths land in the current TempDir, the program reads them, and what it drew
 * is taken from the shared platform::screen() and compared with a stored PNG. The guard objects
 * change process-wide state (current directory, mounts, file size limit) and put it back in their
 * destructors, so nested ones must end in reverse order of creation.
 */
#include "tests/support/support.h"
#include "tests/support/traced_child.h"

#include <signal.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "app/program.h"
#include "state/state.h"
#include "mouse/mouselib.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/png/png.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace ecg::test {

namespace {
// Each test binary runs as a user's foreground command would, whatever
// started it (a shell starts a background job with SIGINT ignored), so the
// code under test here installs its handlers over the default action; with
// the usual umask, so the modes of the files it makes are the same wherever
// it runs; and with a TMPDIR of its own in the build tree, never one of the
// environment that may be missing or full.
bool as_started_by_hand() {
  start_as_foreground();
  ::umask(022);
  const fs::path tmp = fs::path(ECG_BUILD_DIR) / "tests-tmp";
  std::error_code ec;
  // The error code keeps a failure from throwing: this runs during static initialization, where an
  // exception would end the process before any test starts.
  fs::create_directories(tmp, ec);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  return true;
}
// Exists for the side effects of its initializer, which runs before main; nothing reads the value.
[[maybe_unused]] const bool started_by_hand = as_started_by_hand();
}  // namespace

// The folder name joins suite, test, process id and a counter. The process id separates test
// binaries running at the same time, the counter several folders made within one test.
TempDir::TempDir() {
  static std::atomic<int> counter{0};
  fs::path base = fs::path(ECG_BUILD_DIR) / "test-tmp";
  fs::create_directories(base);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string stem = info ? std::string(info->test_suite_name()) + "." + info->name() : "tmp";
  // Parameterized tests have slashes in their names, which would otherwise turn into nested
  // folders.
  for (char& c : stem)
    if (c == '/') c = '_';
  fs::path p = base / (stem + "." + std::to_string(getpid()) + "." + std::to_string(counter++));
  // An earlier run that ended abruptly may have left a folder under the same, reused process id.
  fs::remove_all(p);
  fs::create_directories(p);
  path_ = p.string();
  // Must be read before the change of directory, since the destructor returns to it.
  old_cwd_ = fs::current_path().string();
  fs::current_path(p);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Leaves the folder before deleting it. These calls take an error code because a destructor must
  // not throw.
  fs::current_path(old_cwd_, ec);
  // Make a read-only folder removable again before removing it.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

SmallDisk::SmallDisk(std::string path, int kilobytes) : path_(std::move(path)) {
  std::error_code ec;
  fs::create_directories(path_, ec);
  const std::string size = "size=" + std::to_string(kilobytes) + "k";
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, size.c_str()) == 0) {
    mounted_ = true;
    return;
  }
  why_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) +
         "): a full disk is made only where the tests may mount one (as root)";
}

SmallDisk::~SmallDisk() {
  // A lazy unmount succeeds even while a file on the disk is still open. The empty mount folder
  // stays behind for whoever owns its parent.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
}

bool SmallDisk::resize(int kilobytes) {
  const std::string size = "size=" + std::to_string(kilobytes) + "k";
  // A remount sets the flags anew, so those of the first mount are repeated to keep them.
  return mounted_ && ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_NOSUID | MS_NODEV, size.c_str()) == 0;
}

// The count is stored as given, independent of how many samples there are: 230 samples with count
// 0 make a record that holds data but counts as empty. Samples beyond a lead's capacity are
// dropped.
ecg make_record(const std::string& name, const std::vector<int16_t>& samples, int16_t count) {
  ecg r;
  r.set_name(name);
  r.age = 50;
  r.sex = 'M';
  for (Lead* lead : {&r.l2, &r.v1, &r.v4, &r.v6}) {
    lead->count = count;
    for (std::size_t k = 0; k < samples.size() && k < lead->samples.size(); ++k) lead->samples[k] = samples[k];
  }
  return r;
}

void write_records(const std::string& path, const std::vector<ecg>& records, std::size_t tail_bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const ecg& r : records) {
    RecordBytes b = encode(r);
    out.write(reinterpret_cast<const char*>(b.data()), b.size());
  }
  std::vector<char> tail(tail_bytes, 0x55);
  out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

// The fixed header and the single signal's header take 256 bytes each, hence the "512" in the
// header length field; 750 two-byte samples follow, 2012 bytes in all.
void write_edf_file(const std::string& path) {
  // Every header field is ASCII, left-aligned and padded with blanks.
  auto field = [](std::string text, std::size_t width) {
    text.resize(width, ' ');
    return text;
  };
  std::string bytes = field("0", 8) + field("X M 01-JAN-1950 Patient", 80) +
                      field("Startdate 01-JAN-2020 X X X", 80) + field("01.01.20", 8) + field("00.00.00", 8) +
                      field("512", 8) + field("", 44) + field("3", 8) + field("1", 8) + field("1", 4);
  bytes += field("ECG II", 16) + field("AgAgCl electrode", 80) + field("uV", 8) + field("-3200", 8) +
           field("3200", 8) + field("-32768", 8) + field("32767", 8) + field("HP:0.1Hz LP:75Hz", 80) +
           field("250", 8) + field("", 32);
  for (int k = 0; k < 3 * 250; ++k) {
    // A sawtooth repeating every 50 samples, rising by 160 from -4000 to 3840. The unsigned form
    // makes the byte split well defined: -4000 becomes 0xF060 and is written as 60 F0, low byte
    // first.
    const auto v = static_cast<uint16_t>(static_cast<int16_t>(4000 * ((k % 50) - 25) / 25));
    bytes += static_cast<char>(v & 0xff);
    bytes += static_cast<char>(v >> 8);
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void write_wfdb_signal_file(const std::string& path) {
  std::filesystem::copy_file(std::string(ECG_TEST_DATA) + "/wfdb/100.dat", path,
                             std::filesystem::copy_options::overwrite_existing);
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  // A file that cannot be opened gives an empty vector, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

platform::Event pointer_event(int x, int y, unsigned buttons) {
  platform::Event ev;
  ev.kind = platform::EventKind::pointer;
  ev.x = x;
  ev.y = y;
  ev.buttons = buttons;
  return ev;
}

platform::Event key_event(int code, bool extended) {
  platform::Event ev;
  ev.kind = platform::EventKind::key;
  ev.key = code;
  ev.extended = extended;
  return ev;
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  getrlimit(RLIMIT_FSIZE, &old_);
  // Ignored before the limit drops, and restored only after the limit is back, so no write in
  // between can end the process by the signal.
  old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_;
  // Only the soft limit is lowered; an unprivileged process could not raise the hard one again.
  small.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &small);
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &old_);
  std::signal(SIGXFSZ, old_handler_);
}

int run(platform::HeadlessBackend& backend) {
  platform::set_fixed_time(1000);
  const int status = run_program(backend);
  // The backend is the caller's local: the static `cat` must not reach it
  // when the process ends.
  platform::attach(nullptr);
  return status;
}

::testing::AssertionResult matches_golden(const std::string& name) {
  const fs::path golden = fs::path(ECG_GOLDEN) / (name + ".png");
  const platform::Framebuffer& fb = platform::screen();
  const char* update = std::getenv("ECG_UPDATE_GOLDEN");
  // Only the exact value "1" rewrites; the test then passes whatever the screen shows.
  if (update && std::string(update) == "1") {
    if (!platform::write_png(golden.string(), fb))
      return ::testing::AssertionFailure() << "cannot write " << golden;
    return ::testing::AssertionSuccess() << "rewrote " << golden;
  }
  platform::Framebuffer expected;
  if (!platform::read_png(golden.string(), expected)) {
    platform::write_png((fs::path(ECG_BUILD_DIR) / (name + ".actual.png")).string(), fb);
    return ::testing::AssertionFailure() << "no golden image " << golden
                                         << " (run with ECG_UPDATE_GOLDEN=1 to create it)";
  }
  if (expected.pixels() == fb.pixels()) return ::testing::AssertionSuccess();
  std::size_t diff = 0, first = 0;
  for (std::size_t k = 0; k < fb.pixels().size(); ++k)
    if (fb.pixels()[k] != expected.pixels()[k]) {
      // Keeps the index of the first mismatch only. The message turns it into coordinates: with
      // rows of 640 pixels, index 1290 is (10, 2).
      if (diff++ == 0) first = k;
    }
  const fs::path actual = fs::path(ECG_BUILD_DIR) / (name + ".actual.png");
  platform::write_png(actual.string(), fb);
  return ::testing::AssertionFailure() << name << ": " << diff << " pixels differ, first at ("
                                       << first % platform::screen_w << ", " << first / platform::screen_w
                                       << "); see " << actual;
}

int pixel(int x, int y) { return platform::screen().at(x, y); }

int wait_for_child(int pid, int limit_s) {
  // Sleeps until the child ends (its pidfd becomes readable) or the guard
  // time passes.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  bool killed = false;
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&p, 1, limit_s * 1000)) < 0 && errno == EINTR) {
    }
    ::close(fd);
    // A poll result of 0 means the time ran out. The kill needs no wait of its own, as the waitpid
    // below collects the child either way.
    killed = ready == 0 && ::kill(pid, SIGKILL) == 0;
  }
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  // A killed child yields -1 rather than its signal status, so a timeout cannot be mistaken for a
  // child that died of SIGKILL by itself.
  return done == pid && !killed ? status : -1;
}

}  // namespace ecg::test
