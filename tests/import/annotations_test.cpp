// The WFDB annotation reader: record 100's reference annotations, the
// pseudo-annotations on small hand-made streams, and files that are not
// annotation files.
#include "tools/import/annotations.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <map>

#include "tests/import/cli_run.h"
#include "tests/import/synth.h"
#include "tests/support/support.h"
#include "tools/truth/truth.h"

namespace ecg::import::wfdb {
namespace {

// One word: code A, number I, least significant byte first.
void word(std::vector<uint8_t>& b, int a, int i) {
  // The code takes the top 6 bits and the number the low 10, so i must stay within 0..1023 or it
  // would spill into the code. word(b, 1, 100) makes 0x0464, stored as the bytes 64 04.
  const unsigned w = (static_cast<unsigned>(a) << 10) | static_cast<unsigned>(i);
  b.push_back(static_cast<uint8_t>(w & 0xff));
  b.push_back(static_cast<uint8_t>(w >> 8));
}

// Appends six bytes: a word of code 59 with number 0, then the 32-bit interval. The interval's
// high half comes first, though inside each half the low byte does: 5000 (0x1388) is stored as 00
// 00 88 13.
void skip(std::vector<uint8_t>& b, int32_t interval) {
  word(b, 59, 0);
  // Going through unsigned gives a negative interval its two's complement bits, so -50 becomes
  // 0xffffffce and is stored as ff ff ce ff.
  const auto u = static_cast<uint32_t>(interval);
  for (uint32_t half : {u >> 16, u & 0xffff}) {
    b.push_back(static_cast<uint8_t>(half & 0xff));
    b.push_back(static_cast<uint8_t>(half >> 8));
  }
}

TEST(Annotations, Record100) {
  for (const std::string& path : {test::repo_wfdb + "100.atr", test::shared_wfdb + "100.atr"}) {
    if (!std::filesystem::exists(path)) continue;  // the shared copy, when beside the repository
    SCOPED_TRACE(path);
    auto a = read_annotations(path);
    ASSERT_TRUE(a) << a.error().message;
    EXPECT_EQ(a->size(), 2274u);
    std::map<std::string, int> beats;
    // Starts below any valid sample, so that a first annotation at sample 0 would pass too. The
    // comparison allows equal samples: order in time need not be strict.
    int64_t last = -1;
    for (const Annotation& x : *a) {
      if (is_beat(x.code)) ++beats[mnemonic(x.code)];
      EXPECT_GE(x.sample, last) << "in time order";
      last = x.sample;
    }
    // The three counts add up to 2273. The one annotation left of the 2274 is the "+" at sample
    // 18, which is not a beat and so never enters the map.
    EXPECT_EQ(beats, (std::map<std::string, int>{{"A", 33}, {"N", 2239}, {"V", 1}}));
    EXPECT_EQ((*a)[0].sample, 18);
    EXPECT_EQ(mnemonic((*a)[0].code), "+");
    EXPECT_FALSE(is_beat((*a)[0].code));
    EXPECT_EQ((*a)[0].aux.substr(0, 2), "(N");
    EXPECT_EQ((*a)[1].sample, 77);
    EXPECT_EQ(mnemonic((*a)[1].code), "N");
    // At 360 samples a second, 650000 samples are about 1805.6 s, a little over 30 minutes.
    EXPECT_LE(last, 650000) << "inside the 30-minute record";
  }
}

// Times in the stream are differences, so each expected sample is a running sum: 100, then 100 +
// 5000 + 3 = 5103, then 5103 + 1023 = 6126. CHN, NUM, SUB and AUX follow the annotation they
// modify and add no time, while SKIP comes before the one it delays.
TEST(Annotations, PseudoAnnotationsModifyTheirs) {
  std::vector<uint8_t> b;
  word(b, 1, 100);       // N at 100
  word(b, 62, 1);        // CHN 1: this and later
  word(b, 60, 7);        // NUM 7: this and later
  skip(b, 5000);         // the next one 5000 + 3 later
  word(b, 5, 3);         // V at 5103
  word(b, 61, 2);        // SUB 2: this one only
  word(b, 63, 3);        // AUX "(B" + zero, padded
  // AUX announced 3 bytes, the zero included. The fourth byte only fills up the word, so that the
  // next one starts at an even offset.
  for (int c : {int{'('}, int{'B'}, 0, 0}) b.push_back(static_cast<uint8_t>(c));
  // 1023 is the largest interval that fits the 10 bits of one word; a longer one needs SKIP.
  word(b, 28, 1023);     // + at 6126
  word(b, 0, 0);         // the end
  word(b, 1, 1);         // after the end: not read
  auto a = parse_annotations(b, "t.atr");
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_EQ(a->size(), 3u);
  EXPECT_EQ((*a)[0].sample, 100);
  EXPECT_EQ((*a)[0].chan, 1);
  EXPECT_EQ((*a)[0].num, 7);
  EXPECT_EQ((*a)[1].sample, 5103);
  EXPECT_EQ(mnemonic((*a)[1].code), "V");
  EXPECT_EQ((*a)[1].subtype, 2);
  // The length is given because a plain literal would stop at the zero, which is the third byte of
  // the text and has to be kept. The padding byte must not show up in it.
  EXPECT_EQ((*a)[1].aux, std::string("(B\0", 3));
  EXPECT_EQ((*a)[1].chan, 1);
  EXPECT_EQ((*a)[2].sample, 6126);
  // SUB and AUX belonged to the V alone, so they are back to 0 and empty here, while NUM 7 still
  // holds.
  EXPECT_EQ((*a)[2].subtype, 0);
  EXPECT_EQ((*a)[2].num, 7);
  EXPECT_EQ((*a)[2].aux, "");
  // A file that stops without the zero word is read as far as it goes.
  b.resize(b.size() - 4);
  // The four bytes taken off are the zero word and the N behind it, so the data now stops right
  // after the "+" at 6126.
  EXPECT_TRUE(parse_annotations(b, "t.atr"));
  EXPECT_TRUE(is_beat(1) && is_beat(5) && is_beat(8) && is_beat(13) && is_beat(41));
  EXPECT_FALSE(is_beat(14) || is_beat(28) || is_beat(22) || is_beat(0));
}

TEST(Annotations, FilesThatAreNotAnnotationsAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* message;
  };
  std::vector<uint8_t> odd, cut_skip, cut_aux, code55, before, sub_first;
  // Each stream except the last two opens with a valid two-byte N, so the fault lies at byte 2 and
  // the message has to name that offset, not just 0.
  word(odd, 1, 10), odd.push_back(3);
  word(cut_skip, 1, 10), word(cut_skip, 59, 0), cut_skip.push_back(0);
  word(cut_aux, 1, 10), word(cut_aux, 63, 5), cut_aux.push_back('x');
  word(code55, 1, 10), word(code55, 55, 1);
  // The SKIP takes bytes 0 to 5, so the N is at byte 6. Its time is -50 + 10 = -40, and the error
  // is reported at the annotation, not at the SKIP.
  skip(before, -50), word(before, 1, 10);
  word(sub_first, 61, 1), word(sub_first, 1, 1);
  const std::array<Case, 7> cases{{
      {"empty", {}, "t.atr: holds no annotation"},
      {"half a word", odd, "t.atr: byte 2: half a word at the end"},
      {"cut SKIP", cut_skip, "t.atr: byte 2: SKIP without its 4-byte interval"},
      {"cut AUX", cut_aux, "t.atr: byte 2: AUX of 5 bytes cut short"},
      {"unknown code", code55, "t.atr: byte 2: code 55 is no annotation"},
      {"before the start", before, "t.atr: byte 6: an annotation before the start"},
      {"SUB first", sub_first, "t.atr: byte 0: SUB before any annotation"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto a = parse_annotations(c.bytes, "t.atr");
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().exit_code, exit_data);
    // rfind from position 0 matches only at the start, so the message may go on after the expected
    // text.
    EXPECT_EQ(a.error().message.rfind(c.message, 0), 0u) << a.error().message;
  }
  EXPECT_EQ(read_annotations("no-such.atr").error().message, "no-such.atr: no such file");
  EXPECT_EQ(read_annotations(test::repo_wfdb).error().message, test::repo_wfdb + ": not a regular file");
  // A signal file is not an annotation file.
  EXPECT_FALSE(read_annotations(test::repo_wfdb + "100.dat"));
}

}  // namespace
}  // namespace ecg::import::wfdb

