// `ecg-tool score` as its own process: the program's detection on a
// noise-free synthetic record finds every R; truth without amplitudes or
// widths (from annotations) is graded on R times alone; mismatched and bad
// inputs are refused.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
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
  std::filesystem::create_directory("folder.json");
  // 2 MiB of blanks: more than a limit of 1 MiB before any JSON.
  std::ofstream("big.json") << std::string(2u << 20, ' ') << "{\"records\":[]}";
  std::ofstream("ii.json") << "{\"records\":[{\"leads\":{\"II\":[]}},{\"leads\":{\"II\":[]}},{\"leads\":{\"II\":[]}}]}";
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;
  };
  const std::array<Case, 11> cases{{
      {{"n.dat", "--truth", "two.json"}, 2, "ecg-tool: two.json: has 2 records, n.dat 3; give the truth made with this file\n"},
      {{"n.dat", "--truth", "bad.json"}, 2, "ecg-tool: bad.json: not JSON (at byte 14)\n"},
      {{"n.dat", "--truth", "folder.json"}, 2, "ecg-tool: folder.json: is a folder; give a truth file (.json)\n"},
      {{"n.dat", "--truth", "big.json", "--max-size", "1"}, 2,
       "ecg-tool: big.json: is 2097166 bytes, more than 1 MiB (--max-size to allow more)\n"},
      // Read as a stream, a device is refused at its first byte, never read whole.
      {{"n.dat", "--truth", "/dev/zero"}, 2, "ecg-tool: /dev/zero: not JSON (at byte 1)\n"},
      {{"n.dat", "--truth", "n.json", "--max-size", "0"}, 1,
       "ecg-tool: --max-size '0': must be a whole number of MiB from 1 to 1048576\n"},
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

TEST(ScoreCli, GradesATruthOnlyAgainstItsOwnRecordFile) {
  test::TempDir dir;
  ASSERT_EQ(test::run_tool({"synth", "--records", "3", "-o", "a.dat", "--truth", "a.json"}).status, 0);
  ASSERT_EQ(test::run_tool({"synth", "--records", "3", "--seed", "2", "-o", "b.dat"}).status, 0);
  // Same record count, another file: refused with both named.
  const test::ToolRun other = test::run_tool({"score", "b.dat", "--truth", "a.json"});
  EXPECT_EQ(other.status, 2);
  EXPECT_EQ(other.out, "");
  EXPECT_NE(other.err.find("ecg-tool: a.json: is the truth of another record file (5643 bytes, FNV-1a "),
            std::string::npos)
      << other.err;
  EXPECT_NE(other.err.find("not of b.dat (5643 bytes, FNV-1a "), std::string::npos) << other.err;
  EXPECT_NE(other.err.find("--force to grade anyway"), std::string::npos);
  const test::ToolRun forced = test::run_tool({"score", "b.dat", "--truth", "a.json", "--force"});
  EXPECT_EQ(forced.status, 0) << forced.err;
  EXPECT_NE(forced.out.find("summary: 3 records"), std::string::npos);
  const test::ToolRun own = test::run_tool({"score", "a.dat", "--truth", "a.json"});
  EXPECT_EQ(own.status, 0);
  EXPECT_EQ(own.err, "");
  // A truth of the format before it named its file still scores, with a note.
  std::string text = test::read_text("a.json");
  text.erase(text.find(",\n\"record_file\""), text.rfind('}') - text.find(",\n\"record_file\""));
  text.erase(0, std::string("{\"format\":2,").size());
  std::ofstream("old.json") << "{" << text;
  const test::ToolRun old = test::run_tool({"score", "b.dat", "--truth", "old.json"});
  EXPECT_EQ(old.status, 0) << old.err;
  EXPECT_EQ(old.err,
            "ecg-tool: note: old.json does not name the record file it belongs to (an older truth); graded against "
            "b.dat as given\n");
  // Any byte of the record file changed is another file.
  std::string dat = test::read_text("a.dat");
  dat[100] ^= 1;
  std::ofstream("a.dat", std::ios::binary) << dat;
  EXPECT_EQ(test::run_tool({"score", "a.dat", "--truth", "a.json"}).status, 2);
}

TEST(ScoreCli, LeavesOutRecordsTheTruthDoesNotAnnotateAndKeepsRowsWhole) {
  test::TempDir dir;
  ASSERT_EQ(test::run_tool({"synth", "--records", "3", "-o", "n.dat"}).status, 0);
  // Record 2 past the end of the annotations; record 0's values too large
  // for any fixed column.
  std::ofstream("t.json") << "{\"records\":[{\"leads\":{\"II\":[{\"r_time_s\":1e300,\"r_amplitude_mv\":-1e300,"
                             "\"qrs_onset_s\":-1e300,\"qrs_end_s\":1e300}]}},"
                             "{\"leads\":{\"II\":[]}},{\"annotated\":false,\"leads\":{\"II\":[]}}]}";
  const test::ToolRun run = test::run_tool({"score", "n.dat", "--truth", "t.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = run.out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(run.out.substr(at, nl - at));
  // The heading, the columns, a row per record and the summary.
  ASSERT_EQ(lines.size(), 6u) << run.out;
  EXPECT_EQ(lines[2].find("     1 "), 0u) << lines[2];  // the record, counted from 1
  // Four values of 301 digits each, whole.
  EXPECT_GT(lines[2].size(), 4u * 301) << lines[2];
  EXPECT_NE(lines[4].find("not annotated"), std::string::npos) << lines[4];
  EXPECT_EQ(lines[5].find("summary: 3 records, 1 not annotated and left out, a true R in 0 ("), 0u) << lines[5];
  const test::ToolRun json = test::run_tool({"score", "n.dat", "--truth", "t.json", "--format", "json"});
  EXPECT_NE(json.out.find("\"true_r\":false,\"annotated\":false"), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"summary\":{\"records\":3,\"true_r\":0,\"annotated\":2,"), std::string::npos);
}

}  // namespace
}  // namespace ecg
