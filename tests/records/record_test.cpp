// The 1881-byte record layout on hand-made byte fixtures, the reading rule
// over whole files, and the lead table and lead loading the simulation and the
// QRS detection share.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "state/state.h"
#include "records/record.h"
#include "tests/support/support.h"

namespace ecg {
namespace {

// Puts a 16-bit value at `at`, low byte first, as the layout stores it.
void poke16(RecordBytes& b, std::size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v & 0xff);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A fixture built byte by byte, independent of encode(): each lead k holds
// count 230 - k and sample n = 100 * (k + 1) + n, except where overwritten.
RecordBytes fixture() {
  RecordBytes b{};
  const char name[] = "anterior MI";
  for (std::size_t k = 0; k < sizeof name - 1; ++k) b[k] = static_cast<uint8_t>(name[k]);
  b[20] = 'x';  // a byte after the ending zero is kept, not part of the name
  poke16(b, 30, 61);  // age
  b[32] = 'F';
  const std::size_t lead_at[4] = {33, 495, 957, 1419};
  for (int k = 0; k < 4; ++k) {
    poke16(b, lead_at[k], static_cast<uint16_t>(230 - k));
    for (int n = 0; n < 230; ++n)
      poke16(b, lead_at[k] + 2 + 2 * n, static_cast<uint16_t>(100 * (k + 1) + n));
  }
  b[1421] = 0xFE;  // first V6 sample -2
  b[1422] = 0xFF;
  poke16(b, 35 + 2 * 5, 0x8000);     // l2[5] = -32768
  poke16(b, 497 + 2 * 229, 0x7FFF);  // v1[229] = 32767, the last field of V1
  return b;
}

TEST(RecordLayout, DecodesFieldsAtTheirOddOffsets) {
  const RecordBytes b = fixture();
  ASSERT_EQ(b[33], 0xE6);  // l2_no 230 as the layout stores it
  ASSERT_EQ(b[34], 0x00);

  const ecg r = decode(b);
  EXPECT_EQ(r.name(), "anterior MI");
  EXPECT_EQ(r.dis_name[20], 'x');
  EXPECT_EQ(r.age, 61);
  EXPECT_EQ(r.sex, 'F');
  EXPECT_EQ(r.l2.count, 230);
  EXPECT_EQ(r.v1.count, 229);
  EXPECT_EQ(r.v4.count, 228);
  EXPECT_EQ(r.v6.count, 227);
  EXPECT_EQ(r.v6.samples[0], -2);
  EXPECT_EQ(r.v6.samples[1], 401);
  EXPECT_EQ(r.v6.samples[229], 629);  // bytes 1879, 1880: the record's end
  EXPECT_EQ(r.l2.samples[0], 100);
  EXPECT_EQ(r.l2.samples[5], -32768);
  EXPECT_EQ(r.v1.samples[229], 32767);
  EXPECT_EQ(r.v4.samples[0], 300);
  EXPECT_EQ(r.v4.samples[229], 529);
}

TEST(RecordLayout, EncodesToTheSameBytes) {
  const RecordBytes b = fixture();
  EXPECT_EQ(encode(decode(b)), b);

  // And from fields set one by one.
  ecg r;
  r.set_name("normal");
  r.l2.count = 230;
  r.v6.samples[0] = -2;
  r.v4.samples[229] = -1;
  r.age = -300;
  const RecordBytes e = encode(r);
  EXPECT_EQ(e[33], 0xE6);
  EXPECT_EQ(e[34], 0x00);
  EXPECT_EQ(e[1421], 0xFE);
  EXPECT_EQ(e[1422], 0xFF);
  EXPECT_EQ(e[959 + 458], 0xFF);
  EXPECT_EQ(e[959 + 459], 0xFF);
  EXPECT_EQ(e[30], 0xD4);  // -300 = 0xFED4
  EXPECT_EQ(e[31], 0xFE);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data()), 7), std::string("normal\0", 7));
}

TEST(RecordLayout, RoundTripKeepsEveryByte) {
  // Every byte differs from its neighbours, so a shifted or swapped field
  // cannot pass unnoticed; the name field has no zero byte at all.
  RecordBytes b{};
  for (std::size_t k = 0; k < b.size(); ++k) b[k] = static_cast<uint8_t>((k * 37 + 11) % 251 + 1);
  const ecg r = decode(b);
  EXPECT_EQ(encode(r), b);
  EXPECT_EQ(decode(encode(r)).v6.samples, r.v6.samples);
}

TEST(RecordLayout, NameText) {
  ecg r;
  for (std::size_t k = 0; k < name_size; ++k) r.dis_name[k] = static_cast<char>('A' + k % 26);
  // No zero byte in the 30 bytes: the first 29 characters.
  EXPECT_EQ(r.name(), "ABCDEFGHIJKLMNOPQRSTUVWXYZABC");

  r.dis_name[0] = '\0';
  EXPECT_EQ(r.name(), "");

  r.set_name("a name much longer than the twenty-nine characters");
  EXPECT_EQ(r.name(), "a name much longer than the t");
  EXPECT_EQ(r.dis_name[29], '\0');

  r.set_name("Normal");
  EXPECT_EQ(r.name(), "Normal");
  for (std::size_t k = 6; k < name_size; ++k) EXPECT_EQ(r.dis_name[k], '\0') << k;
}

