// The design and noise options of simulate, render, export and sheet on the
// command line: the program's filters as designs give the same output and
// the same screen, other designs change both, bad values are refused.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lab/options.h"
#include "lab/plan_text.h"
#include "tests/support/support.h"
#include "tests/tools/tool_support.h"

namespace fs = std::filesystem;

namespace ecg {
namespace {

const std::string ptb = std::string(ECG_TEST_DATA) + "/../../samples/ptb_mi.dat";

// Runs the tool and hands back its standard output, also requiring status 0 and an empty standard
// error, so a stray warning fails the calling test. The checks are EXPECT because gtest's ASSERT
// macros return without a value and cannot be used in a function that returns a string; after a
// failure the caller still gets whatever was printed.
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
      // Lead, noise and seed are the same on both sides, so the filter is the only thing that can
      // differ and the outputs can be compared as whole texts.
      std::vector<std::string> base{command, ptb, "--noise", "3", "--lead", "V1", "--seed", "9"};
      // `export` needs its output named; "-" sends the CSV to standard output, where out_of picks
      // it up.
      if (std::string(command) == "export") base.insert(base.end(), {"-o", "-"});
      std::vector<std::string> by_code = base, by_design = base;
      by_code.insert(by_code.end(), {"--filter", c.filter});
      by_design.insert(by_design.end(), {"--design", c.design, "--window", "blackman"});
      EXPECT_EQ(out_of(by_design), out_of(by_code)) << command;
    }
  }
  // The design is given here without --window or --taps, so equal pictures also show that a
  // design's defaults are those of the program's own filter. The third picture, from a design with
  // another cut-off and length, shows that the comparison can fail at all.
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
  // `narrow` differs from code 2 in all three design options at once: a band of 24-26 Hz instead
  // of 23.5-26.5, 101 taps, and a Kaiser window. `rough` keeps the code and only drops the
  // smoothing after it.
  std::vector<std::string> narrow = base, rough = base, code = base;
  narrow.insert(narrow.end(), {"--design", "bandstop:24-26", "--taps", "101", "--window", "kaiser:6"});
  rough.insert(rough.end(), {"--filter", "2", "--no-smoothing"});
  code.insert(code.end(), {"--filter", "2"});
  EXPECT_NE(out_of(narrow), out_of(code));
  EXPECT_NE(out_of(rough), out_of(code));
}

