// The design and noise options of simulate, render, export and sheet on the
// command line: the program's filters as designs give the same output and
// the same screen, other designs change both, bad values are refused.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "tests/tools/tool_support.h"

namespace fs = std::filesystem;

namespace ecg {
namespace {

const std::string ptb = std::string(ECG_TEST_DATA) + "/../../samples/ptb_mi.dat";

std::string out_of(const std::vector<std::string>& args) {
  const test::ToolRun run = test::run_tool(args);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  return run.out;
}

TEST(DesignOptions, TheProgramsFiltersAsDesignsGiveTheSameRunAndScreen) {
  test::TempDir dir;
  struct Case {
    const char* filter;
    const char* design;
  };
  for (const Case& c : {Case{"1", "lowpass:30"}, Case{"2", "bandstop:23.5-26.5"}, Case{"3", "highpass:0.75"}}) {
    SCOPED_TRACE(c.design);
    for (const char* command : {"simulate", "export"}) {
      std::vector<std::string> base{command, ptb, "--noise", "3", "--lead", "V1", "--seed", "9"};
      if (std::string(command) == "export") base.insert(base.end(), {"-o", "-"});
      std::vector<std::string> by_code = base, by_design = base;
      by_code.insert(by_code.end(), {"--filter", c.filter});
      by_design.insert(by_design.end(), {"--design", c.design, "--window", "blackman"});
      EXPECT_EQ(out_of(by_design), out_of(by_code)) << command;
    }
  }
  ASSERT_EQ(test::run_tool({"render", ptb, "--noise", "0", "--filter", "1", "--seed", "9", "-o", "code.png"}).status, 0);
  ASSERT_EQ(test::run_tool({"render", ptb, "--noise", "0", "--design", "lowpass:30", "--seed", "9", "-o", "design.png"})
                .status,
            0);
  ASSERT_EQ(test::run_tool({"render", ptb, "--noise", "0", "--design", "lowpass:10", "--taps", "41", "--seed", "9",
                            "-o", "other.png"})
                .status,
            0);
  EXPECT_EQ(test::read_bytes("design.png"), test::read_bytes("code.png"));
  EXPECT_NE(test::read_bytes("other.png"), test::read_bytes("code.png"));

  // Another design and no smoothing change the run; the codes alone do not
  // see the options.
  const std::vector<std::string> base{"simulate", ptb, "--record", "2", "--noise", "1", "--seed", "9"};
  std::vector<std::string> narrow = base, rough = base, code = base;
  narrow.insert(narrow.end(), {"--design", "bandstop:24-26", "--taps", "101", "--window", "kaiser:6"});
  rough.insert(rough.end(), {"--filter", "2", "--no-smoothing"});
  code.insert(code.end(), {"--filter", "2"});
  EXPECT_NE(out_of(narrow), out_of(code));
  EXPECT_NE(out_of(rough), out_of(code));
}

TEST(DesignOptions, BadValuesAreUsageErrors) {
  test::TempDir dir;
  test::write_lesson_file();
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const std::array<Case, 7> cases{{
      {{"simulate", "lesson.dat", "--design", "lowpass:70"},
       "ecg-tool: --design 'lowpass:70': must be TYPE:F1 (lowpass, highpass) or TYPE:F1-F2 (bandpass, bandstop), "
       "cut-offs in Hz with 0 < F1 < F2 < 62.5\n"},
      {{"simulate", "lesson.dat", "--design", "lowpass:30", "--filter", "1"},
       "ecg-tool: --design: takes the place of --filter; give one of them\n"},
      {{"export", "lesson.dat", "-o", "-", "--taps", "51"},
       "ecg-tool: --taps: only with --design (the program's filters are the lead's length)\n"},
      {{"render", "lesson.dat", "-o", "x.png", "--window", "hann"},
       "ecg-tool: --window: only with --design (the program's filters use the Blackman window)\n"},
      {{"sheet", "lesson.dat", "-o", "x.pdf", "--design", "lowpass:30", "--taps", "0"},
       "ecg-tool: --taps '0': must be a whole number from 1 to 230\n"},
      {{"simulate", "lesson.dat", "--design", "lowpass:30", "--taps", "231"},
       "ecg-tool: --taps '231': must be a whole number from 1 to 230\n"},
      {{"simulate", "lesson.dat", "--design", "bandpass:5-15", "--window", "kaiser:x"},
       "ecg-tool: --window 'kaiser:x': must be rect, hann, hamming, blackman or kaiser:BETA (0 <= BETA <= 50)\n"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const test::ToolRun run = test::run_tool(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(fs::exists("x.png"));
  EXPECT_FALSE(fs::exists("x.pdf"));
}

}  // namespace
}  // namespace ecg
