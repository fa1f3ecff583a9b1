// Making one record of a file, or all of it, the working file, as the web
// page's record choice asks for: written whole or not at all, the chosen
// file only read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "records/browse.h"
#include "records/record.h"
#include "tests/support/support.h"

namespace ecg {
namespace {

// Joins the encoded records with nothing between or after them, so comparing a file with the
// result also checks its length: three records of 1881 bytes give 5643.
std::vector<uint8_t> bytes_of(const std::vector<ecg>& records) {
  std::vector<uint8_t> out;
  for (const ecg& r : records) {
    const RecordBytes b = encode(r);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

// Names and samples all differ, so a wrong or misplaced record changes the compared bytes.
std::vector<ecg> three() {
  return {test::make_record("first", {1, 2, 3}), test::make_record("second", {4, 5, 6}),
          test::make_record("third", {7, 8, 9})};
}

TEST(ChooseWorkingFile, OneRecordAloneOrTheWholeFile) {
  test::TempDir dir;
  const std::vector<ecg> file = three();
  test::write_records("three.dat", file, 100);  // a short tail is never copied
  const std::vector<uint8_t> source = test::read_bytes("three.dat");
  struct Case {
    long record;
    std::vector<ecg> expected;
  };
  // Record numbers count from 1, and 0 asks for the whole file. Each case expects other contents
  // than the one before, so a working file left over from the previous pass fails.
  const std::array<Case, 4> cases{{{2, {file[1]}}, {1, {file[0]}}, {3, {file[2]}}, {0, file}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    const Chosen got = choose_working_file("three.dat", c.record);
    EXPECT_EQ(got.result, Copy::done);
    EXPECT_EQ(got.records, 3u);
    EXPECT_EQ(test::read_bytes(working_file), bytes_of(c.expected));
    EXPECT_EQ(test::read_bytes("three.dat"), source);
  }
}

TEST(ChooseWorkingFile, WhatCannotBeChosenKeepsTheWorkingFile) {
  test::TempDir dir;
  test::write_records("three.dat", three());
  // Not zero bytes long: 1000 bytes of tail are less than one 1881-byte record, so the count is 0.
  test::write_records("empty.dat", {}, 1000);
  test::write_edf_file("edf.dat");
  const std::vector<ecg> old{test::make_record("old", {9})};
  // Written once, before the loop: every case must leave it intact for the next.
  test::write_records(working_file, old);
  struct Case {
    const char* name;
    long record;
    Copy result;
    std::size_t records;
  };
  const std::array<Case, 6> cases{{
      {"three.dat", 4, Copy::no_such_record, 3},
      {"three.dat", 99999, Copy::no_such_record, 3},
      {"missing.dat", 1, Copy::cannot_open, 0},
      {"", 0, Copy::cannot_open, 0},
      {"empty.dat", 1, Copy::no_record, 0},
      {"edf.dat", 1, Copy::no_record, 1},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " record " + std::to_string(c.record));
    const Chosen got = choose_working_file(c.name, c.record);
    EXPECT_EQ(got.result, c.result);
    EXPECT_EQ(got.records, c.records);
    EXPECT_EQ(test::read_bytes(working_file), bytes_of(old));
  }
  // No new file of a failed choice is left behind.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(".")) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"default.dat", "edf.dat", "empty.dat", "three.dat"}));
}

}  // namespace
}  // namespace ecg
