// The truth reader under the lab (the browser's Rhythm view reads with it):
// a shipped truth read from text as the file reader reads it, malformed
// documents refused with their reason, and a truth's beats given to a
// rhythm only for the record file it names.
#include "lab/truth.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "lab/rhythm.h"
#include "tests/support/support.h"
#include "tools/truth/truth.h"

namespace ecg::lab {
namespace {

const std::string samples = std::string(ECG_TEST_DATA) + "/../../samples/";

// Goes through raw bytes, so the string holds the file exactly, with line ends and any NUL bytes
// unchanged.
std::string text_of(const std::string& path) {
  const std::vector<uint8_t> b = test::read_bytes(path);
  return std::string(b.begin(), b.end());
}

// Gathers all that one reading yields. The callback fills records, while header and why are passed
// to the reader by reference; end has no value until the reader returns.
struct Read {
  truth::ReadEnd end;
  std::vector<truth::RecordTruth> records;
  truth::Header header;
  std::string why;
};

// Reads a truth from text and keeps the records it hands over. Indexes count from 0, so the
// default of -1 refuses none.
Read read_text(const std::string& text, int64_t refuse_at = -1) {
  Read r;
  r.end = truth::read_text(
      text,
      [&](truth::RecordTruth&& t, std::string& why) {
        // The check comes before the move, so a refused record is never stored and records holds
        // just those before it. The reason set here should reach the caller as r.why.
        if (t.index == refuse_at) {
          why = "record refused here";
          return false;
        }
        r.records.push_back(std::move(t));
        return true;
      },
      r.header, r.why);
  return r;
}

// The identity of a record file is its size and FNV-1a hash, here taken over all its bytes in one
// call.
truth::FileId id_of(const std::vector<uint8_t>& bytes) {
  truth::FileId id;
  id.add(bytes.data(), bytes.size());
  return id;
}

// Runs both readers over the same JSON file and compares them field by field. Times are compared
// exactly, since both start from the same digits and no rounding difference is expected.
TEST(TruthText, ASampleReadsAsTheFileReaderReadsIt) {
  for (const char* name : {"syn_pvc", "mit100_normal"}) {
    SCOPED_TRACE(name);
    const Read got = read_text(text_of(samples + name + ".json"));
    ASSERT_EQ(got.end, truth::ReadEnd::truth) << got.why;
    EXPECT_EQ(got.why, "");
    std::string why;
    const auto want = truth::read(samples + name + ".json", why);
    ASSERT_TRUE(want) << why;
    ASSERT_EQ(got.records.size(), want->records.size());
    EXPECT_EQ(got.header.format, want->format);
    EXPECT_EQ(got.header.mean_rate_bpm, want->mean_rate_bpm);
    // It names the record file it was made with.
    ASSERT_TRUE(got.header.record_file);
    // The identity is worked out afresh from the .dat file, so this fails if a sample's records
    // are regenerated without its truth.
    EXPECT_EQ(*got.header.record_file, id_of(test::read_bytes(samples + name + ".dat")));
    for (std::size_t k = 0; k < got.records.size(); ++k) {
      const truth::RecordTruth &a = got.records[k], &b = want->records[k];
      EXPECT_EQ(a.index, static_cast<int64_t>(k));
      EXPECT_EQ(a.start_s, b.start_s);
      EXPECT_EQ(a.annotated, b.annotated);
      EXPECT_EQ(a.has_lead, b.has_lead);
      for (std::size_t l = 0; l < a.leads.size(); ++l) {
        // Stops the test when the lengths differ, since the loop below indexes both lists with the
        // same number.
        ASSERT_EQ(a.leads[l].size(), b.leads[l].size()) << "record " << k << " lead " << l;
        for (std::size_t i = 0; i < a.leads[l].size(); ++i) {
          EXPECT_EQ(a.leads[l][i].r_time_s, b.leads[l][i].r_time_s);
          EXPECT_EQ(a.leads[l][i].r_amplitude_mv, b.leads[l][i].r_amplitude_mv);
          EXPECT_EQ(a.leads[l][i].qrs_end_s, b.leads[l][i].qrs_end_s);
          EXPECT_EQ(a.leads[l][i].type, b.leads[l][i].type);
        }
      }
    }
  }
}

TEST(TruthText, WhatIsNoTruthIsRefusedWithItsReason) {
  using truth::ReadEnd;
  struct Case {
    std::string text;
    ReadEnd end;
    const char* why;
  };
  // An opening left unfinished on purpose: a case adds its beats and then closes the list, the
  // objects and the records with ]}}]}.
  const std::string beat = "{\"records\":[{\"leads\":{\"II\":[";
  // Byte positions count from 1: a lone brace fails at byte 2, just past its end, and the x after
  // the 14-byte document and a space is byte 16. The NUL case gives its length of 16, or the
  // string would stop at the NUL. The array size must match the number of cases, as an entry left
  // out would have a null why.
  const std::array<Case, 16> cases{{
      {"{", ReadEnd::not_json, "not JSON (at byte 2)"},
      {"{\"records\":[]} x", ReadEnd::not_json, "not JSON (at byte 16)"},
      {std::string("{\"records\":[]}\0{", 16), ReadEnd::not_json, "not JSON (a NUL byte inside it)"},
      {"{\"records\":[],\"mean_rate_bpm\":1e999}", ReadEnd::not_json, "not JSON (a value out of range)"},
      {"[]", ReadEnd::not_truth, "not a truth file (no \"records\" list)"},
      {"{\"records\":{}}", ReadEnd::not_truth, "not a truth file (no \"records\" list)"},
      {"{\"records\":[{\"leads\":{}},7]}", ReadEnd::refused, "record 1: has no \"leads\" object"},
      {"{\"records\":[[{\"leads\":{}}]]}", ReadEnd::refused, "record 0: has no \"leads\" object"},
      {"{\"records\":[[nul]]}", ReadEnd::not_json, "not JSON (at byte 17)"},
      {"{\"records\":[{\"leads\":{\"V2\":[]}}]}", ReadEnd::refused, "record 0: no lead named V2 (II, V1, V4 or V6)"},
      {"{\"records\":[{\"leads\":{\"II\":{}}}]}", ReadEnd::refused, "record 0: lead II is not a list of beats"},
      {beat + "{\"r_time_s\":1},{\"type\":\"N\"}]}}]}", ReadEnd::refused, "record 0: lead II: beat 1 has no r_time_s"},
      {beat + "{\"r_time_s\":1,\"qrs_end_s\":\"x\"}]}}]}", ReadEnd::refused,
       "record 0: lead II: beat 0 qrs_end_s is not a number"},
      {"{\"records\":[{\"start_s\":true,\"leads\":{}}]}", ReadEnd::refused, "record 0: start_s is not a number"},
      {"{\"format\":3,\"records\":[]}", ReadEnd::not_truth, "is truth format 3, newer than this program reads (2)"},
      {"{\"records\":[],\"record_file\":{\"bytes\":9405,\"fnv1a64\":\"AF63BD4C8601B7DF\"}}", ReadEnd::not_truth,
       "record_file is not {\"bytes\":N,\"fnv1a64\":\"16 hex digits\"}"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Read r = read_text(c.text);
    EXPECT_EQ(r.end, c.end);
    // The whole message is compared, not just its beginning, so any change of wording in the
    // reader has to be made here too.
    EXPECT_EQ(r.why, c.why);
  }
  // Records are counted over the document, a second "records" list too.
  const Read twice = read_text("{\"records\":[{\"leads\":{}}],\"records\":[{\"leads\":{}}]}");
  EXPECT_EQ(twice.end, ReadEnd::truth) << twice.why;
  ASSERT_EQ(twice.records.size(), 2u);
  EXPECT_EQ(twice.records[1].index, 1);
  // This record gives no start_s, so its start follows from its index: 1 window of 1.84 s.
  EXPECT_EQ(twice.records[1].start_s, 1.84);
  // A record the caller refuses ends the reading there, the records before
  // it taken in order.
  const Read r = read_text(text_of(samples + "syn_pvc.json"), 2);
  // Record 2 is the third one, so records 0 and 1 have already been handed over when the reading
  // stops.
  EXPECT_EQ(r.end, ReadEnd::refused);
  EXPECT_EQ(r.why, "record refused here");
  ASSERT_EQ(r.records.size(), 2u);
  EXPECT_EQ(r.records[1].index, 1);
}

TEST(TruthBeats, OnlyForTheRecordFileTheTruthNames) {
  const Read pvc = read_text(text_of(samples + "syn_pvc.json"));
  ASSERT_EQ(pvc.end, truth::ReadEnd::truth) << pvc.why;
  const std::vector<uint8_t> own = test::read_bytes(samples + "syn_pvc.dat");
  const std::vector<uint8_t> other = test::read_bytes(samples + "syn_normal.dat");
  ASSERT_EQ(own.size(), other.size()) << "the same size: only the hash tells them apart";
  const std::size_t records = own.size() / record_size;
  std::string why;
  // The reader's result goes in together with the identity of the file the beats are meant for.
  // Lead 1 is lead II, which is entry 0 in each record's list of leads.
  const auto beats = truth_beats(pvc.records, pvc.header, "pvc.dat", records, id_of(own), 1, why);
  ASSERT_TRUE(beats) << why;
  ASSERT_EQ(beats->records.size(), records);
  for (std::size_t k = 0; k < records; ++k) {
    EXPECT_EQ(beats->starts_s[k], pvc.records[k].start_s);
    ASSERT_EQ(beats->records[k].beats.size(), pvc.records[k].leads[0].size());
    for (std::size_t i = 0; i < beats->records[k].beats.size(); ++i)
      EXPECT_EQ(beats->records[k].beats[i].time_s, pvc.records[k].leads[0][i].r_time_s);
  }

  // Only the identity and the displayed name differ from the accepted call above, so the refusal
  // must come from the hash.
  EXPECT_FALSE(truth_beats(pvc.records, pvc.header, "normal.dat", records, id_of(other), 1, why));
  // rfind from position 0 tests that the message starts with this text; whatever follows it is
  // left open.
  EXPECT_EQ(why.rfind("is the truth of another record file (9405 bytes, FNV-1a " +
                          truth::hex(pvc.header.record_file->fnv1a64) + "), not of normal.dat (9405 bytes, FNV-1a " +
                          truth::hex(id_of(other).fnv1a64) + ")",
                      0),
            0u)
      << why;

  // A truth from before record_file is taken as given, if it speaks for
  // as many records as the file holds; a lead it lacks is another's beats.
  const Read old = read_text(
      "{\"records\":[{\"leads\":{\"V1\":[{\"r_time_s\":0.5,\"type\":\"V\"}]}},{\"leads\":{}}]}");
  ASSERT_EQ(old.end, truth::ReadEnd::truth) << old.why;
  // This truth names no record file, so the record count is what decides: it speaks for 2 records,
  // and the file holds another number.
  EXPECT_FALSE(truth_beats(old.records, old.header, "pvc.dat", records, id_of(own), 1, why));
  EXPECT_EQ(why, "speaks for 2 records, pvc.dat holds " + std::to_string(records));
  // The same truth and the same identity pass once the count is 2, which shows that the identity
  // is not checked when the header names none.
  const auto two = truth_beats(old.records, old.header, "two.dat", 2, id_of(own), 1, why);
  ASSERT_TRUE(two) << why;
  // Lead II was asked for but record 0 lists only V1, so the V1 beat at 0.5 s stands in, with its
  // type kept.
  ASSERT_EQ(two->records[0].beats.size(), 1u);
  EXPECT_EQ(two->records[0].beats[0].time_s, 0.5);
  EXPECT_EQ(two->records[0].beats[0].type, "V");
  // Record 1 has no beats on any lead. It still keeps its place with an empty list, so that
  // records and starts stay in step.
  EXPECT_TRUE(two->records[1].beats.empty());
  EXPECT_EQ(two->starts_s, (std::vector<double>{0, 1.84}));
}

}  // namespace
}  // namespace ecg::lab
