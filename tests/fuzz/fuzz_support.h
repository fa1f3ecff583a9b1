// What the fuzz targets share: a scratch folder of their own for the files
// a target must hand to code that reads paths, and a stream that drops
// whatever the code under test prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>

namespace ecg::fuzz {

// A folder made once per process (in /dev/shm when there is one, so that
// files cost no disk), removed at exit. Absolute path.
const std::string& scratch();

// Writes `size` bytes to `path` (replacing it); false on failure.
bool write_file(const std::string& path, const uint8_t* data, std::size_t size);

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// An output stream that accepts and drops everything.
class NullStream : public std::ostream {
 public:
  NullStream() : std::ostream(&buffer_) {}

 private:
  NullBuffer buffer_;
};

}  // namespace ecg::fuzz