// The command line and the page's links read one table: every row is taken
// both ways, and the same bad value gets the same words, under the flag on
// the command line and under the key in a link.
TEST(LabOptionTable, CommandLineAndLinksReadTheSameRows) {
  struct Case {
    lab::Option option;
    const char* good;
    const char* bad;
    const char* needed;  // a link part the good value needs, or ""
  };
  // One case for each row of the option table. `bad` must be wrong by its own value, since it is
  // tried without the option it depends on; `good` must change the output of a run, since the last
  // check below compares outputs.
  const std::array<Case, 10> cases{{
      {lab::Option::design, "bandstop:20-30", "bandstop:30-20", ""},
      {lab::Option::taps, "31", "2.5", "design=lowpass:20"},
      {lab::Option::window, "kaiser:4", "gauss", "design=lowpass:20"},
      {lab::Option::symmetric, "1", "yes", "design=lowpass:20"},
      {lab::Option::unit_gain, "1", "2", "design=lowpass:20"},
      {lab::Option::smoothing, "0", "2", ""},
      {lab::Option::gain, "0.5", "101", ""},
      {lab::Option::mains, "60", "55", ""},
      {lab::Option::mains_mv, "0.4", "0", "mains=50"},
      {lab::Option::white, "12", "loud", ""},
  }};
  // A row added to the table without a case here fails at this count, so a new option cannot go
  // untested.
  ASSERT_EQ(cases.size(), lab::option_table().size());
  for (const Case& c : cases) {
    const lab::OptionRow& row = lab::option_row(c.option);
    SCOPED_TRACE(row.key);
    const std::string must = std::string("must be ") + row.must;
    // The link and the command line share the words of row.must but frame them differently: a link
    // gives "KEY 'bad' must be ...", the command line "ecg-tool: FLAG 'bad': must be ..." with a
    // colon after the value. The bad value comes without the option it needs, so this also fixes
    // the order of checks: a wrong value is reported before a missing companion.
    EXPECT_EQ(lab::parse_plan_text(std::string(row.key) + "=" + c.bad).error,
              std::string(row.key) + " '" + c.bad + "' " + must);
    // A row with flag_means has a flag that takes no value, so there is no bad value to give on
    // the command line; only its link form can be wrong.
    if (!row.flag_means) {
      const test::ToolRun run = test::run_tool({"simulate", ptb, row.flag, c.bad});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, std::string("ecg-tool: ") + row.flag + " '" + c.bad + "': " + must + "\n");
    }
    // A good value is taken both ways.
    std::string link = std::string(c.needed) + (*c.needed ? "&" : "") + row.key + "=" + c.good;
    // The needed part goes first, joined by "&": for the taps row the link starts with
    // "design=lowpass:20&". A row that needs nothing gives a link of one part.
    const lab::PlanText from_link = lab::parse_plan_text(link);
    ASSERT_EQ(from_link.error, "");
    // With a filter code where no design takes its place, so that the
    // smoothing after it runs.
    std::vector<std::string> base{"simulate", ptb, "--record", "2", "--noise", "3", "--seed", "7"};
    if (c.option != lab::Option::design && row.needs != lab::Option::design) base.insert(base.end(), {"--filter", "1"});
    std::vector<std::string> args = base;
    if (*c.needed) {
      const std::string needed = c.needed;
      // Turns the needed link part into its command-line form: "design=lowpass:20" is split at "="
      // into the key "design" and the value "lowpass:20", and the table gives the flag that
      // belongs to the key.
      const std::string key = needed.substr(0, needed.find('='));
      for (const lab::OptionRow& r : lab::option_table())
        if (key == r.key) args.insert(args.end(), {r.flag, needed.substr(needed.find('=') + 1)});
    }
    // Flags with a value get the same text as the link; a flag without one stands for its setting
    // by being there.
    if (!row.flag_means) args.insert(args.end(), {row.flag, c.good});
    else args.push_back(row.flag);  // the flag stands for smoothing=0
    EXPECT_TRUE(from_link.own);
    EXPECT_NE(out_of(args), out_of(base));
  }
}

// The design's switches (given only with a design, taking no value) are
// worded once, in the table: `design`'s help and the bench's boxes say so;
// no other row has such words.
TEST(LabOptionTable, TheDesignsSwitchesAreWordedInTheTable) {
  const test::ToolRun help = test::run_tool({"design", "--help"});
  ASSERT_EQ(help.status, 0);
  int switches = 0;
  for (const lab::OptionRow& row : lab::option_table()) {
    SCOPED_TRACE(row.key);
    // Having a flag without a value is not enough: the smoothing row has one too, but it does not
    // depend on a design, so it is not a switch and its `says` must be empty.
    const bool is_switch = row.flag_means && row.needs == lab::Option::design;
    EXPECT_EQ(*row.says != '\0', is_switch);
    if (!is_switch) continue;
    ++switches;
    // The blank after the flag keeps a longer flag with the same beginning from counting as a
    // match.
    EXPECT_NE(help.out.find(std::string(row.flag) + " "), std::string::npos);
    EXPECT_NE(help.out.find(row.says), std::string::npos);
  }
  EXPECT_EQ(switches, 2);  // --symmetric and --unit-gain
}