namespace ecg::import {
namespace {

namespace fs = std::filesystem;

TEST(ImportTruth, AnnotatedBeatsOfEachWindow) {
  ::ecg::test::TempDir dir;
  // Read directly as the reference: the beats that the import lists are counted against these.
  auto a = wfdb::read_annotations(test::repo_wfdb + "100.atr");
  ASSERT_TRUE(a);
  // A window is 1.84 s, or 662.4 samples at 360 Hz, so window starts mostly fall between samples.
  // The second start also checks that beat times are counted from the window and not from the
  // recording.
  for (const double start : {0.0, 10.8}) {
    SCOPED_TRACE(start);
    const test::CliRun run = test::run_cli({test::repo_wfdb + "100.hea", "-o", "m.dat", "--windows", "5", "--start",
                                            std::to_string(start), "--annotations", "atr", "--truth", "m.json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("m.json: the 2274 annotations of "), std::string::npos) << run.out;
    std::string why;
    auto t = truth::read("m.json", why);
    ASSERT_TRUE(t) << why;
    ASSERT_EQ(t->records.size(), 5u);
    // Every beat annotated inside the five windows, and nothing else, in
    // its window; only lead II (from MLII) is in the record file.
    std::size_t expected = 0, listed = 0;
    for (const wfdb::Annotation& x : *a) {
      // The end is excluded: from 10.8 the five windows cover 10.8 s up to, not including, 20.0 s.
      const double s = static_cast<double>(x.sample) / 360;
      if (wfdb::is_beat(x.code) && s >= start && s < start + 5 * 1.84) ++expected;
    }
    for (std::size_t k = 0; k < 5; ++k) {
      const auto& r = t->records[k];
      EXPECT_NEAR(r.start_s, start + 1.84 * static_cast<double>(k), 1e-9);
      EXPECT_TRUE(r.has_lead[0]);
      EXPECT_FALSE(r.has_lead[1] || r.has_lead[2] || r.has_lead[3]);
      for (const truth::Beat& b : r.leads[0]) {
        ++listed;
        EXPECT_GE(b.r_time_s, 0);
        EXPECT_LT(b.r_time_s, 1.84);
        EXPECT_FALSE(b.r_amplitude_mv || b.qrs_onset_s || b.qrs_end_s) << "annotations have no amplitude or width";
        // The time is an annotation's sample.
        const double sample = (b.r_time_s + r.start_s) * 360;
        // Adding the window's start back must land on a whole sample. The 0.02 of a sample, about
        // 56 microseconds, leaves room for rounding in the written times.
        EXPECT_NEAR(sample, std::round(sample), 0.02);
      }
    }
    EXPECT_EQ(listed, expected);
    // Without a floor, equal counts would also pass if both were zero. At about 75 beats a minute,
    // 9.2 s hold some 11 beats.
    EXPECT_GT(listed, 8u);
    if (start == 0) {
      EXPECT_NEAR(t->records[0].leads[0][0].r_time_s, 77.0 / 360, 1e-4) << "the first beat";
    }
    ASSERT_TRUE(t->mean_rate_bpm);
    EXPECT_NEAR(*t->mean_rate_bpm, 75, 10);
  }
}

// An annotation file without its end marker may have been cut short: the
// records from where it stops are marked not annotated, and the import
// says where that is, instead of passing them off as records without beats.
TEST(ImportTruth, AFileCutShortMarksTheRecordsAfterItsEnd) {
  ::ecg::test::TempDir dir;
  // The annotation file is found beside the header under the record's name, so the record is
  // copied to where rec/100.cut can be put next to it.
  fs::create_directory("rec");
  for (const char* f : {"100.hea", "100.dat"}) fs::copy_file(test::repo_wfdb + f, std::string("rec/") + f);
  std::ifstream whole(test::repo_wfdb + "100.atr", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
  // 50 words of the file: 47 beats, the last at sample 13266 (36.85 s), record 21.
  bytes.resize(100);
  test::write_bytes("rec/100.cut", bytes);
  // Set to the opposite of the expected answer, so the check fails if the reader leaves it
  // untouched. The later read of the whole file starts from false for the same reason.
  bool ended = true;
  auto cut = wfdb::read_annotations("rec/100.cut", &ended);
  ASSERT_TRUE(cut);
  EXPECT_FALSE(ended);
  // The count includes the opening "+", whose AUX word and text take three more words: 47 + 3 =
  // 50.
  ASSERT_EQ(cut->size(), 47u);
  EXPECT_EQ(cut->back().sample, 13266);
  const test::CliRun run =
      test::run_cli({"rec/100.hea", "-o", "m.dat", "--windows", "30", "--annotations", "cut", "--truth", "m.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The cut is a note and not an error: the status stays 0 and the records are written. The text
  // is compared whole, so no other message may appear.
  EXPECT_EQ(run.err,
            "ecg-tool: note: rec/100.cut has no end marker and stops at 36.85 s: records 21 to 30 are marked not "
            "annotated in m.json, and score leaves them out\n");
  std::string why;
  auto t = truth::read("m.json", why);
  ASSERT_TRUE(t) << why;
  ASSERT_EQ(t->records.size(), 30u);
  for (const truth::RecordTruth& r : t->records) {
    SCOPED_TRACE(r.index);
    // The index counts from 0 and the note from 1. Index 20 is record 21, running from 36.80 s to
    // 38.64 s; the file stops inside it at 36.85 s, so it is left out with those after it.
    EXPECT_EQ(r.annotated, r.index < 20);
  }
  // The whole file has its end marker: every record is annotated.
  fs::copy_file(test::repo_wfdb + "100.atr", "rec/100.atr");
  ended = false;
  ASSERT_TRUE(wfdb::read_annotations("rec/100.atr", &ended));
  EXPECT_TRUE(ended);
  const test::CliRun whole_run =
      test::run_cli({"rec/100.hea", "-o", "w.dat", "--windows", "30", "--annotations", "atr", "--truth", "w.json"});
  ASSERT_EQ(whole_run.status, 0) << whole_run.err;
  EXPECT_EQ(whole_run.err, "");
  auto w = truth::read("w.json", why);
  ASSERT_TRUE(w) << why;
  for (const truth::RecordTruth& r : w->records) EXPECT_TRUE(r.annotated);
}

TEST(ImportTruth, RefusedBeforeAnythingIsWritten) {
  ::ecg::test::TempDir dir;
  fs::create_directory("rec");
  for (const char* f : {"100.hea", "100.dat"}) fs::copy_file(test::repo_wfdb + f, std::string("rec/") + f);
  // The first two bytes are a complete N word, so the lone 07 is reported at byte 2.
  test::write_bytes("rec/100.bad", {0x01, 0x04, 0x07});  // half a word
  const std::string hea = "rec/100.hea";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  // Status 1 goes with a command line that cannot be carried out, 2 with an annotation file that
  // is absent or malformed. 100.atr was left out of the copy above, which gives the "no such file"
  // case.
  const std::array<Case, 6> cases{{
      {{hea, "-o", "m.dat", "--annotations", "atr"}, 1, "ecg-tool: import: --annotations and --truth go together"},
      {{hea, "-o", "m.dat", "--truth", "m.json"}, 1, "ecg-tool: import: --annotations and --truth go together"},
      {{hea, "-o", "m.dat", "--annotations", "atr", "--truth", "m.json"}, 2, "ecg-tool: rec/100.atr: no such file\n"},
      {{hea, "-o", "m.dat", "--annotations", "bad", "--truth", "m.json"}, 2,
       "ecg-tool: rec/100.bad: byte 2: half a word at the end"},
      {{hea, "-o", "m.dat", "--annotations", "hea", "--truth", "m.dat"}, 1, "ecg-tool: --truth 'm.dat': is the record file too"},
      {{hea, "-o", "out/", "--annotations", "hea", "--truth", "m.json"}, 1, "ecg-tool: import: --truth takes one recording"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    const test::CliRun run = test::run_cli(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    // Checked after every case, since the cases share one folder and a file left by one would
    // spoil the next.
    EXPECT_FALSE(fs::exists("m.dat"));
    EXPECT_FALSE(fs::exists("m.json"));
    EXPECT_FALSE(fs::exists("out"));
  }
  test::write_bytes("x.edf", {'0', ' '});
  // An EDF input with --annotations gets status 1, like the refused command lines, and not the 2
  // of bad data.
  EXPECT_EQ(test::run_cli({"x.edf", "-o", "m.dat", "--annotations", "atr", "--truth", "m.json"}).status, 1);
}

}  // namespace
}  // namespace ecg::import
