// What `export --help` says of its columns' units holds: filtered_mV is a
// whole number of record units after the smoothing, and not without it;
// noisy_mV is not.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/tools/tool_support.h"

namespace fs = std::filesystem;

namespace ecg {
namespace {

// Whether every value of CSV column `column` (from 0) is a multiple of 0.02.
bool whole_units(const std::string& csv, int column) {
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  bool every = true;
  int rows = 0;
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::string cell;
    for (int k = 0; k <= column; ++k) std::getline(row, cell, ',');
    const double units = std::stod(cell) / 0.02;
    every = every && std::fabs(units - std::round(units)) < 1e-6;
    ++rows;
  }
  EXPECT_GT(rows, 100);
  return every;
}

TEST(ExportUnits, FilteredIsWholeUnitsOnlyAfterTheSmoothing) {
  test::TempDir dir;
  fs::copy_file(std::string(ECG_TEST_DATA) + "/../../samples/mit100_normal.dat", "n.dat");
  struct Case {
    std::vector<std::string> args;
    bool noisy_whole, filtered_whole;
  };
  const std::array<Case, 4> cases{{
      {{"--noise", "0", "--filter", "1"}, false, true},
      {{"--noise", "2", "--filter", "3"}, false, true},
      {{"--noise", "0", "--filter", "1", "--no-smoothing"}, false, false},
      {{"--noise", "1", "--filter", "0"}, false, false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args[3] + (c.args.size() > 4 ? " " + c.args[4] : ""));
    std::vector<std::string> args{"export", "n.dat", "--record", "1", "--seed", "5", "-o", "-"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::ToolRun run = test::run_tool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(whole_units(run.out, 3)) << "raw_mV is the record's own";
    EXPECT_EQ(whole_units(run.out, 4), c.noisy_whole);
    EXPECT_EQ(whole_units(run.out, 5), c.filtered_whole);
  }
}

}  // namespace
}  // namespace ecg