TEST(DesignOptions, BadValuesAreUsageErrors) {
  test::TempDir dir;
  test::write_lesson_file();
  using Case = test::ToolCase;  // usage errors all: status 1
  // The values sit just outside their limits where there is a range: 0 and 231 taps around 1 to
  // 230, and a cut-off of 70 Hz above the 62.5 Hz bound. The other cases are good values in a
  // wrong company: a design together with --filter, or --taps and --window without a design.
  const std::array<Case, 7> cases{{
      {{"simulate", "lesson.dat", "--design", "lowpass:70"}, 1,
       "ecg-tool: --design 'lowpass:70': must be TYPE:F1 (lowpass, highpass) or TYPE:F1-F2 (bandpass, bandstop), "
       "cut-offs in Hz with 0 < F1 < F2 < 62.5\n"},
      {{"simulate", "lesson.dat", "--design", "lowpass:30", "--filter", "1"}, 1,
       "ecg-tool: --design: takes the place of --filter; give one of them\n"},
      {{"export", "lesson.dat", "-o", "-", "--taps", "51"}, 1,
       "ecg-tool: --taps: only with --design (the program's filters are the lead's length)\n"},
      {{"render", "lesson.dat", "-o", "x.png", "--window", "hann"}, 1,
       "ecg-tool: --window: only with --design (the program's filters use the Blackman window)\n"},
      {{"sheet", "lesson.dat", "-o", "x.pdf", "--design", "lowpass:30", "--taps", "0"}, 1,
       "ecg-tool: --taps '0': must be a whole number from 1 to 230\n"},
      {{"simulate", "lesson.dat", "--design", "lowpass:30", "--taps", "231"}, 1,
       "ecg-tool: --taps '231': must be a whole number from 1 to 230\n"},
      {{"simulate", "lesson.dat", "--design", "bandpass:5-15", "--window", "kaiser:x"}, 1,
       "ecg-tool: --window 'kaiser:x': must be rect, hann, hamming, blackman or kaiser:BETA (0 <= BETA <= 50)\n"},
  }};
  test::expect_runs(cases);
  // The refused `render` and `sheet` runs named these outputs, and a usage error must come before
  // any file is made.
  EXPECT_FALSE(fs::exists("x.png"));
  EXPECT_FALSE(fs::exists("x.pdf"));
}

// Rows of an export, each split at its commas, header left out.
std::vector<std::vector<std::string>> rows_of(const std::string& csv) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(csv);
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    // Starting with one empty field and adding another at each comma keeps empty cells in place:
    // "a,,b" gives "a", "", "b", and a comma at the end gives a last empty field. Column numbers
    // used by the tests therefore stay right when a cell has no value.
    std::vector<std::string> f(1);
    for (char c : line)
      if (c == ',')
        f.emplace_back();
      else
        f.back() += c;
    rows.push_back(f);
  }
  return rows;
}

TEST(NoiseOptions, GainScalesTheChosenNoiseAndZeroIsNone) {
  test::TempDir dir;
  // Composite noise also asks the filter step for a second pass, so it is
  // compared without a filter.
  for (const char* filter : {"0", "2"}) {
    // Noise code 4 is the reference for no added noise: a gain of 0 on any other code must give
    // exactly this output for the same filter and seed.
    const std::string none = out_of({"simulate", ptb, "--noise", "4", "--filter", filter, "--seed", "11"});
    for (const char* noise : {"0", "1", "2", "3"}) {
      if (std::string(filter) != "0" && std::string(noise) == "3") continue;
      SCOPED_TRACE(std::string("noise ") + noise + " filter " + filter);
      const std::vector<std::string> base{"simulate", ptb, "--noise", noise, "--filter", filter, "--seed", "11"};
      std::vector<std::string> zero = base, one = base, twice = base;
      zero.insert(zero.end(), {"--noise-gain", "0"});
      one.insert(one.end(), {"--noise-gain", "1"});
      twice.insert(twice.end(), {"--noise-gain", "2"});
      EXPECT_EQ(out_of(zero), none);
      // A gain of 1 must equal leaving the option out, to the byte, which fixes the default.
      EXPECT_EQ(out_of(one), out_of(base));
      EXPECT_NE(out_of(twice), out_of(base));
    }
  }
}