TEST(ReadingRule, HandlesEveryCompleteRecordInOrder) {
  struct Case {
    const char* what;
    int records;
    std::size_t tail;
  };
  const std::array<Case, 5> cases{{
      {"one record", 1, 0},
      {"three records", 3, 0},
      {"two records and 100 bytes", 2, 100},
      {"empty file", 0, 0},
      {"less than one record", 0, 1880},
  }};
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ecg> records;
    for (int k = 0; k < c.records; ++k)
      records.push_back(test::make_record("r" + std::to_string(k), {int16_t(k), int16_t(10 * k)}));
    test::write_records("file.dat", records, c.tail);

    std::vector<std::string> seen;
    const ReadResult got = read_records("file.dat", [&](const ecg& r, const RecordBytes& raw) {
      seen.push_back(r.name());
      EXPECT_EQ(raw, encode(records.at(seen.size() - 1)));
      EXPECT_EQ(r.v1.samples[1], 10 * static_cast<int>(seen.size() - 1));
    });
    EXPECT_TRUE(got.opened);
    EXPECT_EQ(got.records, static_cast<std::size_t>(c.records));
    EXPECT_EQ(got.tail_bytes, c.tail);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(c.records));
    for (int k = 0; k < c.records; ++k) EXPECT_EQ(seen[k], "r" + std::to_string(k));
  }
}

TEST(ReadingRule, WhatCannotBeOpenedIsReadAsNoRecords) {
  test::TempDir dir;
  std::filesystem::create_directory("folder.dat");
  for (const char* path : {"missing.dat", "folder.dat", ""}) {
    SCOPED_TRACE(path);
    int calls = 0;
    const ReadResult got = read_records(path, [&](const ecg&, const RecordBytes&) { ++calls; });
    EXPECT_FALSE(got.opened);
    EXPECT_EQ(got.records, 0u);
    EXPECT_EQ(calls, 0);
  }
}

TEST(LeadTable, CodesSelectTheirLeadAndAnyOtherV6) {
  ecg r;
  r.l2.count = 1;
  r.v1.count = 2;
  r.v4.count = 3;
  r.v6.count = 4;
  const struct {
    int16_t leadz;
    const Lead* lead;
  } cases[] = {{1, &r.l2}, {2, &r.v1},  {3, &r.v4},     {4, &r.v6},     {0, &r.v6},
               {5, &r.v6}, {-1, &r.v6}, {7, &r.v6}, {32767, &r.v6}, {-32768, &r.v6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leadz);
    EXPECT_EQ(&lead(r, c.leadz), c.lead);
  }
}

TEST(LeadLoading, FillsOneTo229AndLeavesElementZero) {
  reset_state();
  std::vector<int16_t> samples(230);
  for (int n = 0; n < 230; ++n) samples[n] = static_cast<int16_t>(n * 3 - 300);
  samples[1] = -32768;
  samples[229] = 32767;
  ecg r = test::make_record("x", samples, 150);
  r.l2.samples[1] = 7;  // tells lead II apart from V6

  leads.fill(-1.5f);
  load_lead(r, 7);  // any other code: V6
  EXPECT_EQ(leads[0], -1.5f);
  for (int n = 1; n < 230; ++n) ASSERT_EQ(leads[n], static_cast<float>(samples[n])) << n;
  EXPECT_EQ(leads[1], -32768.0f);
  EXPECT_EQ(leads[229], 32767.0f);
  EXPECT_EQ(tolead, 150);  // samples beyond the count are loaded all the same

  load_lead(r, 1);
  EXPECT_EQ(leads[1], 7.0f);
  EXPECT_EQ(leads[0], -1.5f);
}

TEST(LeadLoading, CountBecomesToleadBoundedToTheBuffer) {
  const struct {
    int16_t count;
    int16_t tolead;
  } cases[] = {{150, 150}, {230, 230}, {0, 0}, {231, 230}, {32767, 230}, {-5, -5}, {-32768, -32768}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    reset_state();
    const ecg r = test::make_record("x", {0, 1, 2}, c.count);
    load_lead(r, 4);
    EXPECT_EQ(tolead, c.tolead);
    EXPECT_EQ(leads[2], 2.0f);
  }
}

// A file's bytes checked as a whole: the first odd record named with its
// number, the odd ones counted over the complete records only, a short tail
// not counted, a file of good records "" (the page's and ecg-tool's check).
TEST(RecordOddities, NamesTheFirstOddRecordAndCountsTheRest) {
  RecordBytes good = fixture();
  RecordBytes bad_count = fixture();
  poke16(bad_count, 495, 300);  // V1
  RecordBytes bad_name = fixture();
  bad_name[3] = 0x07;
  const auto file = [](std::initializer_list<const RecordBytes*> records, std::size_t tail) {
    std::vector<uint8_t> bytes;
    for (const RecordBytes* r : records) bytes.insert(bytes.end(), r->begin(), r->end());
    bytes.insert(bytes.end(), tail, uint8_t{0xFF});
    return bytes;
  };
  const struct {
    std::vector<uint8_t> bytes;
    std::size_t records, odd;
    std::string text;
  } cases[] = {
      {file({}, 100), 0, 0, ""},
      {file({&good, &good}, 1880), 2, 0, ""},
      {file({&good, &bad_count, &good}, 0), 3, 1, "record 1: the V1 count 300 is outside 0..230; 1 of 3 records look wrong"},
      {file({&bad_name, &bad_count}, 7), 2, 2, "record 0: the name is not text; 2 of 2 records look wrong"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const RecordOddities odd = record_oddities(c.bytes);
    EXPECT_EQ(odd.records, c.records);
    EXPECT_EQ(odd.odd, c.odd);
    EXPECT_EQ(odd.text(), c.text);
  }
}

}  // namespace
}  // namespace ecg
