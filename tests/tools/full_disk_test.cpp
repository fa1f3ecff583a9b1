// Every output of ecg-tool on a disk that fills up halfway: status 2, the
// cause in words, and nothing half-written left (not the output, not a
// temporary file); with room, the same command writes the whole file.
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace
}  // namespace ecg
