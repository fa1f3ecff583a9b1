/*
 * Turns a text header and its binary signal files into physical sample values. open_record reads
 * the header and parse_header checks it into signal specs. frames_of then sets the file's size
 * against what the header promises, read_adu maps sample numbers to positions in the interleaved
 * stream and decodes them, and the source class at the end scales the integers and turns invalid
 * codes into NaN. Reads share a small cache of byte ranges and, for format 8, running sums that
 * carry on from one read to the next; one mutex guards the lookup of both.
 */
#include "tools/import/wfdb.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "tools/import/metadata.h"

namespace fs = std::filesystem;

namespace ecg::import::wfdb {

namespace {

// Bounds that keep every size computation far from overflow; real records
// are well inside them.
constexpr int max_signals = 4096;
constexpr int max_spf = 100000;
constexpr int64_t max_frames = int64_t{1} << 40;
constexpr int64_t max_offset = int64_t{1} << 40;
constexpr std::size_t max_header_bytes = 1 << 20;
std::string in_quotes(std::string_view s) { return "'" + printable(s) + "'"; }

// Flipping the sign bit and subtracting it again moves the upper half of the range below zero. For
// 12 bits m is 0x800: 0xfff becomes 0x7ff - 0x800 = -1, and 0x7ff becomes 0xfff - 0x800 = 2047.
// Bits above the width must already be zero.
int32_t sign_extend(uint32_t v, int bits) {
  const uint32_t m = uint32_t{1} << (bits - 1);
  return static_cast<int32_t>((v ^ m) - m);
}

// The bytes of a signal file read into memory; a byte past the end reads 0.
struct ByteView {
  const uint8_t* b;
  std::size_t n;
  // The unsigned 32-bit result lets a decoder shift a byte up by 24 without running into a sign
  // bit.
  uint32_t operator()(std::size_t k) const { return k < n ? b[k] : 0; }
};

// The sample formats this reader knows (PhysioNet's "signal(5)" page). A
// file's sample stream is a run of units, each `unit_samples` samples in
// `unit_bytes` bytes; a last unit cut short holds one sample in
// `partial_bytes`. `decode` gives sample j of a buffer that starts at a
// unit; format 8 stores first differences, which the reader sums.
struct Format {
  int code;
  int unit_samples, unit_bytes, partial_bytes;
  std::optional<int32_t> invalid;  // stored for a missing sample
  int32_t (*decode)(ByteView at, std::size_t j);
};

constexpr std::array<Format, 8> formats{{
    {8, 1, 1, 1, std::nullopt, [](ByteView at, std::size_t j) { return sign_extend(at(j), 8); }},
    {16, 1, 2, 2, -32768, [](ByteView at, std::size_t j) { return sign_extend(at(2 * j) | at(2 * j + 1) << 8, 16); }},
    {24, 1, 3, 3, -8388608,
     [](ByteView at, std::size_t j) {
       return sign_extend(at(3 * j) | at(3 * j + 1) << 8 | at(3 * j + 2) << 16, 24);
     }},
    {32, 1, 4, 4, std::numeric_limits<int32_t>::min(),
     [](ByteView at, std::size_t j) {
       return static_cast<int32_t>(at(4 * j) | at(4 * j + 1) << 8 | at(4 * j + 2) << 16 | at(4 * j + 3) << 24);
     }},
    {61, 1, 2, 2, -32768, [](ByteView at, std::size_t j) { return sign_extend(at(2 * j) << 8 | at(2 * j + 1), 16); }},
    {80, 1, 1, 1, -128, [](ByteView at, std::size_t j) { return static_cast<int32_t>(at(j)) - 128; }},
    {160, 1, 2, 2, -32768,
     [](ByteView at, std::size_t j) { return static_cast<int32_t>(at(2 * j) | at(2 * j + 1) << 8) - 32768; }},
    // Two 12-bit samples in three bytes: the low byte of each, then their
    // high nibbles (the first's low).
    {212, 2, 3, 2, -2048,
     [](ByteView at, std::size_t j) {
       // Bytes 0x34 0x12 0x56 give 0x234 for the even sample and 0x156 for the odd one. The high
       // nibble of the middle byte already stands 4 bits up, so it is shifted by 4 where the low
       // nibble needs 8.
       const std::size_t k = j / 2 * 3;
       return j % 2 == 0 ? sign_extend(at(k) | (at(k + 1) & 0x0f) << 8, 12)
                         : sign_extend(at(k + 2) | (at(k + 1) & 0xf0) << 4, 12);
     }},
}};

// The pointer is into the constant table, so it stays valid for the whole run; null means the code
// is not in the table.
const Format* find_format(int code) {
  for (const Format& f : formats)
    if (f.code == code) return &f;
  return nullptr;
}

// "8, 16, ... and 212", for messages.
std::string format_list() {
  std::string out;
  for (std::size_t k = 0; k < formats.size(); ++k)
    out += (k == 0 ? "" : k + 1 == formats.size() ? " and " : ", ") + std::to_string(formats[k].code);
  return out;
}

// The first sample of the unit holding stream sample i, and its byte.
int64_t unit_start(const Format& f, int64_t i) { return i / f.unit_samples * f.unit_samples; }
// Samples of one unit share its first byte: in format 212, samples 6 and 7 both give byte 9.
int64_t unit_byte(const Format& f, int64_t i) { return i / f.unit_samples * f.unit_bytes; }

// Bytes that samples 0 .. n-1 of a file's sample stream take.
int64_t stream_bytes(const Format& f, int64_t n) {
  // Five samples of format 212 take two units, 6 bytes, plus 2 for the odd one: 8 bytes.
  return unit_byte(f, n) + (n % f.unit_samples ? f.partial_bytes : 0);
}

// Whole samples in `bytes` bytes of stream.
int64_t stream_samples(const Format& f, int64_t bytes) {
  // The inverse of stream_bytes: 8 bytes of format 212 are two units and a rest of 2, so 5
  // samples, while 7 bytes leave a rest of 1, too short for a sample, so 4.
  return bytes / f.unit_bytes * f.unit_samples + (bytes % f.unit_bytes >= f.partial_bytes ? 1 : 0);
}


// The elements of f must be views into line_text, because the start of the description is found by
// subtracting their pointers. A field left off the end of the line keeps the spec's default or
// gets the fallback set near the end.
Result<SignalSpec> parse_signal(const std::vector<std::string_view>& f, std::string_view line_text,
                                const std::string& at) {
  SignalSpec s;
  if (f.size() < 2) return data_error(at, "a signal line needs a file name and a format");
  s.file = std::string(f[0]);
  // path_of joins this name to the header's folder, and joining an absolute path would drop the
  // folder altogether.
  if (s.file.find('/') != std::string::npos || s.file.find('\\') != std::string::npos || s.file == "." ||
      s.file == "..")
    return data_error(at, "signal file " + in_quotes(s.file) + " is not a plain file name in the header's folder");

  // format[xspf][:skew][+offset]
  std::string_view format_field = f[1];
  // Takes the mark and all after it off format_field and returns what followed the mark. An absent
  // mark gives nullopt, which leaves the default in place, while a mark with nothing after it
  // gives an empty text that still has to parse.
  auto cut = [&](char mark) -> std::optional<std::string_view> {
    auto k = format_field.find(mark);
    if (k == std::string_view::npos) return std::nullopt;
    auto rest = format_field.substr(k + 1);
    format_field = format_field.substr(0, k);
    return rest;
  };
  // The marks are cut from the last to the first: 212x4:2+512 gives up 512, then 2, then 4, and
  // leaves 212. Cutting at the x first would take the skew and the offset along with it.
  auto offset = cut('+');
  auto skew = cut(':');
  auto spf = cut('x');
  // A format this reader lacks is refused when its signal is read, so that
  // the other signals of the record can still be imported.
  if (!parse_whole(format_field, s.format) || s.format < 0) return data_error(at, "format " + in_quotes(f[1]) + " is not a number");
  if (spf && (!parse_whole(*spf, s.spf) || s.spf < 1 || s.spf > max_spf))
    return data_error(at, "samples per frame in " + in_quotes(f[1]) + " must be 1 to " + std::to_string(max_spf));
  if (skew && (!parse_whole(*skew, s.skew) || s.skew < 0))
    return data_error(at, "skew in " + in_quotes(f[1]) + " is not a frame count");
  if (offset && (!parse_whole(*offset, s.offset) || s.offset < 0 || s.offset > max_offset))
    return data_error(at, "byte offset in " + in_quotes(f[1]) + " is not a byte count");

  // Held apart until the end, because its fallback, the ADC zero, comes later in the line.
  std::optional<int> baseline;
  if (f.size() > 2) {
    // gain[(baseline)][/units]
    std::string_view g = f[2];
    auto slash = g.find('/');
    if (slash != std::string_view::npos) {
      s.units = std::string(g.substr(slash + 1));
      g = g.substr(0, slash);
      if (s.units.empty()) return data_error(at, "empty units in " + in_quotes(f[2]));
    }
    auto open = g.find('(');
    if (open != std::string_view::npos) {
      if (g.back() != ')') return data_error(at, "baseline in " + in_quotes(f[2]) + " has no ')'");
      int b = 0;
      // For 200(-5) the bracket is at 3 and the length is 7, so the number inside has 7 - 3 - 2 =
      // 2 characters. The check for a closing bracket keeps that length from going below zero.
      if (!parse_whole(g.substr(open + 1, g.size() - open - 2), b))
        return data_error(at, "baseline in " + in_quotes(f[2]) + " is not a whole number");
      baseline = b;
      g = g.substr(0, open);
    }
    if (!parse_number(g, s.gain) || s.gain < 0) return data_error(at, "gain " + in_quotes(f[2]) + " is not a number");
    if (s.gain == 0) s.gain = 200;  // uncalibrated: the documented default
  }
  struct IntField {
    std::size_t index;
    int* to;
    const char* what;
  };
  // Parsed aside and stored only if the field is there, so a shorter line leaves the spec's
  // checksum as it was.
  int checksum = 0;
  for (IntField i : {IntField{3, &s.adcres, "ADC resolution"}, IntField{4, &s.adczero, "ADC zero"},
                     IntField{5, &s.initval, "initial value"}, IntField{6, &checksum, "checksum"},
                     IntField{7, &s.blocksize, "block size"}}) {
    // Fields go by position, so once one is missing the later ones are too.
    if (f.size() <= i.index) break;
    if (!parse_whole(f[i.index], *i.to))
      return data_error(at, std::string(i.what) + " " + in_quotes(f[i.index]) + " is not a whole number");
    if (i.to == &checksum) s.checksum = checksum;
  }
  // Both fallbacks have to wait until the ADC zero has been read. Format 8 starts its sums from
  // the initial value, so this choice shifts every value of such a signal.
  if (f.size() <= 5) s.initval = s.adczero;
  s.baseline = baseline.value_or(s.adczero);
  if (f.size() > 8) {
    // The description is the rest of the line, spaces and all.
    s.description = std::string(trim(line_text.substr(static_cast<std::size_t>(f[8].data() - line_text.data()))));
  }
  return s;
}

}  // namespace

bool format_supported(int format) { return find_format(format) != nullptr; }

// With gain 200 and baseline 1024, a stored 1224 gives (1224 - 1024) / 200 = 1.0. The subtraction
// is done in double, so values at the ends of the integer range do not overflow. The gain must not
// be zero.
double physical(const SignalSpec& s, int32_t adu) {
  return (static_cast<double>(adu) - s.baseline) / s.gain;
}

// Passes through the text once. Comments ahead of the record line are dropped, the record line
// sets how many signal lines to expect, and after those only comments are still collected. The
// first error ends the parse and names its line.
Result<Header> parse_header(std::string_view text, const std::string& where) {
  if (text.size() > max_header_bytes) return data_error(where, "header is larger than 1 MB");
  Header h;
  bool have_record_line = false;
  std::size_t nsig = 0;
  int line_no = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto nl = text.find('\n', pos);
    std::string_view raw = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // A last line without a newline moves pos to the end, which stops the loop after that line.
    pos = nl == std::string_view::npos ? text.size() : nl + 1;
    ++line_no;
    const std::string at = where + ": line " + std::to_string(line_no);
    std::string_view line = trim(raw);
    if (line.find('\0') != std::string_view::npos) return data_error(at, "holds a zero byte: not a text header");
    if (line.empty()) continue;
    if (line.front() == '#') {
      if (have_record_line) h.comments.emplace_back(trim(line.substr(1)));
      continue;
    }
    auto f = words(line);
    if (!have_record_line) {
      have_record_line = true;
      if (f.size() < 2) return data_error(at, "record line needs a name and a number of signals");
      if (f[0].find('/') != std::string_view::npos)
        return data_error(at, "multi-segment record " + in_quotes(f[0]) + " is not supported");
      h.name = std::string(f[0]);
      int n = 0;
      if (!parse_whole(f[1], n) || n < 0 || n > max_signals)
        return data_error(at, "number of signals " + in_quotes(f[1]) + " must be 0 to " + std::to_string(max_signals));
      if (n == 0) return data_error(at, "the record has no signals");
      nsig = static_cast<std::size_t>(n);
      if (f.size() > 2) {
        // fs[/counter[(base)]]: only the sampling frequency matters here.
        std::string_view fs_text = f[2].substr(0, f[2].find('/'));
        if (!parse_number(fs_text, h.frame_hz) || h.frame_hz <= 0 || h.frame_hz > 1e6)
          return data_error(at, "sampling frequency " + in_quotes(f[2]) + " is not a positive number");
      }
      if (f.size() > 3) {
        int64_t n_frames = 0;
        if (!parse_whole(f[3], n_frames) || n_frames < 0 || n_frames > max_frames)
          return data_error(at, "number of samples " + in_quotes(f[3]) + " is not a frame count");
        // A count of zero leaves the length unset, and frames_of then goes by the size of the
        // signal file.
        if (n_frames > 0) h.frames = n_frames;
      }
      continue;
    }
    if (h.signals.size() == nsig) continue;  // lines past the signals: not ours to judge
    auto s = parse_signal(f, line, at);
    if (!s) return s.error();
    s->line = line_no;
    h.signals.push_back(std::move(*s));
  }
  if (!have_record_line) return data_error(where, "no record line: not a WFDB header");
  if (h.signals.size() < nsig)
    return data_error(where, "the record line promises " + std::to_string(nsig) + " signals, the header describes " +
                                 std::to_string(h.signals.size()));
  // Signals sharing a file must agree on how it is laid out.
  for (std::size_t i = 0; i < h.signals.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      const SignalSpec& a = h.signals[j];
      const SignalSpec& b = h.signals[i];
      // A shared file is sized and decoded with the format and offset of whichever signal is being
      // read, so its signals must not differ in either.
      if (a.file != b.file) continue;
      const std::string at = where + ": line " + std::to_string(b.line);
      if (a.format != b.format)
        return data_error(at, "signal file " + a.file + " is given formats " + std::to_string(a.format) + " and " +
                                  std::to_string(b.format));
      if (a.offset != b.offset)
        return data_error(at, "signal file " + a.file + " is given two byte offsets");
      // The match found is the first signal of that file. Those in between were compared with the
      // same one, so one comparison each is enough.
      break;
    }
  return h;
}

