#include "platform/atomic_file.h"

#include <signal.h>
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

bool AtomicFile::finish() {
  if (!f_) {
    fail(EBADF);
    return false;
  }
  if (std::fflush(f_) != 0 || std::ferror(f_)) fail(errno);
  if (error_ == 0 && ::fsync(fd_) != 0) fail(errno);
  std::FILE* f = std::exchange(f_, nullptr);
  if (std::fclose(f) != 0) fail(errno);
  return error_ == 0;
}

bool AtomicFile::commit() {
  if (finish() && std::rename(temp_.c_str(), path_.c_str()) != 0) fail(errno);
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

namespace platform {

namespace {

// A second name for the file at `path`, so it can be put back after the
// path is replaced; tracked as a temporary file. `kept` stays empty when
// there is no file there yet.
bool keep_old(const std::string& path, std::string& kept, int& slot) {
  kept.clear();
  slot = -1;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  const std::size_t cut = path.rfind('/');
  const std::size_t name_at = cut == std::string::npos ? 0 : cut + 1;
  std::string name = path.substr(0, name_at) + "." + path.substr(name_at) + ".old.XXXXXX";
  // A fresh name from mkstemp, then the link in its place.
  const int fd = make_temp_file(name, slot);
  if (fd < 0) return false;
  ::close(fd);
  if (::unlink(name.c_str()) != 0 || ::link(path.c_str(), name.c_str()) != 0) {
    const int e = errno;
    ::unlink(name.c_str());
    forget_temp_file(std::exchange(slot, -1));
    errno = e;
    return false;
  }
  kept = name;
  return true;
}

// Puts the old file back at `path`, or removes the new one when there was none.
void put_back(const std::string& path, const std::string& kept) {
  if (kept.empty()) ::unlink(path.c_str());
  else ::rename(kept.c_str(), path.c_str());
}

// Whether SIGINT or SIGTERM waits to be delivered, was not blocked before
// and is not ignored: a signal that will end the program.
bool ending_signal_waits(const sigset_t& before) {
  sigset_t pending;
  sigpending(&pending);
  for (int sig : {SIGINT, SIGTERM}) {
    if (sigismember(&pending, sig) != 1 || sigismember(&before, sig) == 1) continue;
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) continue;
    return true;
  }
  return false;
}

}  // namespace

bool commit_pair(AtomicFile& first, AtomicFile& second) {
  // Both finished, whatever the first gave: neither is left open.
  const bool first_written = first.finish();
  const bool second_written = second.finish();
  const bool written = first_written && second_written;
  std::string kept1, kept2;
  int slot1 = -1, slot2 = -1;
  bool ok = written;
  if (ok && !(keep_old(first.path_, kept1, slot1) && keep_old(second.path_, kept2, slot2))) {
    first.fail(errno);
    ok = false;
  }
  if (ok) {
    // The signals wait while the two names change, so the pair is never
    // seen half replaced by a signal's ending; one that came meanwhile
    // undoes both and then ends the program.
    sigset_t both, old;
    sigemptyset(&both);
    sigaddset(&both, SIGINT);
    sigaddset(&both, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &both, &old);
    if (std::rename(first.temp_.c_str(), first.path_.c_str()) != 0) {
      first.fail(errno);
      ok = false;
    } else {
      first.temp_.clear();
      if (std::rename(second.temp_.c_str(), second.path_.c_str()) != 0) {
        second.fail(errno);
        put_back(first.path_, kept1);
        ok = false;
      } else {
        second.temp_.clear();
        if (ending_signal_waits(old)) {
          put_back(first.path_, kept1);
          put_back(second.path_, kept2);
          first.fail(EINTR);
          ok = false;
        }
      }
    }
    // The old names left (those put back are gone already) are not needed.
    if (!kept1.empty()) ::unlink(kept1.c_str());
    if (!kept2.empty()) ::unlink(kept2.c_str());
    forget_temp_file(slot1);
    forget_temp_file(slot2);
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  } else {
    if (!kept1.empty()) ::unlink(kept1.c_str());
    if (!kept2.empty()) ::unlink(kept2.c_str());
    forget_temp_file(slot1);
    forget_temp_file(slot2);
  }
  if (!ok) {
    // One error for both, so either names what went wrong.
    if (first.error_ == 0) first.error_ = second.error_;
    if (second.error_ == 0) second.error_ = first.error_;
  }
  first.discard();
  second.discard();
  return ok;
}

}  // namespace platform