TEST(NoiseOptions, MainsShowsAtItsFrequencyAndABandStopTakesItDown) {
  test::TempDir dir;
  struct Case {
    const char* hz;
    double at_hz;
    const char* design;
  };
  // The two frequencies fall differently on the spectrum, whose bins are 125/230 = 0.543 Hz apart:
  // 50 Hz is bin 92 exactly, while 60 Hz lies at 110.4, between two bins, so its energy spreads
  // and its peak reads lower.
  for (const Case& c : {Case{"50", 50.0, "bandstop:48-52"}, Case{"60", 60.0, "bandstop:58-62"}}) {
    SCOPED_TRACE(std::string(c.hz) + " Hz");
    const auto rows = rows_of(out_of({"export", ptb, "--record", "2", "--spectra", "--mains", c.hz, "--design",
                                      c.design, "--seed", "3", "-o", "-"}));
    // A spectrum of 230 samples has 230/2 + 1 = 116 bins, from 0 to 62.5 Hz.
    ASSERT_EQ(rows.size(), 116u);
    std::size_t peak = 0;
    double peak_db = -1e9;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const double hz = std::stod(rows[k][2]), db = std::stod(rows[k][4]);
      // The peak is looked for only within 5 Hz of the mains frequency, so that the strong low
      // frequencies of the heartbeat itself cannot be taken for it. Columns 2 to 5 are read as
      // frequency, raw, noisy and filtered level.
      if (std::fabs(hz - c.at_hz) <= 5.0 && db > peak_db) {
        peak = k;
        peak_db = db;
      }
    }
    // The peak may be off by one bin at most, which allows for 60 Hz lying between bins.
    EXPECT_NEAR(std::stod(rows[peak][2]), c.at_hz, 125.0 / 230);
    EXPECT_GT(peak_db, std::stod(rows[peak][3]) + 20) << "above the raw lead there";
    if (c.at_hz == 50.0) {
      // With no --mains-mv the amplitude is 0.2 mV, and 20 log10(0.2) is -13.98 dB. The level is
      // checked only at 50 Hz, because off a bin the peak would fall short of it.
      EXPECT_NEAR(peak_db, 20 * std::log10(0.2), 0.5);  // 0.2 mV, on a bin
    }
    EXPECT_LE(std::stod(rows[peak][5]), peak_db - 20) << "the band-stop design";
  }
  // A larger amplitude, a larger peak.
  const auto loud = rows_of(out_of({"export", ptb, "--record", "2", "--spectra", "--mains", "50", "--mains-mv", "1",
                                    "--seed", "3", "-o", "-"}));
  // Row 92 is the 50 Hz bin (92 x 125/230 = 50), and an amplitude of 1 mV is 0 dB there.
  EXPECT_NEAR(std::stod(loud[92][4]), 0.0, 0.5);
}

TEST(NoiseOptions, WhiteNoiseHasItsSignalToNoiseRatio) {
  test::TempDir dir;
  for (const double snr : {0.0, 10.0, 20.0}) {
    SCOPED_TRACE(snr);
    // Noise code 4 adds nothing of its own, so the difference between the noisy and raw columns is
    // the white noise alone.
    const auto rows = rows_of(out_of({"export", ptb, "--record", "3", "--noise", "4", "--white",
                                      std::to_string(snr), "--seed", "5", "-o", "-"}));
    double signal = 0, noise = 0;
    for (const auto& r : rows) {
      const double raw = std::stod(r[3]), noisy = std::stod(r[4]);
      signal += raw * raw;
      noise += (noisy - raw) * (noisy - raw);
    }
    // The ratio is one of powers, taken here as sums of squares over the same rows: 20 dB means
    // noise with a hundredth of the signal's power. The noise is random and the record short, so
    // the measured ratio only comes within 1.5 dB of the one asked for.
    EXPECT_NEAR(10 * std::log10(signal / noise), snr, 1.5);
  }
}

TEST(NoiseOptions, EveryNoiseRepeatsWithItsSeed) {
  test::TempDir dir;
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{"--mains", "60"}, {"--white", "6"}, {"--noise", "1", "--noise-gain", "3.5"}}) {
    SCOPED_TRACE(extra[0]);
    // `a` and `b` are the same command, and `other` differs in its seed alone: the first pair
    // shows that a run repeats, the second that the seed is really used.
    std::vector<std::string> a{"export", ptb, "-o", "-", "--seed", "21"}, b = a, other{"export", ptb, "-o", "-", "--seed", "22"};
    for (auto* v : {&a, &b, &other}) v->insert(v->end(), extra.begin(), extra.end());
    EXPECT_EQ(out_of(a), out_of(b));
    EXPECT_NE(out_of(a), out_of(other));
  }
}