Record::Record(Header header, std::string folder, std::string where)
    : h_(std::move(header)), folder_(std::move(folder)), where_(std::move(where)) {}

std::string Record::path_of(int signal) const {
  return (fs::path(folder_) / h_.signals.at(static_cast<std::size_t>(signal)).file).string();
}

// A frame holds spf samples of each signal in the file, in header order. With spf 1, 4 and 2, the
// third signal gets before = 5 and per_frame = 7. The position must be noted before the signal's
// own samples are added to per_frame.
Record::Layout Record::layout_of(int signal) const {
  Layout l;
  const std::string& file = h_.signals[static_cast<std::size_t>(signal)].file;
  for (std::size_t i = 0; i < h_.signals.size(); ++i) {
    if (h_.signals[i].file != file) continue;
    if (static_cast<int>(i) == signal) l.before = l.per_frame;
    l.members.push_back(static_cast<int>(i));
    l.per_frame += h_.signals[i].spf;
  }
  return l;
}

// The count covers all signals interleaved in the file, which is why frames_of divides it by
// per_frame.
Result<int64_t> Record::samples_in_file(int signal) const {
  const SignalSpec& s = h_.signals[static_cast<std::size_t>(signal)];
  const std::string path = path_of(signal);
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status))
    return data_error(path_of(signal), "signal file is missing (named in " + where_ + ")");
  if (!fs::is_regular_file(status)) return data_error(path_of(signal), "signal file is not a regular file");
  auto size = static_cast<int64_t>(fs::file_size(path, ec));
  if (ec) return data_error(path_of(signal), "cannot read: " + ec.message());
  // Must come before the subtraction at the end, which would otherwise give a negative byte count.
  if (size < s.offset)
    return data_error(path_of(signal), "holds " + std::to_string(size) + " bytes, less than the byte offset " +
                                  std::to_string(s.offset));
  const Format* f = find_format(s.format);
  if (!f) return data_error(path_of(signal), "format " + std::to_string(s.format) + " is not supported");
  return stream_samples(*f, size - s.offset);
}

