/*
 * Gives the fuzz targets one private directory per process, made on the first request and removed
 * with its contents at normal exit, and a way to put raw bytes into a file there or elsewhere.
 */
#include "tests/fuzz/fuzz_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace ecg::fuzz {

namespace {

struct Scratch {
  std::string path;
  Scratch() {
    std::string base = "/tmp";
    if (::access("/dev/shm", W_OK) == 0) base = "/dev/shm";
    else if (const char* t = std::getenv("TMPDIR")) base = t;
    std::string pattern = base + "/ecg-fuzz.XXXXXX";
    // mkdtemp replaces the six X's in place, so pattern holds the real directory name only after
    // this call.
    if (!::mkdtemp(pattern.data())) {
      std::perror("ecg-fuzz: mkdtemp");
      std::abort();
    }
    path = pattern;
  }
  ~Scratch() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& scratch() {
  static const Scratch s;
  return s.path;
}

bool write_file(const std::string& path, const uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  // Empty input skips fwrite, so a null data with size 0 still leaves an empty file.
  const bool written = size == 0 || std::fwrite(data, 1, size, f) == size;
  // Buffered bytes may reach the disk only here, so a failed close counts as a failed write.
  const bool closed = std::fclose(f) == 0;
  return written && closed;
}

}  // namespace ecg::fuzz
