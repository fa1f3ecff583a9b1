// Every output of ecg-tool on a disk that fills up halfway: status 2, the
// cause in words, and nothing half-written left (not the output, not a
// temporary file); with room, the same command writes the whole file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/tools/tool_support.h"

namespace ecg {
namespace {

namespace fs = std::filesystem;

TEST(ToolFullDisk, NoOutputIsHalfWritten) {
  test::TempDir dir;
  fs::copy_file(std::string(ECG_TEST_DATA) + "/../../samples/ptb_mi.dat", "ptb_mi.dat");
  const std::string hea = std::string(ECG_TEST_DATA) + "/wfdb/s0010_re.hea";
  // 8 KB: less than any of these outputs.
  test::SmallDisk disk("small", 8);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const std::vector<Case> cases{
      {{"sheet", "ptb_mi.dat", "-o", "small/x.pdf"}, "ecg-tool: small/x.pdf: cannot write: No space left on device\n"},
      {{"sheet", "ptb_mi.dat", "-o", "small/x.svg"}, "ecg-tool: small/x.svg: cannot write: No space left on device\n"},
      {{"sheet", "ptb_mi.dat", "-o", "small/x.png"}, "ecg-tool: small/x.png: cannot write: No space left on device\n"},
      {{"render", "ptb_mi.dat", "--scale", "4", "-o", "small/x.png"},
       "ecg-tool: small/x.png: cannot write the picture: No space left on device\n"},
      {{"import", hea, "-o", "small/x.dat"}, "ecg-tool: small/x.dat: cannot write: No space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    ASSERT_TRUE(disk.resize(8));
    const test::ToolRun full = test::run_tool(c.args);
    EXPECT_EQ(full.status, 2);
    EXPECT_EQ(full.err, c.err);
    EXPECT_TRUE(fs::is_empty("small"));
    // The same with room: the disk was the only trouble.
    ASSERT_TRUE(disk.resize(8192));
    const test::ToolRun room = test::run_tool(c.args);
    EXPECT_EQ(room.status, 0) << room.err;
    EXPECT_GT(fs::file_size(c.args.back()), 8u << 10);
    fs::remove(c.args.back());
  }
}

// A record file and its truth as a pair: on a disk that fills at any point
// of writing a new pair, both files keep the old pair's bytes (or, where the
// new pair fitted, both hold the new one); never one of each.
TEST(ToolFullDisk, ARecordFileAndItsTruthChangeTogetherOrNotAtAll) {
  test::TempDir dir;
  const std::string hea = std::string(ECG_TEST_DATA) + "/wfdb/100.hea";
  struct Case {
    const char* what;
    std::vector<std::string> old_pair, new_pair;  // each writes small/a.dat and small/a.json
  };
  const std::vector<Case> cases{
      {"synth",
       {"synth", "--records", "1", "-o", "small/a.dat", "--truth", "small/a.json"},
       {"synth", "--records", "30", "--seed", "2", "-o", "small/a.dat", "--truth", "small/a.json"}},
      {"import",
       {"import", hea, "--windows", "1", "-o", "small/a.dat", "--annotations", "atr", "--truth", "small/a.json"},
       {"import", hea, "--start", "20", "--windows", "30", "-o", "small/a.dat", "--annotations", "atr", "--truth",
        "small/a.json"}},
  };
  test::SmallDisk disk("small", 64);
  if (!disk.mounted()) GTEST_SKIP() << disk.why();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The two pairs' bytes, made with room.
    ASSERT_TRUE(disk.resize(1024));
    ASSERT_EQ(test::run_tool(c.new_pair).status, 0);
    const std::string new_dat = test::read_text("small/a.dat"), new_json = test::read_text("small/a.json");
    ASSERT_EQ(test::run_tool(c.old_pair).status, 0);
    const std::string old_dat = test::read_text("small/a.dat"), old_json = test::read_text("small/a.json");
    const auto used_kb = static_cast<int>((old_dat.size() + old_json.size()) / 1024) + 8;
    // From no room for the new pair to room for all of it, 4 KB at a time:
    // the disk fills while one file or the other is written or synced, or
    // (the new truth being larger than the old record file) after one of
    // them has replaced its old file.
    int refused = 0;
    for (int kb = used_kb; kb < used_kb + 2 * static_cast<int>((new_dat.size() + new_json.size()) / 1024) + 16; kb += 4) {
      SCOPED_TRACE(std::to_string(kb) + " KB");
      ASSERT_TRUE(disk.resize(1024));
      std::ofstream("small/a.dat", std::ios::binary) << old_dat;
      std::ofstream("small/a.json", std::ios::binary) << old_json;
      ASSERT_TRUE(disk.resize(kb));
      const test::ToolRun run = test::run_tool(c.new_pair);
      const std::string dat = test::read_text("small/a.dat"), json = test::read_text("small/a.json");
      if (run.status == 0) {
        EXPECT_EQ(dat, new_dat);
        EXPECT_EQ(json, new_json);
        continue;
      }
      ++refused;
      EXPECT_EQ(run.status, 2);
      EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
      EXPECT_TRUE(dat == old_dat && json == old_json) << "the old pair, both files as they were";
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& e : fs::directory_iterator("small")) ++entries;
      EXPECT_EQ(entries, 2u) << "no temporary file left";
    }
    EXPECT_GT(refused, 0) << "the disk was full for some of the sizes";
  }
}

}  // namespace
}  // namespace ecg
