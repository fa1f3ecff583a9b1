// `ecg-tool score` as its own process: the program's detection on a
// noise-free synthetic record finds every R; truth without amplitudes or
// widths (from annotations) is graded on R times alone; mismatched and bad
// inputs are refused.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/tools/tool_support.h"
#include "tools/truth/truth.h"

namespace ecg {
namespace {

TEST(ScoreCli, FindsEveryROfANoiseFreeNormalRecord) {
  test::TempDir dir;
  ASSERT_EQ(test::run_tool({"synth", "--records", "12", "-o", "n.dat", "--truth", "n.json"}).status, 0);
  const test::ToolRun run = test::run_tool({"score", "n.dat", "--truth", "n.json", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"summary\":{\"records\":12,\"true_r\":12,"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("\"true_r\":false"), std::string::npos);
  // The text form says the same, record by record.
  const test::ToolRun text = test::run_tool({"score", "n.dat", "--truth", "n.json"});
  ASSERT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("summary: 12 records, a true R in 12 (100%)"), std::string::npos) << text.out;
  // V1's largest deflection is its S wave, still within the window of its beat.
  const test::ToolRun v1 = test::run_tool({"score", "n.dat", "--truth", "n.json", "--lead", "v1", "--format", "json"});
  EXPECT_NE(v1.out.find("\"lead\":\"V1\""), std::string::npos);
  EXPECT_NE(v1.out.find("\"true_r\":12,"), std::string::npos) << v1.out;
}

TEST(ScoreCli, GradesRTimesAloneWhenTheTruthHasNoMore) {
  test::TempDir dir;
  ASSERT_EQ(test::run_tool({"synth", "--records", "2", "-o", "n.dat"}).status, 0);
  // Beats as annotations give them: a time and a type, lead II only; the
  // second record's beat is far from any R the program can find.
  std::ofstream("a.json") << "{\"records\":[{\"index\":0,\"start_s\":0,\"leads\":{\"II\":[{\"r_time_s\":0.1,"
                             "\"type\":\"N\"},{\"r_time_s\":0.93,\"type\":\"N\"},{\"r_time_s\":1.79,\"type\":\"A\"}]}},"
                             "{\"index\":1,\"start_s\":1.84,\"leads\":{\"II\":[{\"r_time_s\":1.835,\"type\":\"V\"}]}}]}";
  const test::ToolRun run = test::run_tool({"score", "n.dat", "--truth", "a.json", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"truth_r_amplitude_mv\":null"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"truth_qrs_width_s\":null"), std::string::npos);
  EXPECT_NE(run.out.find("\"true_r\":false"), std::string::npos);
  EXPECT_NE(run.out.find("\"r_amplitude_error_mv\":null"), std::string::npos);
  const test::ToolRun text = test::run_tool({"score", "n.dat", "--truth", "a.json"});
  EXPECT_NE(text.out.find(" no "), std::string::npos) << text.out;
}

TEST(ScoreCli, AnRNearTheCutMatchesTheBeatListedWithTheRecordBefore) {
  test::TempDir dir;
  ASSERT_EQ(test::run_tool({"synth", "--records", "2", "-o", "n.dat", "--truth", "n.json"}).status, 0);
  std::string why;
  auto t = truth::read("n.json", why);
  ASSERT_TRUE(t) << why;
  // Record 1's beats listed with record 0, on record 0's clock, as a truth
  // whose cut falls elsewhere would list them.
  for (int l = 0; l < truth::lead_count; ++l) {
    auto& from = t->records[1].leads[static_cast<std::size_t>(l)];
    for (truth::Beat b : from) {
      b.r_time_s += 1.84;
      *b.qrs_onset_s += 1.84;
      *b.qrs_end_s += 1.84;
      t->records[0].leads[static_cast<std::size_t>(l)].push_back(b);
    }
    from.clear();
  }
  std::FILE* f = std::fopen("moved.json", "w");
  ASSERT_NE(f, nullptr);
  truth::Writer w(f);
  ASSERT_TRUE(w.begin("{}"));
  for (const auto& r : t->records) ASSERT_TRUE(w.record(r));
  ASSERT_TRUE(w.finish(t->mean_rate_bpm));
  std::fclose(f);
  const test::ToolRun run = test::run_tool({"score", "n.dat", "--truth", "moved.json", "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\"true_r\":2,"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"truth_qrs_width_s\":0.0800,"), std::string::npos) << "the moved beat's own width";
}

TEST(ScoreCli, RefusesMismatchedAndBadInput) {
  test::TempDir dir;
  ASSERT_EQ(test::run_tool({"synth", "--records", "3", "-o", "n.dat", "--truth", "n.json"}).status, 0);
  ASSERT_EQ(test::run_tool({"synth", "--records", "2", "-o", "two.dat", "--truth", "two.json"}).status, 0);
  std::ofstream("bad.json") << "{\"records\": [";
  std::ofstream("ii.json") << "{\"records\":[{\"leads\":{\"II\":[]}},{\"leads\":{\"II\":[]}},{\"leads\":{\"II\":[]}}]}";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const std::array<Case, 7> cases{{
      {{"n.dat", "--truth", "two.json"}, 2, "ecg-tool: two.json: has 2 records, n.dat 3; give the truth made with this file\n"},
      {{"n.dat", "--truth", "bad.json"}, 2, "ecg-tool: bad.json: not JSON\n"},
      {{"n.dat", "--truth", "none.json"}, 2, "ecg-tool: none.json: cannot open for reading\n"},
      {{"n.dat", "--truth", "ii.json", "--lead", "V4"}, 2,
       "ecg-tool: ii.json: record 1 has no beats for lead V4; choose a lead it has with --lead\n"},
      {{"missing.dat", "--truth", "n.json"}, 2, "ecg-tool: missing.dat: no such file\n"},
      {{"n.dat", "--truth", "n.json", "--lead", "V2"}, 1, "ecg-tool: --lead 'V2': must be II, V1, V4, V6 or a code"},
      {{"n.dat", "--truth", "n.json", "--format", "csv"}, 1, "ecg-tool: --format 'csv': must be text or json\n"},
  }};
  for (const Case& c : cases) {
    std::vector<std::string> args{"score"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[2]);
    const test::ToolRun run = test::run_tool(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err.substr(0, std::string(c.err).size()), c.err);
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace ecg
