// The WFDB reader: header lines, sample formats and frames, checked against
// bytes decoded by hand in the test and against the checksums PhysioNet's
// writer put in the real headers.
#include "tools/import/wfdb.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/import/synth.h"
#include "tests/support/support.h"

namespace ecg::import {
namespace {

namespace fs = std::filesystem;
using test::interleave;
using test::pack;
using test::write_bytes;
using test::write_text;

using test::repo_wfdb;
using test::shared_wfdb;

// Read in binary so that the bytes reach the hand decoders unchanged. The stream state is not
// checked, so a file that does not open gives an empty vector.
std::vector<uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Turns the error result into an exception, which fails the calling test with the reader's own
// message. A gtest ASSERT cannot be used here because it needs a function that returns void.
wfdb::Record open_or_die(const std::string& path) {
  auto r = wfdb::open_record(path);
  if (!r) throw std::runtime_error(r.error().message);
  return std::move(*r);
}

// Each case parses a header held in memory and hands the result to a lambda, which looks at the
// fields that case is about. An ASSERT inside a lambda leaves the lambda, not the test, so the
// loop goes on to the next case.
TEST(WfdbHeader, ParsesTheDocumentedFields) {
  struct Case {
    const char* what;
    const char* text;
    std::function<void(const wfdb::Header&)> check;
  };
  const std::array<Case, 8> cases{{
      {"MIT-BIH style: baseline in the gain or from the ADC zero",
       "# before the record line\n100 2 360 650000\n100.dat 212 200(1000)/mV 11 0 995 -22131 0 MLII\n\n"
       "100.dat 212 200 11 1024 1011 20052 0 V5\n# 69 M 1085 1629 x1\n",
       [](const wfdb::Header& h) {
         EXPECT_EQ(h.name, "100");
         EXPECT_EQ(h.frame_hz, 360);
         EXPECT_EQ(h.frames, 650000);
         ASSERT_EQ(h.signals.size(), 2u);
         EXPECT_EQ(h.signals[0].format, 212);
         EXPECT_EQ(h.signals[0].gain, 200);
         // The number in brackets wins over the ADC zero: 200(1000)/mV gives 1000 although the ADC
         // zero field is 0.
         EXPECT_EQ(h.signals[0].baseline, 1000);
         EXPECT_EQ(h.signals[0].adczero, 0);
         EXPECT_EQ(h.signals[0].initval, 995);
         EXPECT_EQ(h.signals[0].checksum, -22131);
         EXPECT_EQ(h.signals[0].description, "MLII");
         // With no brackets after the gain, the baseline falls back to the ADC zero, here 1024.
         EXPECT_EQ(h.signals[1].baseline, 1024);
         EXPECT_EQ(h.signals[1].line, 5);
         // The comment ahead of the record line is not kept, so the list holds one entry.
         EXPECT_EQ(h.comments, std::vector<std::string>{"69 M 1085 1629 x1"});
       }},
      {"only name and signal count; file name and format only",
       "rec 1\nrec.dat 16\n",
       [](const wfdb::Header& h) {
         // Fields left out take defaults: 250 Hz, gain 200, mV and baseline 0. The frame count and
         // the checksum have no default and stay empty, so a reader can tell "not given" from 0.
         EXPECT_EQ(h.frame_hz, 250);
         EXPECT_FALSE(h.frames);
         EXPECT_EQ(h.signals[0].gain, 200);
         EXPECT_EQ(h.signals[0].units, "mV");
         EXPECT_EQ(h.signals[0].baseline, 0);
         EXPECT_FALSE(h.signals[0].checksum);
         EXPECT_EQ(h.signals[0].description, "");
       }},
      {"counter frequency, base time and date; zero samples means unknown",
       "rec 1 250/100(3) 0 12:00:00 01/01/2000\nrec.dat 16 100 12 0 0 0 0 x\n",
       [](const wfdb::Header& h) {
         // From 250/100(3) the frame rate is the part before the slash; the counter frequency and
         // its base value do not change it.
         EXPECT_EQ(h.frame_hz, 250);
         EXPECT_FALSE(h.frames);
       }},
      {"samples per frame, skew and byte offset",
       "rec 1 125 10\nrec.dat 212x4:3+512 200 12 0 0 0 0 ECG lead II\n",
       [](const wfdb::Header& h) {
         // The format field 212x4:3+512 packs four values: format 212, 4 samples per frame, skew 3
         // and byte offset 512.
         EXPECT_EQ(h.signals[0].spf, 4);
         EXPECT_EQ(h.signals[0].skew, 3);
         EXPECT_EQ(h.signals[0].offset, 512);
         // The description is the rest of the line, so its spaces are kept.
         EXPECT_EQ(h.signals[0].description, "ECG lead II");
       }},
      {"microvolts, negative baseline, fractional gain",
       "rec 1 500 10\nrec.dat 16 1.5(-5)/uV 16 0\n",
       [](const wfdb::Header& h) {
         EXPECT_EQ(h.signals[0].gain, 1.5);
         EXPECT_EQ(h.signals[0].baseline, -5);
         EXPECT_EQ(h.signals[0].units, "uV");
         // No initial value is given, so it follows the ADC zero (0) and not the baseline (-5).
         EXPECT_EQ(h.signals[0].initval, 0);
       }},
      {"gain 0 is uncalibrated: the default 200",
       "rec 1 500 10\nrec.dat 16 0/mV 16 7\n",
       [](const wfdb::Header& h) {
         EXPECT_EQ(h.signals[0].gain, 200);
         // The fields after the gain are resolution 16 and ADC zero 7. Baseline and initial value
         // are both absent, and both fall back to that 7.
         EXPECT_EQ(h.signals[0].baseline, 7);
         EXPECT_EQ(h.signals[0].initval, 7);
       }},
      {"CRLF line ends, tabs",
       "rec\t1\t500\t10\r\nrec.dat\t16\t200\t12\t0\t0\t0\t0\tV1\r\n#age: 50\r\n",
       [](const wfdb::Header& h) {
         // The carriage return must not end up in the last field, or the lead name would be "V1\r"
         // and match nothing.
         EXPECT_EQ(h.signals[0].description, "V1");
         EXPECT_EQ(h.comments, std::vector<std::string>{"age: 50"});
       }},
      {"PTB style: comments after a blank line, all kept in order",
       "s 1 1000 10\ns.dat 16 2000 16 0 -489 -8337 0 i\n\n# age: 81\n# sex: female\n#\n# Reason for admission: MI\n",
       [](const wfdb::Header& h) {
         // A bare # keeps its place as an empty string. The space after # is dropped, and a
         // comment without one, as in the case above, reads the same way.
         EXPECT_EQ(h.comments, (std::vector<std::string>{"age: 81", "sex: female", "", "Reason for admission: MI"}));
       }},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The name passed here goes into error messages; the text itself comes from the table.
    auto h = wfdb::parse_header(c.text, "t.hea");
    ASSERT_TRUE(h) << h.error().message;
    c.check(*h);
  }
}

TEST(WfdbHeader, AHeaderThatDoesNotParseNamesTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const std::array<Case, 15> cases{{
      {"", "t.hea: no record line"},
      {"# only comments\n\n", "t.hea: no record line"},
      {"rec two 500\n", "t.hea: line 1: number of signals 'two'"},
      {"rec 0 500\n", "t.hea: line 1: the record has no signals"},
      {"rec/3 2 500\n", "t.hea: line 1: multi-segment record 'rec/3'"},
      {"rec 1 -5\nrec.dat 16\n", "t.hea: line 1: sampling frequency '-5'"},
      {"rec 1 500 -3\nrec.dat 16\n", "t.hea: line 1: number of samples '-3'"},
      {"rec 2 500 100\nrec.dat 16 200 12 0 0 0 0 ii\n", "promises 2 signals, the header describes 1"},
      {"rec 1 500\nrec.dat x16 200\n", "t.hea: line 2: format 'x16' is not a number"},
      {"rec 1 500\nrec.dat 16x0 200\n", "t.hea: line 2: samples per frame in '16x0'"},
      {"rec 1 500\nrec.dat 16 abc\n", "t.hea: line 2: gain 'abc'"},
      {"rec 1 500\nrec.dat 16 200(10/mV\n", "t.hea: line 2: baseline in '200(10/mV' has no ')'"},
      {"rec 1 500\n../x.dat 16 200\n", "t.hea: line 2: signal file '../x.dat' is not a plain file name"},
      {"# c\n\nrec 1 500\n\n#x\nrec.dat 16 200 12 zero\n", "t.hea: line 6: ADC zero 'zero'"},
      {"rec 2 500\nrec.dat 16 200\nrec.dat 212 200\n",
       "t.hea: line 3: signal file rec.dat is given formats 16 and 212"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto h = wfdb::parse_header(c.text, "t.hea");
    ASSERT_FALSE(h);
    EXPECT_NE(h.error().message.find(c.message), std::string::npos) << h.error().message;
    EXPECT_EQ(h.error().exit_code, exit_data);
  }
  // The length is passed because the text holds a zero byte, at which a string built from the
  // pointer alone would stop. It is 10 characters of record line, three binary bytes and the
  // literal's own terminator.
  const std::string binary("rec 1 500\n\0\x01\x02", 14);
  EXPECT_FALSE(wfdb::parse_header(binary, "t.hea"));
}

// A signal in a format the reader lacks does not stop the others; reading
// it names its header line.
TEST(WfdbHeader, AnUnsupportedFormatIsRefusedWhenItsSignalIsRead) {
  ::ecg::test::TempDir dir;
  write_bytes("a.dat", pack(16, {1, 2, 3}));
  write_bytes("b.dat", std::vector<uint8_t>(12, 0));
  write_text("u.hea", "u 2 100 3\na.dat 16 200 16 0 0 0 0 II\nb.dat 311 200 10 0 0 0 0 PLETH\n");
  // Opening succeeds although signal 1 has a format that cannot be decoded; the refusal comes when
  // that signal is asked for.
  const wfdb::Record r = open_or_die("u.hea");
  EXPECT_EQ(*r.read_adu(0, 0, 3), (std::vector<int32_t>{1, 2, 3}));
  auto refused = r.read_adu(1, 0, 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "u.hea: line 3: format 311 is not supported (8, 16, 24, 32, 61, 80, 160 and 212 are)");
  // The frame count is refused as well, since it depends on how many bytes a sample takes.
  EXPECT_FALSE(r.frames_of(1));
}

// Format 16: the PTB record's lead ii at a few frames, little-endian int16
// at byte (frame x 12 + 1) x 2.
TEST(WfdbSamples, Format16MatchesTheBytes) {
  const auto bytes = file_bytes(repo_wfdb + "s0010_re.dat");
  const wfdb::Record r = open_or_die(repo_wfdb + "s0010_re.hea");
  // Guards the byte positions below: they assume that lead ii is the second of the twelve samples
  // in a frame.
  ASSERT_EQ(r.header().signals[1].description, "ii");
  for (int64_t f : {0, 1, 777, 5000, 11999}) {
    SCOPED_TRACE(f);
    // Twelve two-byte samples make a frame, so frame 777 has its lead ii at byte (777 x 12 + 1) x
    // 2 = 18650.
    const auto at = static_cast<std::size_t>((f * 12 + 1) * 2);
    // The cast to 16 bits restores the sign: bytes 36 fe join to 65078, which becomes -458.
    const auto expected = static_cast<int16_t>(bytes[at] | bytes[at + 1] << 8);
    auto adu = r.read_adu(1, f, 1);
    ASSERT_TRUE(adu) << adu.error().message;
    EXPECT_EQ((*adu)[0], expected);
    EXPECT_DOUBLE_EQ(wfdb::physical(r.header().signals[1], (*adu)[0]), expected / 2000.0);
  }
  EXPECT_EQ((*r.read_adu(1, 0, 1))[0], -458);  // the header's initial value
}

// Format 212 in v102s: four signals, two pairs a frame. Every value of
// 1000 frames against a hand decode of the three bytes of its pair, and at
// least one negative value in each position of a pair.
TEST(WfdbSamples, Format212MatchesTheBytesIncludingNegativesAndSecondOfAPair) {
  const auto bytes = file_bytes(repo_wfdb + "v102s.dat");
  // Not const, because the record is moved into a source at the end of the test. All raw reads
  // have to come before that.
  wfdb::Record r = open_or_die(repo_wfdb + "v102s.hea");
  std::array<std::vector<int32_t>, 4> got;
  for (int s = 0; s < 4; ++s) {
    auto v = r.read_adu(s, 2000, 1000);
    ASSERT_TRUE(v) << v.error().message;
    got[static_cast<std::size_t>(s)] = *v;
  }
  int negative_first = 0, negative_second = 0;
  for (std::size_t f = 2000; f < 3000; ++f)
    for (std::size_t pair = 0; pair < 2; ++pair) {
      // Four samples of 12 bits take six bytes a frame and a pair takes three, so the second pair
      // of frame 2000 starts at byte 12003.
      const std::size_t k = f * 6 + pair * 3;
      // The middle byte is shared: its low four bits are the top of the first sample, its high
      // four bits the top of the second.
      int first = bytes[k] | (bytes[k + 1] & 0x0f) << 8;
      int second = bytes[k + 2] | (bytes[k + 1] >> 4) << 8;
      // Twelve-bit two's complement: 2048 to 4095 stand for -2048 to -1, so 4095 becomes -1.
      if (first >= 2048) first -= 4096;
      if (second >= 2048) second -= 4096;
      ASSERT_EQ(got[pair * 2][f - 2000], first) << "frame " << f;
      ASSERT_EQ(got[pair * 2 + 1][f - 2000], second) << "frame " << f;
      negative_first += first < 0;
      negative_second += second < 0;
    }
  // Without a negative value in both positions, a decoder that lost the sign of one of them could
  // still pass.
  EXPECT_GT(negative_first, 0);
  EXPECT_GT(negative_second, 0);
  // Physical value of II: adu / 2281 mV (baseline 0).
  auto src = wfdb::make_source(std::move(r));
  auto mv = src->read(0, 2000, 1);
  ASSERT_TRUE(mv);
  // The source returns physical values where read_adu returns raw ones. got starts at frame 2000,
  // so its element 0 is the sample read here.
  EXPECT_DOUBLE_EQ((*mv)[0], got[0][0] / 2281.0);
}

// The headers' checksums were written by PhysioNet's own tools: every
// sample of every signal present adds up to them (mod 2^16).
TEST(WfdbSamples, SumsMatchTheHeaderChecksums) {
  std::vector<std::string> headers = {repo_wfdb + "s0010_re.hea", repo_wfdb + "100.hea", repo_wfdb + "v102s.hea"};
  // The shared originals are added where they are present, so the test also runs with just the
  // kept recordings.
  for (const char* name : {"s0010_re.hea", "100.hea", "v102s.hea"})
    if (fs::exists(shared_wfdb + name)) headers.push_back(shared_wfdb + name);
  for (const std::string& path : headers) {
    const wfdb::Record r = open_or_die(path);
    for (std::size_t s = 0; s < r.header().signals.size(); ++s) {
      const auto& signal = r.header().signals[s];
      if (!fs::exists(r.path_of(static_cast<int>(s)))) continue;  // s0010_re.xyz is not in the set
      SCOPED_TRACE(path + " " + signal.description);
      auto frames = r.frames_of(static_cast<int>(s));
      ASSERT_TRUE(frames) << frames.error().message;
      // The count worked out from the signal file has to agree with the one in the header, which
      // these records must therefore give.
      EXPECT_EQ(*frames, *r.header().frames);
      // read_adu counts samples of one signal, not frames, hence the factor of samples per frame.
      auto v = r.read_adu(static_cast<int>(s), 0, *frames * signal.spf);
      ASSERT_TRUE(v) << v.error().message;
      // Unsigned, so that negative samples and overflow wrap in a defined way. Wrapping at 2^32
      // leaves the low 16 bits correct.
      uint32_t sum = 0;
      for (int32_t x : *v) sum += static_cast<uint32_t>(x);
      ASSERT_TRUE(signal.checksum);
      // The header holds the sum as a signed 16-bit number: a remainder of 43405 is written as
      // -22131.
      EXPECT_EQ(static_cast<int16_t>(sum & 0xffff), *signal.checksum);
      EXPECT_EQ((*v)[0], signal.initval);
    }
  }
}

// Every format, three signals sharing a file with 1, 2 and 2 samples per
// frame (five per frame: 212 pairs run across frames), extremes included,
// read whole and from an odd start.
TEST(WfdbSamples, EveryFormatRoundTripsThroughFrames) {
  struct Case {
    int format;
    int32_t lo, hi;
  };
  // The ranges stop one short of the lowest code where that code means "no sample", as -2048 does
  // in 212. Format 8 stores differences in one signed byte, so its range is small: the jump from
  // -60 to 60 is 120 and still fits.
  const std::array<Case, 8> cases{{{8, -60, 60},
                                   {16, -32767, 32767},
                                   {24, -8388607, 8388607},
                                   {32, -2147483647, 2147483647},
                                   {61, -32767, 32767},
                                   {80, -127, 127},
                                   {160, -32767, 32767},
                                   {212, -2047, 2047}}};
  ::ecg::test::TempDir dir;
  const std::vector<int> spf = {1, 2, 2};
  // 37 frames of five samples make 185, an odd number, so in format 212 the last sample has no
  // partner.
  const int frames = 37;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<std::vector<int32_t>> sig(3);
    // The swing goes through eleven levels from lo to hi. It is worked out in 64 bits because hi -
    // lo in format 32 is 4294967294, too large for int32_t.
    for (int s = 0; s < 3; ++s)
      for (int i = 0; i < frames * spf[static_cast<std::size_t>(s)]; ++i) {
        // Format 8 moves by small steps; the others swing end to end.
        int64_t v = c.format == 8 ? (i * 37 + s * 13) % 101 - 50
                                  : c.lo + (static_cast<int64_t>(c.hi) - c.lo) * ((i * 7 + s * 3) % 11) / 10;
        // Lowest and highest follow each other, which gives both extremes and the largest step
        // between neighbours.
        if (i == 3) v = c.format == 8 ? -60 : c.lo;
        if (i == 4) v = c.format == 8 ? 60 : c.hi;
        sig[static_cast<std::size_t>(s)].push_back(static_cast<int32_t>(v));
      }
    const std::vector<int32_t> initial = {sig[0][0], sig[1][0], sig[2][0]};
    std::vector<uint8_t> bytes(7, 0xAA);  // skipped by the byte offset
    // The list names the signal that owns each of the five places in a frame. Format 8 needs it,
    // and the initial values, because its differences run within one signal.
    auto body = pack(c.format, interleave(sig, spf), {0, 1, 1, 2, 2}, initial);
    bytes.insert(bytes.end(), body.begin(), body.end());
    write_bytes("f.dat", bytes);
    std::string fmt = std::to_string(c.format);
    std::string hea = "f 3 100 " + std::to_string(frames) + "\n";
    // The three signals share one file, so they all carry the same offset of 7. The initial values
    // are written too: format 8 can be summed up only from a known start.
    for (int s = 0; s < 3; ++s)
      hea += "f.dat " + fmt + (spf[static_cast<std::size_t>(s)] > 1 ? "x2" : "") + "+7 10(3)/mV 12 0 " +
             std::to_string(initial[static_cast<std::size_t>(s)]) + " 0 0 s" + std::to_string(s) + "\n";
    write_text("f.hea", hea);
    const wfdb::Record r = open_or_die("f.hea");
    for (int s = 0; s < 3; ++s) {
      const auto& want = sig[static_cast<std::size_t>(s)];
      auto all = r.read_adu(s, 0, static_cast<int64_t>(want.size()));
      ASSERT_TRUE(all) << all.error().message;
      EXPECT_EQ(*all, want) << "signal " << s;
      // In the signals with two samples a frame, sample 5 is the second one of frame 2, so the
      // read begins inside a frame. In format 8 the differences before it still have to count.
      auto part = r.read_adu(s, 5, 9);
      ASSERT_TRUE(part);
      EXPECT_EQ(*part, std::vector<int32_t>(want.begin() + 5, want.begin() + 14)) << "signal " << s;
    }
    EXPECT_DOUBLE_EQ(wfdb::physical(r.header().signals[0], 23), 2.0);  // (23 - 3) / 10
  }
}

// 212x4: a frame holds four samples of II and one of V1 at 125 frames a
// second: II is a 500 Hz signal.
TEST(WfdbSamples, SamplesPerFrameAboveOneIn212) {
  ::ecg::test::TempDir dir;
  std::vector<int32_t> ii, v1;
  // Alternating signs and growing size make every sample differ from its neighbours, so a wrong
  // place in the frame shows. The largest, 1950, fits 12 bits.
  for (int i = 0; i < 40; ++i) ii.push_back(i % 2 ? -i * 50 : i * 50);
  for (int i = 0; i < 10; ++i) v1.push_back(-2047 + i);
  write_bytes("x.dat", pack(212, interleave({ii, v1}, {4, 1})));
  write_text("x.hea", "x 2 125 10\nx.dat 212x4 200 12 0 0 0 0 II\nx.dat 212 200 12 0 -2047 0 0 V1\n");
  wfdb::Record r = open_or_die("x.hea");
  // Frames are counted here, 10 for both signals, whereas the source's length_of below counts
  // samples: 10 x 4 = 40.
  EXPECT_EQ(*r.frames_of(0), 10);
  EXPECT_EQ(*r.read_adu(0, 0, 40), ii);
  EXPECT_EQ(*r.read_adu(1, 0, 10), v1);
  // Sample 13 is the second of frame 3 (3 x 4 + 1), so this read starts inside a frame and ends
  // with that frame's last sample.
  EXPECT_EQ(*r.read_adu(0, 13, 3), (std::vector<int32_t>{ii[13], ii[14], ii[15]}));
  auto src = wfdb::make_source(std::move(r));
  EXPECT_EQ(src->signals()[0].rate_hz, 500);
  EXPECT_EQ(src->signals()[1].rate_hz, 125);
  EXPECT_EQ(*src->length_of(0), 40);
}

// A format's "no sample" value reads as NaN; one above it is a value.
TEST(WfdbSamples, InvalidSamplesReadAsNaN) {
  ::ecg::test::TempDir dir;
  // The two signals take turns: a gets -2048 and 5, b gets -2047 and -2048. Each thus has one
  // invalid sample, in a different frame.
  write_bytes("n.dat", pack(212, {-2048, -2047, 5, -2048}));
  write_text("n.hea", "n 2 100 2\nn.dat 212 100 12 0 0 0 0 a\nn.dat 212 100 12 0 0 0 0 b\n");
  auto src = wfdb::make_source(open_or_die("n.hea"));
  auto a = src->read(0, 0, 2);
  auto b = src->read(1, 0, 2);
  ASSERT_TRUE(a && b);
  // NaN is not equal to itself, so it needs isnan and not a comparison.
  EXPECT_TRUE(std::isnan((*a)[0]));
  EXPECT_DOUBLE_EQ((*a)[1], 0.05);
  EXPECT_DOUBLE_EQ((*b)[0], -20.47);
  EXPECT_TRUE(std::isnan((*b)[1]));
}

// Sizes are checked before reading: a request past the end, a file shorter
// than the header says, a missing file and an odd 212 tail.
TEST(WfdbSamples, NothingIsReadPastTheEndOfAFile) {
  ::ecg::test::TempDir dir;
  write_bytes("t.dat", pack(16, {1, 2, 3, 4, 5, 6, 7}));  // 7 samples, 3 whole frames of 2
  write_text("t.hea", "t 2 100\nt.dat 16 200 16 0 0 0 0 a\nt.dat 16 200 16 0 0 0 0 b\n");
  const wfdb::Record r = open_or_die("t.hea");
  EXPECT_EQ(*r.frames_of(0), 3);
  // Frame 2 of the second signal is stored sample 2 x 2 + 1 = 5 counted from 0, which holds 6.
  EXPECT_EQ(*r.read_adu(1, 2, 1), std::vector<int32_t>{6});
  // The second sample asked for would lie in a fourth frame, of which the file holds just the
  // first half. The whole request is refused, not shortened.
  auto past = r.read_adu(1, 2, 2);
  ASSERT_FALSE(past);
  EXPECT_NE(past.error().message.find("outside the record"), std::string::npos);

  // The same data under a header that promises four frames. The record still opens; the mismatch
  // comes out when the frames are counted.
  write_text("t.hea", "t 2 100 4\nt.dat 16 200 16 0 0 0 0 a\nt.dat 16 200 16 0 0 0 0 b\n");
  auto cut = open_or_die("t.hea").frames_of(0);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "t.dat: truncated: holds 3 frames, t.hea says 4");

  write_text("g.hea", "g 1 100 4\ngone.dat 16 200 16 0 0 0 0 a\n");
  // A missing signal file likewise does not stop the record from opening, but its first read
  // fails.
  auto gone = open_or_die("g.hea").read_adu(0, 0, 1);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message, "gone.dat: signal file is missing (named in g.hea)");

  // Three 212 samples take five bytes; four bytes hold two.
  auto odd = pack(212, {100, -200, 300});
  ASSERT_EQ(odd.size(), 5u);
  // The byte removed held the top four bits of the third sample. Its low eight bits remain in the
  // fourth byte, but they do not make a sample.
  odd.pop_back();
  write_bytes("o.dat", odd);
  write_text("o.hea", "o 1 100\no.dat 212 200 12 0 0 0 0 a\n");
  const wfdb::Record o = open_or_die("o.hea");
  // The header gives no count, so the length comes from the file size, rounded down to complete
  // samples.
  EXPECT_EQ(*o.frames_of(0), 2);
  EXPECT_EQ(*o.read_adu(0, 0, 2), (std::vector<int32_t>{100, -200}));
  EXPECT_FALSE(o.read_adu(0, 0, 3));
}

}  // namespace
}  // namespace ecg::import
