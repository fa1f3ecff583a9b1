#include "platform/atomic_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/temp_files.h"

namespace platform {

mode_t new_file_mode() {
  // Read once: the umask can only be read by setting it, which would race
  // with other threads making files.
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return 0666 & ~mask;
}

AtomicFile::AtomicFile(std::string path) : AtomicFile(std::move(path), new_file_mode()) {}

AtomicFile::AtomicFile(std::string path, mode_t mode) : path_(std::move(path)) {
  const std::size_t cut = path_.rfind('/');
  const std::size_t name_at = cut == std::string::npos ? 0 : cut + 1;
  std::string pattern = path_.substr(0, name_at) + "." + path_.substr(name_at) + ".XXXXXX";
  fd_ = make_temp_file(pattern, slot_);
  if (fd_ < 0) {
    fail(errno);
    return;
  }
  temp_ = pattern;
  // mkstemp makes the file private; the result is as readable as any file.
  if (::fchmod(fd_, mode) != 0) {
    fail(errno);
    discard();
    return;
  }
  // Every write goes through put(), which keeps the first error: a full
  // disk is then reported as such, whatever the writer did after it.
  f_ = ::fopencookie(this, "wb", cookie_io_functions_t{nullptr, put, nullptr, close_fd});
  if (!f_) {
    fail(errno);
    discard();
  }
}

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::fail(int e) {
  if (error_ == 0) error_ = e != 0 ? e : EIO;
}

ssize_t AtomicFile::put(void* self, const char* data, std::size_t n) {
  auto* a = static_cast<AtomicFile*>(self);
  if (a->error_ != 0) return 0;
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(a->fd_, data + done, n - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      a->fail(w < 0 ? errno : EIO);
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  return static_cast<ssize_t>(done);
}

int AtomicFile::close_fd(void* self) {
  auto* a = static_cast<AtomicFile*>(self);
  const int rc = ::close(a->fd_);
  a->fd_ = -1;
  return rc;
}

bool AtomicFile::write(const void* data, std::size_t n) {
  if (!f_) return false;
  return std::fwrite(data, 1, n, f_) == n && error_ == 0;
}

bool AtomicFile::commit() {
  if (!f_) {
    fail(EBADF);
    return false;
  }
  if (std::fflush(f_) != 0 || std::ferror(f_)) fail(errno);
  if (error_ == 0 && ::fsync(fd_) != 0) fail(errno);
  std::FILE* f = std::exchange(f_, nullptr);
  if (std::fclose(f) != 0) fail(errno);
  if (error_ == 0 && std::rename(temp_.c_str(), path_.c_str()) != 0) fail(errno);
  if (error_ == 0) temp_.clear();  // it is the destination now
  discard();
  return error_ == 0;
}

void AtomicFile::discard() {
  if (f_) std::fclose(std::exchange(f_, nullptr));
  else if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
  forget_temp_file(slot_);
  slot_ = -1;
}

std::string AtomicFile::why() const { return error_ != 0 ? std::strerror(error_) : std::string(); }

}  // namespace platform
