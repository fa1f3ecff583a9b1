/*
 * Opens a board's serial port for reading and puts it in raw mode at the requested rate. One table
 * pairs numeric rates with termios constants and feeds both the list offered to callers and the
 * lookup made when opening. The checks run from cheap to costly: the rate, the path, the opened
 * descriptor, then the terminal settings. A failure after the open closes the descriptor before
 * the error is returned.
 */
#include "tools/import/serial.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace ecg::import {

namespace {

const std::vector<std::pair<int, speed_t>>& speeds() {
  static const std::vector<std::pair<int, speed_t>> table = {
      {1200, B1200},       {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},
      {38400, B38400},     {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},
      {500000, B500000},   {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1500000, B1500000},
      {2000000, B2000000},
  };
  return table;
}

}  // namespace

// Built once from speeds(), so the rates listed here and those open_serial accepts cannot differ.
const std::vector<int>& serial_bauds() {
  static const std::vector<int> bauds = [] {
    std::vector<int> b;
    for (const auto& s : speeds()) b.push_back(s.first);
    return b;
  }();
  return bauds;
}

Result<int> open_serial(const std::string& port, int baud) {
  speed_t speed = 0;
  bool known = false;
  for (const auto& s : speeds())
    if (s.first == baud) {
      speed = s.second;
      known = true;
    }
  if (!known) return Error{exit_usage, "--baud '" + std::to_string(baud) + "': not a serial rate (115200, 9600, ...)"};
  struct stat st {};
  if (::stat(port.c_str(), &st) != 0)
    return data_error(port, std::string("no such port (") + std::strerror(errno) + "); a board is /dev/ttyACM0 or /dev/ttyUSB0");
  if (!S_ISCHR(st.st_mode))
    return data_error(port, "not a character device; a board's port is /dev/ttyACM0 or /dev/ttyUSB0");
  // Not the controlling terminal, and no wait for a modem's carrier.
  const int fd = ::open(port.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved first, because building the message may change errno.
    const int e = errno;
    return data_error(port, std::string("cannot open: ") + std::strerror(e) +
                                (e == EACCES ? " (join the dialout group, then log in again)" : ""));
  }
  // What was opened is checked, not what the name was.
  if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    ::close(fd);
    return data_error(port, "not a character device; a board's port is /dev/ttyACM0 or /dev/ttyUSB0");
  }
  termios t {};
  // A character device need not be a terminal: /dev/null gets this far and is refused here.
  if (::tcgetattr(fd, &t) != 0) {
    const int e = errno;
    ::close(fd);
    return data_error(port, std::string("not a serial port: ") + std::strerror(e));
  }
  ::cfmakeraw(&t);
  t.c_cflag |= CLOCAL | CREAD;
  // cfmakeraw leaves the stop-bit flag alone, so a port last used with two stop bits would keep
  // them without this.
  t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, speed);
  ::cfsetospeed(&t, speed);
  // TCSANOW: what the board has sent already is the recording's start.
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    const int e = errno;
    ::close(fd);
    return data_error(port, std::string("cannot set the port up: ") + std::strerror(e));
  }
  // The caller now owns the descriptor and must close it. O_NONBLOCK is still set, so a read with
  // no data waiting fails with EAGAIN instead of blocking.
  return fd;
}

}  // namespace ecg::import