Result<int64_t> Record::frames_of(int signal) const {
  // The helpers called from here index the signal list unchecked, so a bad number has to stop at
  // this point.
  if (signal < 0 || static_cast<std::size_t>(signal) >= h_.signals.size())
    return data_error(where_, "no signal " + std::to_string(signal));
  const SignalSpec& s = h_.signals[static_cast<std::size_t>(signal)];
  if (!format_supported(s.format))
    return data_error(where_ + ": line " + std::to_string(s.line),
                      "format " + std::to_string(s.format) + " is not supported (" + format_list() + " are)");
  auto in_file = samples_in_file(signal);
  if (!in_file) return in_file.error();
  // An incomplete last frame is dropped: 1001 samples at 4 a frame make 250 frames.
  const int64_t held = *in_file / layout_of(signal).per_frame;
  int64_t frames = held;
  // The header's length wins when it gives one: a longer file is accepted and its surplus ignored,
  // a shorter one is an error.
  if (h_.frames) {
    if (held < *h_.frames)
      return data_error(path_of(signal), "truncated: holds " + std::to_string(held) + " frames, " + where_ + " says " +
                                    std::to_string(*h_.frames));
    frames = *h_.frames;
  }
  // A signal with a skew begins that many frames into the stream, so 1000 frames with skew 3 leave
  // 997. A skew beyond the end gives an empty signal, not a negative length.
  return std::max<int64_t>(0, frames - s.skew);
}