TEST(NoiseOptions, BadValuesAreUsageErrors) {
  test::TempDir dir;
  test::write_lesson_file();
  using Case = test::ToolCase;  // usage errors all: status 1
  // The gain is tried on both sides of its range. Zero is a good gain (it means no noise) but not
  // a good mains amplitude, which must be above 0.
  const std::array<Case, 6> cases{{
      {{"simulate", "lesson.dat", "--noise-gain", "101"}, 1, "ecg-tool: --noise-gain '101': must be a number from 0 to 100\n"},
      {{"export", "lesson.dat", "-o", "-", "--noise-gain", "-1"}, 1,
       "ecg-tool: --noise-gain '-1': must be a number from 0 to 100\n"},
      {{"render", "lesson.dat", "-o", "x.png", "--mains", "55"}, 1, "ecg-tool: --mains '55': must be 50 or 60 (Hz)\n"},
      {{"sheet", "lesson.dat", "-o", "x.pdf", "--mains-mv", "0.5"}, 1, "ecg-tool: --mains-mv: only with --mains 50 or 60\n"},
      {{"simulate", "lesson.dat", "--mains", "50", "--mains-mv", "0"}, 1,
       "ecg-tool: --mains-mv '0': must be a number above 0 and at most 10 (mV)\n"},
      {{"simulate", "lesson.dat", "--white", "loud"}, 1, "ecg-tool: --white 'loud': must be a number from -40 to 100 (dB)\n"},
  }};
  test::expect_runs(cases);
  EXPECT_FALSE(fs::exists("x.png"));
  EXPECT_FALSE(fs::exists("x.pdf"));
}

