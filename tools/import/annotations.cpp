/*
 * Turns the bytes of an annotation file into a list of annotations in file order. read_annotations
 * checks the path and the size, loads the whole file and hands it to parse_annotations, which
 * walks it word by word with a running time. Modifier words change the annotation added last, so
 * the order of the stream carries meaning. A word that cannot be taken ends the parse with an
 * error giving its byte offset, and the annotations read until then are dropped.
 */
#include "tools/import/annotations.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

namespace ecg::import::wfdb {

namespace {

constexpr int skip = 59, num_code = 60, sub_code = 61, chn_code = 62, aux_code = 63;
// Codes from here up to SKIP, 50 to 58, have no case of their own and are refused in the parser's
// default branch.
constexpr int max_code = 49;  // ACMAX
// A 30-minute MIT-BIH file is 5 KB; a day of beats with notes is far below.
constexpr std::uintmax_t max_bytes = 256u << 20;

// The annotation codes' mnemonics, ecgcodes.h order (0 is NOTQRS, which has
// none); codes 42..49 are left to local use.
constexpr std::array<const char*, 42> mnemonics = {
    "",  "N", "L", "R", "a", "V", "F", "J", "A", "S", "E", "j", "/", "Q", "~", "", "|", "", "s", "T", "*",
    "D", "\"", "=", "p", "B", "^", "t", "+", "u", "?", "!", "[", "]", "e", "n", "@", "x", "f", "(", ")", "r"};

}  // namespace

std::string mnemonic(int code) {
  // Codes 15 and 17 lie inside the table but have no mnemonic, so they come out as "15" and "17",
  // like a code beyond its end.
  if (code >= 0 && code < static_cast<int>(mnemonics.size()) && mnemonics[static_cast<std::size_t>(code)][0] != '\0')
    return mnemonics[static_cast<std::size_t>(code)];
  return std::to_string(code);
}

bool is_beat(int code) {
  return (code >= 1 && code <= 13) || code == 25 || code == 30 || code == 34 || code == 35 || code == 37 ||
         code == 38 || code == 41;
}

Result<std::vector<Annotation>> parse_annotations(std::span<const uint8_t> bytes, const std::string& where,
                                                  bool* ended) {
  std::vector<Annotation> out;
  if (ended) *ended = false;
  auto bad = [&](std::size_t at, const std::string& what) {
    return data_error(where, "byte " + std::to_string(at) + ": " + what + "; not an annotation file in the MIT format");
  };
  // skipped sums the SKIP intervals until the next annotation uses them up; num and chan below
  // carry over from one annotation to the next.
  int64_t time = 0, skipped = 0;
  int num = 0, chan = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (at + 2 > bytes.size()) return bad(at, "half a word at the end");
    // Bytes 12 04 in hex make the word 0x0412, which splits into code 1 and number 18: a normal
    // beat 18 samples after the previous annotation.
    const unsigned word = bytes[at] | (unsigned{bytes[at + 1]} << 8);
    const std::size_t word_at = at;
    at += 2;
    if (word == 0) {  // the end; a file may also just stop
      if (ended) *ended = true;
      break;
    }
    const int a = static_cast<int>(word >> 10);
    const int i = static_cast<int>(word & 0x3ff);
    switch (a) {
      case skip: {
        if (at + 4 > bytes.size()) return bad(word_at, "SKIP without its 4-byte interval");
        const uint32_t hi = bytes[at] | (uint32_t{bytes[at + 1]} << 8);
        const uint32_t lo = bytes[at + 2] | (uint32_t{bytes[at + 3]} << 8);
        // Signed, so an interval can also go back in time. Bytes 01 00 00 00 give a high half of 1
        // and a low half of 0, that is 65536 samples.
        skipped += static_cast<int32_t>((hi << 16) | lo);
        at += 4;
        break;
      }
      case num_code:
        num = i;
        if (!out.empty()) out.back().num = num;
        break;
      case sub_code:
        if (out.empty()) return bad(word_at, "SUB before any annotation");
        // Unlike num and chan, the subtype is not kept: the next annotation starts again at 0.
        out.back().subtype = i;
        break;
      case chn_code:
        chan = i;
        if (!out.empty()) out.back().chan = chan;
        break;
      case aux_code: {
        if (out.empty()) return bad(word_at, "AUX before any annotation");
        // Text of 5 bytes takes 6 in the file. The pad byte is stepped over, to stay on word
        // boundaries, but is not stored.
        const std::size_t padded = static_cast<std::size_t>(i + (i & 1));
        if (at + padded > bytes.size()) return bad(word_at, "AUX of " + std::to_string(i) + " bytes cut short");
        out.back().aux.assign(reinterpret_cast<const char*>(bytes.data() + at), static_cast<std::size_t>(i));
        at += padded;
        break;
      }
      default: {
        if (a > max_code) return bad(word_at, "code " + std::to_string(a) + " is no annotation");
        time += skipped + i;
        skipped = 0;
        // Checked on the sum, so a backward SKIP is accepted as long as the annotation does not
        // land before sample 0.
        if (time < 0) return bad(word_at, "an annotation before the start of the record");
        Annotation an;
        an.sample = time;
        an.code = a;
        an.num = num;
        an.chan = chan;
        out.push_back(std::move(an));
      }
    }
  }
  if (out.empty()) return data_error(where, "holds no annotation; not an annotation file in the MIT format");
  return out;
}

Result<std::vector<Annotation>> read_annotations(const std::string& path, bool* ended) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  if (!std::filesystem::exists(st)) return data_error(path, "no such file");
  if (!std::filesystem::is_regular_file(st)) return data_error(path, "not a regular file");
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return data_error(path, "cannot read its size: " + ec.message());
  // Checked before the file is read, since all of it is held in memory at once.
  if (size > max_bytes) return data_error(path, "too large for an annotation file (" + std::to_string(size) + " bytes)");
  std::ifstream in(path, std::ios::binary);
  if (!in) return data_error(path, "cannot open for reading");
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return data_error(path, "cannot read");
  return parse_annotations(bytes, path, ended);
}

}  // namespace ecg::import::wfdb
