// Test support: temporary working folders, record-file fixtures, in-process
// program runs on the headless backend, golden screens, and the state's
// buffers compared bit for bit from a fresh state.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "records/record.h"
#include "state/state.h"

namespace ecg::test {

// A buffer of the state as the bits of its floats: equal only when every
// value is the same to the last bit (and NaN equals NaN).
using Bits = std::array<uint32_t, buffer_len>;
inline Bits bits(const Buffer& b) { return std::bit_cast<Bits>(b); }

// Each test from the start-up state of the program's buffers and codes.
class FreshState : public ::testing::Test {
 protected:
  void SetUp() override { reset_state(); }
};

// A fresh folder under the build tree that is the current directory while
// the object lives.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string old_cwd_;
};

// A tmpfs of `kilobytes` KB mounted on the new folder `path` while the
// object lives: a disk that fills up. Mounting needs root (or
// CAP_SYS_ADMIN); where it is refused, mounted() is false and why() says
// why, for a skip.
class SmallDisk {
 public:
  SmallDisk(std::string path, int kilobytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  // Gives the mounted disk a new size, keeping what it holds.
  bool resize(int kilobytes);

 private:
  std::string path_, why_;
  bool mounted_ = false;
};

// A record with the given name whose four leads hold `samples` (index 0 up)
// and count `count`.
ecg make_record(const std::string& name, const std::vector<int16_t>& samples, int16_t count = 230);
// Writes the records, then `tail_bytes` extra bytes of 0x55.
void write_records(const std::string& path, const std::vector<ecg>& records, std::size_t tail_bytes = 0);
std::vector<uint8_t> read_bytes(const std::string& path);

// The wait status of child `pid` once it ends; a child still running after
// `limit_s` seconds is killed, and -1 returned, so a hung child fails its
// test instead of stopping the suite.
int wait_for_child(int pid, int limit_s = 60);

// Files of other kinds that a record reader must not take for records:
// a plain EDF file (one signal "ECG II", three 1 s data records at 250 Hz,
// 2012 bytes), and a copy of the PhysioNet signal file tests/data/wfdb/100.dat.
void write_edf_file(const std::string& path);
void write_wfdb_signal_file(const std::string& path);

// A pointer event at screen pixel (x, y) with `buttons` held (bit 0 left,
// 1 right, 2 middle), and a key event: an ASCII code, or a scan code when
// `extended`.
platform::Event pointer_event(int x, int y, unsigned buttons = 0);
platform::Event key_event(int code, bool extended = false);

// Keeps file writes of this process below `bytes` while it lives (and
// ignores SIGXFSZ, so a write past it fails with EFBIG): a disk that fills
// up, whoever runs the test.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

// Runs the whole program in this process on `backend` (state, console,
// driver and quit flag reset first; generator time fixed to 1000 s so runs
// are repeatable). Returns the exit status or ended_by_script.
int run(platform::HeadlessBackend& backend);

// Compares the screen with tests/golden/NAME.png byte for byte. On a
// mismatch writes NAME.actual.png into the build folder. With
// ECG_UPDATE_GOLDEN=1 in the environment it rewrites the golden file.
::testing::AssertionResult matches_golden(const std::string& name);

// Palette index at a screen pixel.
int pixel(int x, int y);

}  // namespace ecg::test
