// `ecg-tool synth` as its own process: the preset list, what it writes
// (records, their names, the truth), the same bytes for the same command,
// and bad arguments refused before anything is written.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/record.h"
#include "tests/support/support.h"
#include "tests/tools/tool_support.h"
#include "text/number.h"
#include "tools/truth/truth.h"

namespace ecg {
namespace {

namespace fs = std::filesystem;

// Copies each record out of read_records' callback, in file order, and ignores the raw bytes that
// come with it. A read that stops early shows only as a shorter vector, so callers assert the size
// before they index.
std::vector<ecg> records_of(const std::string& path) {
  std::vector<ecg> out;
  read_records(path, [&](const ecg& r, const RecordBytes&) { out.push_back(r); });
  return out;
}

TEST(SynthCli, ListsThePresets) {
  const test::ToolRun run = test::run_tool({"synth", "--preset", "list"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The name is searched with two spaces before it and one after, so it must stand as a list entry
  // of its own; part of a longer word does not count.
  for (const char* k : {"normal", "brady", "tachy", "wide_qrs", "pvc", "afib", "st_elevation", "low_voltage"})
    EXPECT_NE(run.out.find(std::string("  ") + k + " "), std::string::npos) << k;
  const test::ToolRun help = test::run_tool({"synth", "--help"});
  EXPECT_NE(help.out.find("McSharry"), std::string::npos);
  EXPECT_NE(help.out.find("\"Wide QRS, bundle branch block\", 71, M"), std::string::npos) << help.out;
}

// Runs one command twice with only the output names changed, so the two pairs must agree byte for
// byte. A time, a path or unseeded randomness written into either file would break that.
TEST(SynthCli, WritesRecordsAndTruthTheSameEveryTime) {
  test::TempDir dir;
  const test::ToolRun run = test::run_tool({"synth", "--preset", "brady", "--records", "4", "--rate", "50", "--name",
                                            "A name that is longer than twenty-nine characters", "--age", "33",
                                            "--sex", "f", "-o", "a.dat", "--truth", "a.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("a.dat: 4 records of preset brady"), std::string::npos) << run.out;
  // Records have a fixed size with nothing before, between or after them, so the file's size alone
  // proves the count.
  EXPECT_EQ(fs::file_size("a.dat"), 4 * record_size);
  const auto records = records_of("a.dat");
  ASSERT_EQ(records.size(), 4u);
  // The kept part has 26 characters; the next word would bring it to 38, past the limit, so it
  // goes as a whole.
  EXPECT_EQ(records[0].name(), "A name that is longer than");  // cut at a word, 29 at most
  EXPECT_EQ(records[0].age, 33);
  // The lower-case f on the command line is stored as a capital.
  EXPECT_EQ(records[0].sex, 'F');
  for (const Lead* l : {&records[3].l2, &records[3].v1, &records[3].v4, &records[3].v6}) EXPECT_EQ(l->count, 230);
  std::string why;
  auto t = truth::read("a.json", why);
  ASSERT_TRUE(t) << why;
  ASSERT_EQ(t->records.size(), 4u);
  // The mean is optional in the truth, so its presence is asserted before the line below
  // dereferences it. It is the rate of the beats made, not the one typed, hence the tolerance of
  // 3.
  ASSERT_TRUE(t->mean_rate_bpm);
  EXPECT_NEAR(*t->mean_rate_bpm, 50, 3);
  // Searched in the raw text: this pins the spelling, the order of the keys and the lack of
  // spaces, which the parsed truth does not show.
  EXPECT_NE(test::read_text("a.json").find("\"preset\":\"brady\",\"rate_bpm\":50"), std::string::npos);
  ASSERT_EQ(test::run_tool({"synth", "--preset", "brady", "--records", "4", "--rate", "50", "--name",
                            "A name that is longer than twenty-nine characters", "--age", "33", "--sex", "f", "-o",
                            "b.dat", "--truth", "b.json"})
                .status,
            0);
  EXPECT_EQ(test::read_text("a.dat"), test::read_text("b.dat"));
  EXPECT_EQ(test::read_text("a.json"), test::read_text("b.json"));
  ASSERT_EQ(test::run_tool({"synth", "--preset", "brady", "--records", "4", "--seed", "2", "-o", "c.dat"}).status, 0);
  EXPECT_NE(test::read_text("a.dat"), test::read_text("c.dat"));
}

TEST(SynthCli, BadArgumentsAreRefusedAndNothingIsWritten) {
  test::TempDir dir;
  // A folder under the output's name has a good ending and passes the option checks, then fails
  // when the file is to be written. That is the difference between the two statuses: 1 for a
  // refused argument, 2 for a path that cannot be written.
  fs::create_directory("folder.dat");
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* err;  // a part of standard error
  };
  // The size must equal the number of rows. A larger one would add cases with no arguments and a
  // null err, and args.back() below needs at least one argument.
  const std::array<Case, 16> cases{{
      {{"-o", "x.txt"}, 1, "ecg-tool: -o 'x.txt': must end in .dat"},
      {{"-o", "x.dat", "--truth", "x.txt"}, 1, "ecg-tool: --truth 'x.txt': must end in .json"},
      {{"--preset", "sinus", "-o", "x.dat"}, 1, "ecg-tool: --preset 'sinus': no such preset (one of normal, brady"},
      {{"--records", "2"}, 1, "ecg-tool: synth: no output (-o OUT.dat)"},
      {{"--rate", "300", "-o", "x.dat"}, 1, "ecg-tool: --rate '300': must be a rate from 20 to 250"},
      {{"--rate", "fast", "-o", "x.dat"}, 1, "--rate 'fast'"},
      {{"--rate-sd", "-1", "-o", "x.dat"}, 1, "ecg-tool: --rate-sd '-1': must be a standard deviation"},
      {{"--qrs-width", "0.5", "-o", "x.dat"}, 1, "ecg-tool: --qrs-width '0.5': must be a QRS width from 0.04"},
      {{"--records", "0", "-o", "x.dat"}, 1, "ecg-tool: --records '0': must be a whole number from 1 to 100000"},
      {{"--seed", "-3", "-o", "x.dat"}, 1, "ecg-tool: --seed '-3'"},
      {{"--age", "151", "-o", "x.dat"}, 1, "ecg-tool: --age '151'"},
      {{"--sex", "X", "-o", "x.dat"}, 1, "ecg-tool: --sex 'X': must be M or F"},
      {{"-o", "x.dat", "--truth", "./x.dat"}, 1, "ecg-tool: --truth './x.dat': must end in .json"},
      {{"-o", "folder.dat"}, 2, "ecg-tool: folder.dat: "},
      {{"-o", "missing/x.dat", "--truth", "x.json"}, 2, "ecg-tool: missing/x.dat: "},
      {{"-o", "x.dat", "--truth", "missing/x.json"}, 2, "ecg-tool: missing/x.json: "},
  }};
  for (const Case& c : cases) {
    std::vector<std::string> args{"synth"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.back());
    const test::ToolRun run = test::run_tool(args);
    EXPECT_EQ(run.status, c.status);
    // Only a part is compared, because some messages go on after it, such as the list of presets
    // or the reason a path failed.
    EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    // Checked for each case, including the last two, where one path of the pair is good and the
    // other is not: the good one must not be left behind alone.
    EXPECT_FALSE(fs::exists("x.dat"));
    EXPECT_FALSE(fs::exists("x.json"));
  }
}

// samples/ holds what scripts/make_samples.sh makes: keep both in step.
// Where the bounds of the RR interval change the rhythm asked for, synth
// says so, and the truth gives the rate the records have.
TEST(SynthCli, ARateTheIntervalsCannotHoldIsNamedAndTheTruthHasTheRateMade) {
  test::TempDir dir;
  struct Case {
    std::vector<std::string> rate;
    bool held;
  };
  // An interval is 60 / rate seconds. 250/min asks for 0.24 s, and with no spread the beats are
  // held to 0.25 s, which is 240/min. 20/min is 3 s, the longest interval itself: slower swings
  // are cut off and faster ones stay, so the mean rises above 20. 70/min is about 0.86 s, well
  // inside the bounds.
  const std::array<Case, 3> cases{{
      {{"--rate", "250", "--rate-sd", "0"}, true},  // 0.24 s is below the shortest interval
      {{"--rate", "20", "--rate-sd", "40"}, true},  // swings past the longest
      {{"--rate", "70"}, false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate[1]);
    std::vector<std::string> args{"synth", "--records", "20", "-o", "r.dat", "--truth", "r.json"};
    args.insert(args.end(), c.rate.begin(), c.rate.end());
    const test::ToolRun run = test::run_tool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string why;
    const auto t = truth::read("r.json", why);
    ASSERT_TRUE(t && t->mean_rate_bpm) << why;
    // One decimal, as the tool prints it, so that the number from the truth can be looked for in
    // both standard output and the warning.
    const std::string mean = text::trimmed(*t->mean_rate_bpm, 1);
    EXPECT_NE(run.out.find("(mean " + mean + ")"), std::string::npos) << run.out;
    if (c.held) {
      // Holding the beats is a warning, not an error: the status was 0 above and the files are
      // written, but standard error has to open with it.
      EXPECT_EQ(run.err.rfind("ecg-tool: warning: ", 0), 0u) << run.err;
      EXPECT_NE(run.err.find("beats held to an RR interval of 0.25 to 3 s (240 to 20/min): the records' mean rate is " +
                             mean + "/min, not " + c.rate[1] + ", and the truth gives that rate\n"),
                std::string::npos)
          << run.err;
      // Makes sure the case really moves the rate: for 250/min held to 240/min the gap is 10,
      // twice what is asked here.
      EXPECT_GT(std::fabs(*t->mean_rate_bpm - std::stod(c.rate[1])), 5.0);
    } else {
      EXPECT_EQ(run.err, "");
    }
  }
}

// Readers take every file the writers may make: a file just past the old
// reading limit of 64 MiB (35678 records, 18 h) is read like any other, and
// synth's and import's limits are that of the readers.
TEST(SynthCli, EveryFileAWriterMayMakeIsRead) {
  test::TempDir dir;
  test::write_lesson_file("one.dat", 1);
  // The bytes of a one-record file. As records simply follow one another, repeating them gives a
  // valid file of any length without running synth for it.
  const std::string one = test::read_text("one.dat");
  {
    // The stream lives in a block of its own so that it is flushed and closed before the tool
    // opens the file; otherwise the last records could be missing.
    std::ofstream out("long.dat", std::ios::binary);
    for (int k = 0; k < 35678; ++k) out.write(one.data(), static_cast<std::streamsize>(record_size));
  }
  const test::ToolRun info = test::run_tool({"info", "long.dat", "--format", "json"});
  EXPECT_EQ(info.status, 0) << info.err;
  // Records are numbered from 1, so this asks for the very last one and proves that the end of the
  // file is reached.
  const test::ToolRun last = test::run_tool({"simulate", "long.dat", "--record", "35678"});
  EXPECT_EQ(last.status, 0) << last.err;
  // One more than the limit must be refused as an argument. The message spells out 100001 and
  // 100000, so a change of max_records_in_file needs a change of the text below too.
  const test::ToolRun over = test::run_tool({"synth", "--records", std::to_string(max_records_in_file + 1), "-o", "x.dat"});
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, "ecg-tool: --records '100001': must be a whole number from 1 to 100000\n");
}

// Makes the committed samples again with the same options and compares the bytes. Any change to
// the generator, the record layout or the truth's JSON fails here until the samples are made anew.
TEST(SynthCli, SamplesAreWhatTheToolMakes) {
  const std::string samples = std::string(ECG_TEST_DATA) + "/../../samples/";
  test::TempDir dir;
  for (const char* preset : {"normal", "brady", "tachy", "wide_qrs", "pvc", "afib", "st_elevation", "low_voltage"}) {
    SCOPED_TRACE(preset);
    const std::string name = std::string("syn_") + preset;
    // The 5 records and seed 1 are part of what is compared: other values give other files.
    const test::ToolRun run = test::run_tool(
        {"synth", "--preset", preset, "--records", "5", "--seed", "1", "-o", name + ".dat", "--truth", name + ".json"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::read_text(name + ".dat"), test::read_text(samples + name + ".dat"));
    EXPECT_EQ(test::read_text(name + ".json"), test::read_text(samples + name + ".json"));
  }
  const test::ToolRun run =
      test::run_tool({"import", std::string(ECG_TEST_DATA) + "/wfdb/100.hea", "-o", "m.dat", "--windows", "5", "--name",
                      "Normal", "--annotations", "atr", "--truth", "m.json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(test::read_text("m.json"), test::read_text(samples + "mit100_normal.json"));
  // The noise-free samples grade as the QRS width table of docs/synth.md says: every R found.
  const test::ToolRun score = test::run_tool({"score", samples + "syn_normal.dat", "--truth", samples + "syn_normal.json"});
  EXPECT_NE(score.out.find("a true R in 5 (100%)"), std::string::npos) << score.out;
}

}  // namespace
}  // namespace ecg