Result<std::vector<int32_t>> Record::read_adu(int signal, int64_t first, int64_t count) const {
  auto frames = frames_of(signal);
  if (!frames) return frames.error();
  const SignalSpec& s = h_.signals[static_cast<std::size_t>(signal)];
  const Format& f = *find_format(s.format);  // frames_of refuses any other
  // Taking count from the total, not adding it to first, keeps the comparison from overflowing for
  // a huge first.
  if (first < 0 || count < 0 || first > *frames * s.spf - count)
    return data_error(path_of(signal), "samples " + std::to_string(first) + " to " + std::to_string(first + count) +
                                  " lie outside the record");
  std::vector<int32_t> out(static_cast<std::size_t>(count));
  // The index of the last sample, used below, needs a count of at least 1.
  if (count == 0) return out;

  const Layout l = layout_of(signal);
  // With spf 2, skew 1, per_frame 5 and before 3, sample 5 is the second of its frame 2, which
  // lies in stream frame 3: 3 * 5 + 3 + 1 = 19.
  auto stream_index = [&](int64_t i) { return (i / s.spf + s.skew) * l.per_frame + l.before + i % s.spf; };
  // Format 8 stores differences, so its values need the stream from the
  // start: a read goes on from where the last one of the file stopped.
  const bool differences = s.format == 8;
  Cursor* cursor = nullptr;
  if (differences) {
    {
      // The lookup may insert a cursor, so it needs the lock; the cursor's later use does not hold
      // it, so one format 8 signal must not be read by two threads at once.
      std::lock_guard lock(*mutex_);
      cursor = &cursors_[signal];  // a node stays put; only this signal's reader uses it
    }
    // Sums can only be carried forward. A new cursor, or one already past the wanted sample,
    // restarts at stream sample 0 with one initial value per signal of the file.
    if (cursor->acc.empty() || cursor->next > stream_index(first)) {
      cursor->next = 0;
      cursor->acc.clear();
      for (int m : l.members) cursor->acc.push_back(h_.signals[static_cast<std::size_t>(m)].initval);
    }
  }
  // decode counts from a unit's start, so in format 212 stream sample 7 makes s0 6. Format 8
  // starts at the cursor instead, and a jump ahead therefore reads and sums all that lies between.
  const int64_t s0 = unit_start(f, differences ? cursor->next : stream_index(first));
  const int64_t s1 = stream_index(first + count - 1) + 1;
  const int64_t b0 = s.offset + unit_byte(f, s0);
  const int64_t b1 = s.offset + stream_bytes(f, s1);

  // Signals of one file are read over the same range in turn (or at once,
  // a little apart, from threads): the bytes of the last few ranges read
  // are kept for the next, and shared with readers still decoding them.
  std::shared_ptr<const Bytes> hit;
  {
    // Held during the file read as well, so a second thread that wants the same range waits and
    // then finds it in the cache.
    std::lock_guard lock(*mutex_);
    // An entry must hold the whole range; one spread over two entries counts as a miss.
    for (const auto& c : cache_)
      if (c && c->file == s.file && c->first <= b0 && b1 <= c->first + static_cast<int64_t>(c->bytes.size())) hit = c;
    if (!hit) {
      auto cache = std::make_shared<Bytes>();
      // Whole frames, so that the other signals of the file find theirs.
      auto in_file = samples_in_file(signal);
      if (!in_file) return in_file.error();
      const int64_t f0 = s0 / l.per_frame * l.per_frame;
      // At 5 samples a frame, stream samples 7 up to 12 widen to 5 up to 15. The end is cut back
      // to what the file holds, but not below s1.
      const int64_t f1 = std::max(s1, std::min(*in_file, (s1 + l.per_frame - 1) / l.per_frame * l.per_frame));
      // In format 212 a frame can start in the middle of a unit; unit_byte then steps back to the
      // unit's first byte.
      const int64_t r0 = s.offset + unit_byte(f, f0);
      const int64_t r1 = s.offset + stream_bytes(f, f1);
      std::ifstream in(path_of(signal), std::ios::binary);
      if (!in) return data_error(path_of(signal), "cannot open the signal file");
      cache->bytes.resize(static_cast<std::size_t>(r1 - r0));
      in.seekg(r0);
      in.read(reinterpret_cast<char*>(cache->bytes.data()), static_cast<std::streamsize>(cache->bytes.size()));
      if (static_cast<std::size_t>(in.gcount()) != cache->bytes.size())
        return data_error(path_of(signal), "truncated while reading (the file shrank?)");
      cache->file = s.file;
      cache->first = r0;
      // The counter's remainder picks the slot, so entries are replaced in turn, oldest first.
      cache_[next_cache_++ % cache_.size()] = cache;
      hit = std::move(cache);
    }
  }
  // The cached range may begin before b0. The pointer is good only while hit keeps the bytes
  // alive.
  const uint8_t* b = hit->bytes.data() + (b0 - hit->first);
  const auto nb = static_cast<std::size_t>(b1 - b0);
  const ByteView at{b, nb};
  if (!differences) {
    // The last test asks that the second byte of the last sample be in the buffer: with 3 samples
    // a frame and a count of 10 it is byte 2 * 3 * 9 + 1 = 55 of 56.
    if (s.spf == 1 && s.format == 16 && l.per_frame * 2 * (count - 1) + 1 < static_cast<int64_t>(nb)) {
      // The common case, one sample a frame at a fixed stride, without the
      // bounds checks of the general loop (the range is inside the buffer).
      const uint8_t* q = b + 2 * (stream_index(first) - s0);
      const auto stride = static_cast<std::size_t>(2 * l.per_frame);
      for (int64_t i = 0; i < count; ++i, q += stride)
        out[static_cast<std::size_t>(i)] = static_cast<int16_t>(static_cast<uint16_t>(q[0] | q[1] << 8));
      return out;
    }
    // Positions are worked out for each sample because the step is uneven when a frame holds
    // several: with spf 2, per_frame 5, before 3 and no skew they run 3, 4, 8, 9.
    for (int64_t i = 0; i < count; ++i)
      out[static_cast<std::size_t>(i)] = f.decode(at, static_cast<std::size_t>(stream_index(first + i) - s0));
    return out;
  }
  // Running sums per signal of the file, each from its initial value; only
  // this signal's samples in the range are kept.
  std::vector<int> owner;  // member index of each position in a frame
  int self = 0;
  // For spf 1 and 2 owner becomes 0, 1, 1, so stream sample 4, at place 4 % 3 = 1, belongs to the
  // second signal.
  for (std::size_t m = 0; m < l.members.size(); ++m) {
    if (l.members[m] == signal) self = static_cast<int>(m);
    owner.insert(owner.end(), static_cast<std::size_t>(h_.signals[static_cast<std::size_t>(l.members[m])].spf),
                 static_cast<int>(m));
  }
  const int64_t want0 = stream_index(first);
  std::vector<int32_t>& acc = cursor->acc;
  for (int64_t abs = s0; abs < s1; ++abs) {
    const auto m = static_cast<std::size_t>(owner[static_cast<std::size_t>(abs % l.per_frame)]);
    // From an initial value of 10, differences 4, -1 and 3 give 14, 13 and 16. Samples ahead of
    // the wanted range must be added too, or the values after them would be off.
    acc[m] += f.decode(at, static_cast<std::size_t>(abs - s0));
    if (abs >= want0 && static_cast<int>(m) == self) {
      // Samples of one signal come in order through the stream.
      const int64_t frame = abs / l.per_frame - s.skew;
      // Undoes stream_index: with the numbers given there, 19 is in frame 3 - 1 = 2 at place 19 %
      // 5 - 3 = 1, so sample 2 * 2 + 1 = 5.
      const int64_t i = frame * s.spf + (abs % l.per_frame - l.before);
      if (i >= first && i < first + count) out[static_cast<std::size_t>(i - first)] = acc[m];
    }
  }
  // Moved only once the sums are complete. The error returns above leave position and sums in
  // step, so a failed read can be repeated.
  cursor->next = s1;
  return out;
}

