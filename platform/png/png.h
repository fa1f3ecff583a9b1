// Indexed PNG snapshots of a framebuffer with the VGA palette (libpng).
#pragma once

#include <string>

#include "platform/framebuffer.h"

namespace platform {

// Writes `fb` as an 8-bit indexed PNG, each pixel scaled to a `scale` x
// `scale` block. Returns false (and writes nothing, errno saying why) on an
// I/O error.
bool write_png(const std::string& path, const Framebuffer& fb, int scale = 1);
// Reads an indexed PNG written by write_png (scale 1) back into `fb`.
bool read_png(const std::string& path, Framebuffer& fb);

}  // namespace platform