TEST(DesignCommand, PrintsTheDesignAndItsMeasuresInBothFormats) {
  test::TempDir dir;
  const std::string csv = out_of({"design", "bandstop:48-52", "--taps", "151", "--window", "hamming", "--points", "200"});
  std::map<std::string, std::vector<std::vector<std::string>>> sections;
  // Groups the rows by the section name in their first column. A section that was not printed
  // comes out of the map as an empty list, so the counts below are what show that it is there.
  for (const auto& row : rows_of(csv)) sections[row[0]].push_back(row);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "section,index,freq_Hz,value");
  EXPECT_EQ(sections["h"].size(), 151u);
  // 200 points give 200/2 + 1 = 101 bins; the fine grid has its own fixed size whatever the number
  // of points.
  EXPECT_EQ(sections["bin_dB"].size(), 101u);
  EXPECT_EQ(sections["fine_dB"].size(), 1024u);
  ASSERT_EQ(sections["edge_6dB"].size(), 2u);
  // The edges may lie up to one bin, 125/200 = 0.625 Hz, from the cut-offs asked for.
  EXPECT_NEAR(std::stod(sections["edge_6dB"][0][2]), 48.0, 125.0 / 200);
  EXPECT_NEAR(std::stod(sections["edge_6dB"][1][2]), 52.0, 125.0 / 200);
  ASSERT_EQ(sections["attenuation_dB"].size(), 1u);
  // About 53 dB is the known stop-band attenuation of the window method with a Hamming window.
  EXPECT_NEAR(std::stod(sections["attenuation_dB"][0][3]), 53.0, 4.0);
  // 151 taps centred on point 100, from point 25; the pass takes out 100
  // samples, and an odd periodic design keeps no delay.
  EXPECT_EQ(sections["first_tap"][0][3], "25");
  EXPECT_EQ(sections["delay_removed_samples"][0][3], "100");
  EXPECT_EQ(sections["delay_kept_samples"][0][3], "0");
  // A Hamming window is 0.08 at its ends, not 0, so the first and last of the 151 taps must be
  // real coefficients and not padding.
  EXPECT_NE(sections["h"][0][3], "0");
  EXPECT_NE(sections["h"][150][3], "0");
  // The pass's gain as applied: bin 0 passed through.
  EXPECT_EQ(sections["bin_dB"][0][3], "0");

  const std::string json =
      out_of({"design", "bandstop:48-52", "--taps", "151", "--window", "hamming", "--points", "200", "--format", "json"});
  // A real JSON parser reads the output, so a syntax error fails the run. Numbers are printed with
  // nine significant digits, the form the CSV uses, so that both formats can be compared as text.
  const test::ToolRun check = test::run_program(
      ECG_PYTHON, {"-c",
                  "import json, sys\n"
                  "d = json.loads(sys.stdin.read())\n"
                  "print(d['design'], d['window'], d['taps'], d['points'], len(d['h']), len(d['bins']['dB']),\n"
                  "      len(d['fine']['dB']), '%.9g' % d['attenuation_dB'], '%.9g' % d['edges_6dB_Hz'][1])"},
      json);
  ASSERT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.out, "bandstop:48-52 hamming 151 200 151 101 1024 " + sections["attenuation_dB"][0][3] + " " +
                           sections["edge_6dB"][1][2] + "\n");

  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  for (const Case& c : {Case{{"design", "notch:50"}, "ecg-tool: TYPE:F1[-F2] 'notch:50': "},
                        Case{{"design", "lowpass:30", "--points", "0"}, "ecg-tool: --points '0': "},
                        Case{{"design", "lowpass:30", "--format", "text"}, "ecg-tool: --format 'text': "},
                        Case{{"design", "lowpass:30", "--window", "gauss"}, "ecg-tool: --window 'gauss': "}}) {
    SCOPED_TRACE(c.args.back());
    const test::ToolRun run = test::run_tool(c.args);
    EXPECT_EQ(run.status, 1);
    // rfind with position 0 can match only at the start, so this checks a prefix: the option and
    // its bad value must be named, while the rest of the message is left open.
    EXPECT_EQ(run.err.rfind(c.err, 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// The coefficients `design` prints, as numbers.
std::vector<double> taps_of(const std::string& csv) {
  std::vector<double> h;
  for (const auto& row : rows_of(csv))
    if (row[0] == "h") h.push_back(std::stod(row[3]));
  return h;
}

// The textbook window method (scipy.signal.firwin), from its formulas:
// cut-offs c as fractions of 62.5 Hz, m = j - (T - 1) / 2, h = the sum over
// pass bands [l, r] of r sinc(r m) - l sinc(l m), sinc(x) = sin(pi x) /
// (pi x), times the window over T - 1, divided by sum h cos(pi m s) with s 0
// when the first band starts at 0, 1 when it ends at 1, else its centre.
double sinc(double x) { return x == 0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x); }

// The modified Bessel function of order 0, which the Kaiser window is made of, from its power
// series: each term is the one before times (x/2)^2 / k^2. For x = 2 the terms are 1, 1, 0.25,
// 0.0278 and so on, with a sum near 2.28.
double i0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 300; ++k) {
    term *= (x / 2) * (x / 2) / (double(k) * k);
    sum += term;
  }
  return sum;
}

// Works in double precision and independently of the tool's code, as the reference for the taps it
// prints. It needs at least two taps, because it divides by taps - 1, and a list of bands in
// rising order that is not empty.
std::vector<double> firwin(int taps, const std::vector<std::array<double, 2>>& bands, const std::string& window,
                           double beta = 0) {
  std::vector<double> h(std::size_t(taps), 0.0);
  const double alpha = (taps - 1) / 2.0;
  for (int j = 0; j < taps; ++j) {
    const double m = j - alpha;
    // A pass band is a low-pass at its upper edge minus one at its lower edge; for a band that
    // starts at 0 the second part vanishes. With an odd number of taps the middle one has m = 0,
    // where sinc is 1: a low-pass at 0.32 gets 0.32 there before windowing and scaling.
    for (const auto& b : bands) h[std::size_t(j)] += b[1] * sinc(b[1] * m) - b[0] * sinc(b[0] * m);
    const double x = 2 * M_PI * j / (taps - 1);
    double w = 1;
    if (window == "hann") w = 0.5 - 0.5 * std::cos(x);
    if (window == "hamming") w = 0.54 - 0.46 * std::cos(x);
    if (window == "blackman") w = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2 * x);
    // The square root runs from 0 at both ends to 1 in the middle, so the window rises from 1 /
    // i0(beta) to 1.
    if (window == "kaiser") w = i0(beta * std::sqrt(1 - std::pow((j - alpha) / alpha, 2))) / i0(beta);
    h[std::size_t(j)] *= w;
  }
  const auto& first = bands.front();
  // Where the gain is made 1: at 0 for a low-pass or band-stop, at 62.5 Hz for a high-pass, and in
  // mid-band for a band-pass, so that 5-15 Hz (0.08 to 0.24) gives 0.16, or 10 Hz. The exact
  // comparisons hold because the bands are written with literal 0 and 1.
  const double s = first[0] == 0 ? 0.0 : first[1] == 1 ? 1.0 : (first[0] + first[1]) / 2;
  double sum = 0;
  // Measured from the middle tap, a symmetric design has a purely real response, so this cosine
  // sum is its gain at s, and dividing by it makes that gain 1.
  for (int j = 0; j < taps; ++j) sum += h[std::size_t(j)] * std::cos(M_PI * (j - alpha) * s);
  for (double& v : h) v /= sum;
  return h;
}

