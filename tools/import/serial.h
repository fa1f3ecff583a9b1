// A lab board's serial port (a USB CDC-ACM or USB-serial device) opened for
// reading lines, with POSIX termios: raw, 8 data bits, no parity, one stop
// bit, the modem lines ignored. Linux and the BSDs; nothing else needed.
#pragma once

#include <string>
#include <vector>

#include "tools/import/source.h"

namespace ecg::import {

// The rates a port can be set to, in bit/s.
const std::vector<int>& serial_bauds();

// Opens `port` for reading at `baud` (one of serial_bauds()). Refuses
// anything that is not a character device. Returns the descriptor, open
// without blocking reads.
Result<int> open_serial(const std::string& port, int baud);

}  // namespace ecg::import
