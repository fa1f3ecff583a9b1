// What the program tells a page beside the screen about its own commands:
// Simulate's codes and per-record seeds, the QRS report's figures, the file
// File chose, the codes the forms leave.
#include <gtest/gtest.h>

#include <array>
#include <optional>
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
  // The texts of the notes of one kind, in order.
  std::vector<std::string> of(const std::string& kind) const {
    std::vector<std::string> out;
    for (const auto& [k, json] : notes)
      if (k == kind) out.push_back(json);
    return out;
  }
};

std::vector<ecg> three() {
  return {test::make_record("first", {10, 20, 30, 40}), test::make_record("second", {-5, 60, 7}),
          test::make_record("Normal", {3, 90, 4, 2})};
}

// A page that listens (the web edition's bench) runs Simulate its own way:
// the codes of the run, which a lesson's expect lines read, are kept all the
// same.
TEST(Notes, ARunWithAListenerKeepsTheCodesItRanWith) {
  test::TempDir dir;
  test::write_records(working_file, three());
  for (const bool listening : {false, true}) {
    SCOPED_TRACE(listening);
    std::optional<Listening> l;
    if (listening) l.emplace();
    HeadlessBackend b;
    int16_t seen[3] = {0, 0, 0};
    b.key('n').key('l').type("2").key('n').type("3").key('f').type("4").key('s');
    b.call([&] {
      seen[0] = sim_leadz;
      seen[1] = sim_ha;
      seen[2] = sim_p3;
    });
    EXPECT_EQ(test::run(b), ended_by_script);
    EXPECT_EQ(seen[0], 2);
    EXPECT_EQ(seen[1], 3);
    EXPECT_EQ(seen[2], 2);  // 4 as the run rewrote it
  }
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
  EXPECT_EQ(l.of("simulate"),
            std::vector<std::string>{"{\"lead\":3,\"noise\":3,\"filter\":4,\"records\":3,\"seeds\":[1000,2000,2000]}"});
}

TEST(Notes, CodesAtTheStartAndWhenAFormOrFileChangesThem) {
  test::TempDir dir;
  test::write_records(working_file, three());
  test::write_records("other.dat", three());
  Listening l;
  HeadlessBackend b;
  // A form that keeps its code says nothing; File resets the filter.
  b.key('n').key('l').type("1").key('l').type("2").key('f').type("4").key('m').key('f').type("other.dat").passes(1);
  test::run(b);
  const auto codes = [](int lead, const char* lead_name, int filter, const char* filter_name) {
    return "{\"lead\":" + std::to_string(lead) + ",\"noise\":4,\"filter\":" + std::to_string(filter) +
           ",\"lead_name\":\"" + lead_name + "\",\"noise_name\":\"none\",\"filter_name\":\"" + filter_name + "\"}";
  };
  EXPECT_EQ(l.of("codes"), (std::vector<std::string>{
                               codes(1, "II", 0, "none"),
                               codes(2, "V1", 0, "none"),
                               codes(2, "V1", 4, "band-reject (+ high-pass with composite noise)"),
                               codes(2, "V1", 0, "none"),
                           }));
}

TEST(Notes, SimulateOfAnEmptyWorkingFileDrawsNoRecord) {
  test::TempDir dir;
  test::write_records(working_file, {}, 10);
  Listening l;
  HeadlessBackend b;
  b.key('n').key('s').passes(1);
  test::run(b);
  EXPECT_EQ(l.of("simulate"), std::vector<std::string>{"{\"lead\":1,\"noise\":4,\"filter\":0,\"records\":0,\"seeds\":[]}"});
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
  ASSERT_EQ(l.of("qrs").size(), 1u);
  const std::string json = l.of("qrs")[0];
  EXPECT_EQ(json, qrs_note(r, std::string("Normal")));
  EXPECT_NE(json.find("\"found\":true,\"lead\":1,\"name\":\"Normal\",\"normal\":true,\"rmax\":" + std::to_string(r.rmax) +
                      ",\"rtime\":" + std::to_string(r.rtime)),
            std::string::npos)
      << json;

  test::write_records(working_file, {});
  Listening none;
  HeadlessBackend again;
  again.key('n').key('d').passes(1);
  test::run(again);
  EXPECT_EQ(none.of("qrs"), std::vector<std::string>{"{\"found\":false}"});
}

TEST(Notes, FileNamesTheChosenFileOnlyWhenItBecameTheWorkingFile) {
  test::TempDir dir;
  test::write_records(working_file, three());
  test::write_records("two\"q\".dat", three());
  Listening l;
  HeadlessBackend b;
  b.key('f').type("missing.dat").key(13).key('f').type("two\"q\".dat").passes(1);
  test::run(b);
  EXPECT_EQ(l.of("file"), std::vector<std::string>{"{\"name\":\"two\\\"q\\\".dat\"}"});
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