TEST(DesignCommand, PrintsItsTapsAndTheTextbookFormMatchesTheWindowMethod) {
  test::TempDir dir;
  // The taps asked for, not the lead-length kernel around them.
  EXPECT_EQ(taps_of(out_of({"design", "lowpass:20", "--taps", "101"})).size(), 101u);
  // Without --taps a design has 230 coefficients, the lead's length.
  EXPECT_EQ(taps_of(out_of({"design", "lowpass:30"})).size(), 230u);

  struct Case {
    std::vector<std::string> args;
    int taps;
    std::vector<std::array<double, 2>> bands;  // pass bands, fractions of 62.5 Hz
    std::string window;
    double beta;
  };
  // The bands are the cut-offs divided by 62.5: 20 Hz is 0.32, and 48-52 Hz leaves 0 to 0.768 and
  // 0.832 to 1 as pass bands. The high-pass has an odd number of taps because an even symmetric
  // one has no gain at 62.5 Hz to scale by. Cases that name no window expect Blackman, the
  // default.
  const std::array<Case, 6> cases{{
      {{"lowpass:20", "--taps", "101", "--window", "hamming"}, 101, {{0, 0.32}}, "hamming", 0},
      {{"highpass:10", "--taps", "51"}, 51, {{0.16, 1}}, "blackman", 0},
      {{"bandpass:5-15", "--taps", "80", "--window", "hann"}, 80, {{0.08, 0.24}}, "hann", 0},
      {{"bandstop:48-52", "--taps", "121", "--window", "kaiser:8"}, 121, {{0, 0.768}, {0.832, 1}}, "kaiser", 8},
      {{"lowpass:30", "--points", "230"}, 230, {{0, 0.48}}, "blackman", 0},
      {{"bandpass:20-40", "--taps", "33", "--window", "rect", "--points", "150"}, 33, {{0.32, 0.64}}, "rect", 0},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + std::to_string(c.taps) + " " + c.window);
    std::vector<std::string> args{"design"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The textbook form is symmetric and scaled to a gain of 1, so both switches are needed for
    // the taps to agree with firwin.
    args.insert(args.end(), {"--symmetric", "--unit-gain"});
    const std::vector<double> got = taps_of(out_of(args));
    const std::vector<double> want = firwin(c.taps, c.bands, c.window, c.beta);
    // Equal lengths must be sure before the taps are compared by index. In the comparison, 2^-24
    // of a tap is the largest error of rounding it to single precision, and the added 1e-15 covers
    // taps that should be zero but carry a rounding remainder.
    ASSERT_EQ(got.size(), want.size());
    // Single precision: half a unit in the last place of each tap.
    for (std::size_t j = 0; j < got.size(); ++j)
      ASSERT_LE(std::fabs(got[j] - want[j]), std::ldexp(std::fabs(want[j]), -24) + 1e-15) << "tap " << j;
  }

  // An even symmetric design keeps half a sample of delay, and says so.
  std::map<std::string, std::vector<std::vector<std::string>>> even;
  for (const auto& row : rows_of(out_of({"design", "lowpass:20", "--taps", "100", "--symmetric"}))) even[row[0]].push_back(row);
  // 100 taps around point 115 of 230 start at 115 - 50 = 65, so their centre of symmetry is 65 +
  // 99/2 = 114.5. Taking out 115 whole samples leaves -0.5.
  EXPECT_EQ(even["delay_kept_samples"][0][3], "-0.5");
  EXPECT_EQ(even["delay_removed_samples"][0][3], "115");
  EXPECT_EQ(even["first_tap"][0][3], "65");

  // A design that passes nothing where it would be scaled is refused.
  test::write_lesson_file();
  // With 50 symmetric taps every distance from the middle is a half-integer, so each cosine at
  // 62.5 Hz is 0 and so is the gain there: there is nothing to divide by.
  const test::ToolRun zero = test::run_tool({"design", "highpass:10", "--taps", "50", "--symmetric", "--unit-gain"});
  EXPECT_EQ(zero.status, 1);
  EXPECT_EQ(zero.err.rfind("ecg-tool: --unit-gain: the design passes nothing at 62.5 Hz", 0), 0u) << zero.err;
  EXPECT_EQ(zero.out, "");
  // The lab commands must refuse the same design that `design` refuses, not run it unscaled.
  const test::ToolRun lab = test::run_tool({"simulate", "lesson.dat", "--design", "highpass:10", "--taps", "50",
                                            "--symmetric", "--unit-gain"});
  EXPECT_EQ(lab.status, 1);
  const test::ToolRun alone = test::run_tool({"simulate", "lesson.dat", "--filter", "1", "--symmetric"});
  EXPECT_EQ(alone.status, 1);
  EXPECT_EQ(alone.err, "ecg-tool: --symmetric: only with --design (the program's filters keep their own form)\n");
}

TEST(DesignCommand, ADesignThatPassesNothingSaysSo) {
  test::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    bool nothing;
  };
  // One tap of a window that is zero at its ends is no filter at all; two
  // Blackman taps keep the one at the window's middle.
  const std::array<Case, 4> cases{{
      {{"design", "lowpass:30", "--taps", "1", "--window", "hann"}, true},
      {{"design", "lowpass:30", "--taps", "1", "--window", "blackman"}, true},
      {{"design", "lowpass:30", "--taps", "2", "--window", "blackman"}, false},
      {{"design", "lowpass:30", "--taps", "1", "--window", "rect"}, false},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[3] + " " + c.args[5]);
    const test::ToolRun csv = test::run_tool(c.args);
    // Such a design is still printed with status 0: it draws a warning on standard error, not a
    // refusal, and standard output stays pure data.
    EXPECT_EQ(csv.status, 0);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--format", "json"});
    const test::ToolRun json = test::run_tool(args);
    EXPECT_EQ(json.status, 0);
    if (c.nothing) {
      EXPECT_NE(csv.err.find("the design passes nothing (its |H| is -inf dB at every frequency; the pass keeps only "
                             "the mean)"),
                std::string::npos)
          << csv.err;
      // The warning must not depend on the output format.
      EXPECT_EQ(json.err, csv.err);
      if (c.args[5] == "hann") {
        // The line breaks on both sides make these matches of whole rows. Bin 1 lies at 125/230 =
        // 0.543478261 Hz.
        EXPECT_NE(csv.out.find("\nfine_dB,0,0,-inf\n"), std::string::npos) << "-inf named";
        EXPECT_NE(csv.out.find("\nbin_dB,1,0.543478261,-inf\n"), std::string::npos) << "-inf named";
      }
      // Bin 0, the mean, passes the pass whatever the design.
      EXPECT_NE(csv.out.find("\nbin_dB,0,0,0\n"), std::string::npos);
      EXPECT_EQ(csv.out.find("\nbin_dB,0,0,\n"), std::string::npos) << "no |H| left empty";
      EXPECT_NE(json.out.find("\"passes_nothing\":true}"), std::string::npos);
    } else {
      EXPECT_EQ(csv.err, "");
      EXPECT_NE(json.out.find("\"passes_nothing\":false}"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace ecg
