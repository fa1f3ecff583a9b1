// WFDB annotation files in the MIT format, read from the WFDB documentation
// (PhysioNet's "annot(5)" page) without the WFDB library. A stream of
// 16-bit little-endian words: the top 6 bits are a code A, the low 10 bits
// a number I. A of 1..49 is an annotation (I: samples since the previous
// one, or since the start for the first); the others are pseudo-annotations:
//   59 SKIP  the next 4 bytes, a 32-bit interval (high 16 bits first, each
//            half least significant byte first), add to the next one's time
//   60 NUM   I is the annotation's num (kept for those that follow)
//   61 SUB   I is its subtype
//   62 CHN   I is its signal number (kept for those that follow)
//   63 AUX   I bytes of text follow, padded to an even count
// NUM, SUB, CHN and AUX follow the annotation they modify; a zero word ends
// the file. Times are in samples at the record's frame rate.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/import/source.h"

namespace ecg::import::wfdb {

struct Annotation {
  int64_t sample = 0;
  int code = 0;  // 1..49 (ecgcodes: 1 NORMAL, 5 PVC, 8 APC, 28 RHYTHM...)
  int subtype = 0, chan = 0, num = 0;
  std::string aux;
};

// Parses the bytes of an annotation file; `where` names it in messages
// ("100.atr: byte 12: ..."). An incomplete word, SKIP or AUX, a code that
// no annotation has (50..58) or a time before the start is an error, and so
// is a file with no annotation at all. `ended`, when given, says whether
// the zero word that ends the file was there: a file without it may have
// been cut short.
Result<std::vector<Annotation>> parse_annotations(std::span<const uint8_t> bytes, const std::string& where,
                                                  bool* ended = nullptr);
Result<std::vector<Annotation>> read_annotations(const std::string& path, bool* ended = nullptr);

// The code's mnemonic as WFDB prints it ("N", "V", "A", "+", "~"...), or
// the number for a code without one.
std::string mnemonic(int code);
// Whether the code marks a beat (WFDB's isqrs): N L R a V F J A S E j / Q B
// ? e n x f r.
bool is_beat(int code);

}  // namespace ecg::import::wfdb
