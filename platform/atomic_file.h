// A file written whole or not at all. The bytes go into a new file beside
// the destination (".NAME.XXXXXX" in the same folder, tracked by the
// temp-file table), and commit() checks every write, brings the file to the
// disk and renames it over the destination. Until then the destination
// keeps what it held; the new file goes on any failure, when the object is
// destroyed without a commit, and when SIGINT or SIGTERM ends the program.
// A rename replaces whatever the destination names, so nothing is ever
// written through a link or into a pipe of that name.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>

namespace platform {

// The permission bits of a new file: 0666 less the process's umask.
mode_t new_file_mode();

class AtomicFile {
 public:
  // Makes the new file for `path`, with permission bits `mode` (by default
  // new_file_mode()). file() is null when it could
  // not be made; error() says why.
  explicit AtomicFile(std::string path);
  AtomicFile(std::string path, mode_t mode);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Where to write, buffered; null when the file could not be made or is
  // already committed. Any failed write makes commit() fail.
  std::FILE* file() const { return f_; }
  // Writes `n` bytes of `data`; false once any write has failed.
  bool write(const void* data, std::size_t n);
  // Flushes, checks that every write succeeded, syncs, closes and renames
  // the file over the destination. False (error() saying why, the new file
  // removed, the destination as it was) when any step fails.
  bool commit();

  // Commits two files as one: both written and synced, then both renamed
  // into place. When anything fails (a write, a full disk, the second
  // rename, SIGINT or SIGTERM arriving between the renames) both
  // destinations keep what they held: the first rename is undone from a
  // link kept to the old file. A signal that came meanwhile ends the
  // program once the old pair is back.
  friend bool commit_pair(AtomicFile& first, AtomicFile& second);

  // The errno of the first failure, 0 while there is none.
  int error() const { return error_; }
  // Its text ("No space left on device"); empty while there is none.
  std::string why() const;

 private:
  static ssize_t put(void* self, const char* data, std::size_t n);
  static int close_fd(void* self);
  void fail(int e);
  void discard();
  bool finish();  // flush, check, sync and close; the rename is left to do

  std::string path_, temp_;
  int fd_ = -1;
  int slot_ = -1;  // in the temp-file table
  std::FILE* f_ = nullptr;
  int error_ = 0;
};

bool commit_pair(AtomicFile& first, AtomicFile& second);

}  // namespace platform
