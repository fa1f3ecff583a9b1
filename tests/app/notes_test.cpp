// What the program tells a page beside the screen about its own commands:
// Simulate's codes and per-record seeds, the QRS report's figures, the file
// File chose.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "app/notes.h"
#include "app/program.h"
#include "dsp/qrs.h"
#include "platform/headless/headless.h"
#include "platform/notes.h"
#include "platform/system.h"
#include "records/record.h"
#include "state/state.h"
#include "tests/support/support.h"

namespace ecg {
namespace {

using platform::HeadlessBackend;
using Notes = std::vector<std::pair<std::string, std::string>>;

// Collects the notes of one test.
struct Listening {
  Notes notes;
  Listening() {
    platform::set_note_sink([this](std::string_view kind, std::string_view json) {
      notes.emplace_back(std::string(kind), std::string(json));
    });
  }
  ~Listening() { platform::set_note_sink({}); }
};

std::vector<ecg> three() {
  return {test::make_record("first", {10, 20, 30, 40}), test::make_record("second", {-5, 60, 7}),
          test::make_record("Normal", {3, 90, 4, 2})};
}

TEST(Notes, SimulateGivesTheCodesAsTheRunBeganAndEachRecordsSeed) {
  test::TempDir dir;
  test::write_records(working_file, three());
  Listening l;
  HeadlessBackend b;
  // Composite noise and filter 4 (the run rewrites it to 2); the clock moves
  // on after start-up, so the first record draws from the start-up's seed.
  b.key('n').key('l').type("3").key('n').type("3").key('f').type("4");
  b.call([] { platform::set_fixed_time(2000); }).key('s').passes(1);
  EXPECT_EQ(test::run(b), ended_by_script);
  ASSERT_EQ(l.notes.size(), 1u);
  EXPECT_EQ(l.notes[0].first, "simulate");
  EXPECT_EQ(l.notes[0].second, "{\"lead\":3,\"noise\":3,\"filter\":4,\"records\":3,\"seeds\":[1000,2000,2000]}");
}

TEST(Notes, SimulateOfAnEmptyWorkingFileDrawsNoRecord) {
  test::TempDir dir;
  test::write_records(working_file, {}, 10);
  Listening l;
  HeadlessBackend b;
  b.key('n').key('s').passes(1);
  test::run(b);
  ASSERT_EQ(l.notes.size(), 1u);
  EXPECT_EQ(l.notes[0].second, "{\"lead\":1,\"noise\":4,\"filter\":0,\"records\":0,\"seeds\":[]}");
}

TEST(Notes, DetectQrsGivesTheReportsFiguresOfTheLastRecord) {
  test::TempDir dir;
  const std::vector<ecg> records = three();
  test::write_records(working_file, records);
  // The figures of a fresh detection on the last record's lead II, as the
  // first Detect QRS after start-up makes them.
  forget_detection();
  load_lead(records.back(), 1);
  const QrsResult r = qrs_analyse();
  ASSERT_GT(r.rmax, 0);

  Listening l;
  HeadlessBackend b;
  b.key('n').key('d').passes(1);
  test::run(b);
  ASSERT_EQ(l.notes.size(), 1u);
  EXPECT_EQ(l.notes[0].first, "qrs");
  EXPECT_EQ(l.notes[0].second, qrs_note(r, std::string("Normal")));
  const std::string& json = l.notes[0].second;
  EXPECT_NE(json.find("\"found\":true,\"name\":\"Normal\",\"normal\":true,\"rmax\":" + std::to_string(r.rmax) +
                      ",\"rtime\":" + std::to_string(r.rtime)),
            std::string::npos)
      << json;

  test::write_records(working_file, {});
  Listening none;
  HeadlessBackend again;
  again.key('n').key('d').passes(1);
  test::run(again);
  ASSERT_EQ(none.notes.size(), 1u);
  EXPECT_EQ(none.notes[0].second, "{\"found\":false}");
}

TEST(Notes, FileNamesTheChosenFileOnlyWhenItBecameTheWorkingFile) {
  test::TempDir dir;
  test::write_records(working_file, three());
  test::write_records("two\"q\".dat", three());
  Listening l;
  HeadlessBackend b;
  b.key('f').type("missing.dat").key(13).key('f').type("two\"q\".dat").passes(1);
  test::run(b);
  ASSERT_EQ(l.notes.size(), 1u);
  EXPECT_EQ(l.notes[0].first, "file");
  EXPECT_EQ(l.notes[0].second, "{\"name\":\"two\\\"q\\\".dat\"}");
}

TEST(Notes, JsonStringsEscapeQuotesBackslashesAndControlBytes) {
  const std::array<std::pair<std::string, std::string>, 4> cases{{
      {"", "\"\""},
      {"ptb_mi.dat", "\"ptb_mi.dat\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {std::string("t\tn\n\x01", 5), "\"t\\u0009n\\u000a\\u0001\""},
  }};
  for (const auto& [text, json] : cases) EXPECT_EQ(platform::json_string(text), json) << text;
}

}  // namespace
}  // namespace ecg