Result<Record> open_record(const std::string& path) {
  std::error_code ec;
  auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return data_error(path, "no such file");
  if (!fs::is_regular_file(status)) return data_error(path, "not a regular file");
  auto size = fs::file_size(path, ec);
  if (ec) return data_error(path, "cannot read: " + ec.message());
  // Checked before the buffer is allocated; parse_header repeats the limit for callers that hand
  // it text directly.
  if (size > max_header_bytes) return data_error(path, "header is larger than 1 MB");
  std::ifstream in(path, std::ios::binary);
  if (!in) return data_error(path, "cannot open");
  std::string text(static_cast<std::size_t>(size), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // If fewer bytes arrive than the size promised, the unread tail is still zero bytes, which
  // parse_header would refuse.
  text.resize(static_cast<std::size_t>(in.gcount()));
  auto h = parse_header(text, path);
  if (!h) return h.error();
  return Record(std::move(*h), fs::path(path).parent_path().string(), path);
}

// Empty for an unknown format and also for format 8, which has no code for a missing sample.
std::optional<int32_t> invalid_adu(int format) {
  const Format* f = find_format(format);
  return f ? f->invalid : std::nullopt;
}

namespace {

// Presents a record through the Source interface. Labels, rates and patient details are worked out
// once in the constructor, and the references handed out point into this object, so they last only
// as long as it does.
class WfdbSource final : public Source {
 public:
  explicit WfdbSource(Record r) : r_(std::move(r)) {
    // The header's frequency counts frames, so 4 samples a frame at 250 Hz make a signal of 1000
    // Hz.
    for (const SignalSpec& s : r_.header().signals)
      signals_.push_back({s.description, s.units, r_.header().frame_hz * s.spf});
    patient_ = parse_comments(r_.header().comments);
  }
  const std::string& where() const override { return r_.where(); }
  const std::vector<SignalInfo>& signals() const override { return signals_; }
  const PatientInfo& patient() const override { return patient_; }
  Result<int64_t> length_of(int signal) const override {
    auto frames = r_.frames_of(signal);
    if (!frames) return frames.error();
    // frames_of has already taken off the skew, so this is the exact upper limit that read
    // accepts.
    return *frames * r_.header().signals[static_cast<std::size_t>(signal)].spf;
  }
  Result<std::vector<double>> read(int signal, int64_t first, int64_t count) override {
    auto adu = r_.read_adu(signal, first, count);
    if (!adu) return adu.error();
    const SignalSpec& s = r_.header().signals[static_cast<std::size_t>(signal)];
    const auto invalid = invalid_adu(s.format);
    std::vector<double> out(adu->size());
    // The code for a missing sample has to be caught before scaling: in format 16 with gain 200
    // and baseline 0, -32768 would otherwise pass as a value of -163.84.
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = invalid && (*adu)[i] == *invalid ? std::numeric_limits<double>::quiet_NaN() : physical(s, (*adu)[i]);
    return out;
  }
  std::vector<std::string> files_of(int signal) const override { return {r_.path_of(signal)}; }

 private:
  Record r_;
  std::vector<SignalInfo> signals_;
  PatientInfo patient_;
};

}  // namespace

std::unique_ptr<Source> make_source(Record record) { return std::make_unique<WfdbSource>(std::move(record)); }

}  // namespace ecg::import::wfdb
