// Text recordings from devices: a smartwatch's export, a research
// amplifier's CSV and a lab board's ADC counts, each made here from known
// signals and checked against them after the converter; and the messages
// of the inputs that cannot be read.
#include "tools/import/text.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <sstream>

#include "records/record.h"
#include "tests/import/cli_run.h"
#include "tests/import/synth.h"
#include "tests/support/support.h"
#include "tools/import/import.h"
#include "tools/import/resample.h"

namespace ecg::import {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::run_cli;
using test::write_text;

// Band-limited, whole periods in 10 s (a zero mean, as "remove the mean"
// needs), and well inside what the record holds.
double wave_a(double t) {
  return 0.8 * std::sin(2 * std::numbers::pi * 1.2 * t) + 0.3 * std::sin(2 * std::numbers::pi * 10 * t + 0.5);
}
// Both terms run whole periods in 10 s (25 and 170), and the amplitudes add up to at most 0.7 mV.
// That is about 158 counts of the 10-bit case below, so 512 plus or minus the wave stays inside 0
// to 1023.
double wave_b(double t) {
  return -0.5 * std::sin(2 * std::numbers::pi * 2.5 * t) + 0.2 * std::sin(2 * std::numbers::pi * 17 * t);
}

// The format must consume exactly one double. A result longer than 63 characters would be cut by
// snprintf, not overflow the buffer.
std::string fmt(const char* format, double v) {
  char b[64];
  std::snprintf(b, sizeof b, format, v);
  return b;
}

// Collects copies of the records in file order, so the checks can index them after the reading
// callback has ended.
std::vector<ecg> read_file(const std::string& path) {
  std::vector<ecg> out;
  read_records(path, [&](const ecg& r, const RecordBytes&) { out.push_back(r); });
  return out;
}

TEST(TextImport, DeviceFilesGiveTheSamplesTheyWereMadeFrom) {
  using Wave = std::function<double(double)>;
  struct Case {
    const char* what;
    // Used both to make the sample times and, where the file does not say it itself, repeated in
    // args as --rate; the two must agree.
    double rate_hz;
    // The file's text from the rate and the sample times.
    std::function<std::string(double)> text;
    // Appended after the input and output names. A case leaves out what its file's header already
    // gives, so the header has to be understood for the case to pass.
    std::vector<std::string> args;
    // In the record's order ii, v1, v4, v6: index 0 here is lead number 1 in the check below.
    std::array<Wave, lead_count> leads;  // nullptr: a lead left empty
    const char* name;
  };
  // Millivolts at the electrodes for one ADC step: reference in mV, over the number of steps, over
  // the amplifier's gain. For 10 bits that is 5000 / 1024 / 1100, about 0.0044 mV, so rounding to
  // whole counts costs at most 0.0022 mV, or 0.11 of a record unit at 50 units a mV.
  const double mv_per_count_10 = 5000.0 / 1024 / 1100, mv_per_count_12 = 3300.0 / 4096 / 1100;
  // Makes 10 s of text, one line a sample, with sample i at i / rate seconds: 5120 lines at 512
  // Hz, 2500 at 250 Hz.
  auto lines = [](double rate, const std::function<std::string(double)>& line) {
    std::string s;
    for (int i = 0; i < static_cast<int>(10 * rate); ++i) s += line(i / rate) + "\n";
    return s;
  };
  const std::array<Case, 4> cases{{
      {"a smartwatch export: header, uV, 512 Hz, one lead", 512,
       [&](double rate) {
         // Rate, unit, lead and name all come from this header, as args gives only age and sex.
         // The quoted fields hold commas of their own, and the two escaped bytes are the micro
         // sign in UTF-8. The samples are in microvolts, hence the factor 1000.
         return "Name,Jane Student\nDate of Birth,\"Jan 1, 2001\"\nRecorded Date,2026-10-01 09:12:00 +0000\n"
                "Classification,Sinus Rhythm\nSymptoms,\nSoftware Version,1.90\nDevice,\"Watch7,2\"\n"
                "Sample Rate,512 hertz\n\nLead,Lead I\nUnit,\xc2\xb5V\n\n" +
                lines(rate, [](double t) { return fmt("%.3f", 1000 * wave_a(t)); });
       },
       {"--age", "20", "--sex", "F"},
       {wave_a, nullptr, nullptr, nullptr},
       "Sinus Rhythm"},
      {"a generic CSV: column names, 250 Hz, two leads and a time column", 250,
       [&](double rate) {
         // The column names choose the leads here, so II and V1 must land in ii and v1 although
         // the time column comes first and shifts them by one.
         return "time_s,II,V1\n" + lines(rate, [](double t) {
                  return fmt("%.4f", t) + "," + fmt("%.5f", wave_a(t)) + "," + fmt("%.5f", wave_b(t));
                });
       },
       {"--rate", "250", "--unit", "mV", "--name", "Normal"},
       {wave_a, wave_b, nullptr, nullptr},
       "Normal"},
      {"10-bit ADC counts with the mid-scale offset, to V4", 360,
       [&](double rate) {
         // The offset of 512 is given back as --offset, so the converter can undo it exactly. The
         // file carries no name, which is why the record is expected to be called "Unknown".
         return lines(rate, [&](double t) { return fmt("%.0f", std::round(512 + wave_b(t) / mv_per_count_10)); });
       },
       {"--rate", "360", "--unit", "adc", "--adc-bits", "10", "--vref", "5", "--gain", "1100", "--offset", "512",
        "--lead", "V4"},
       {nullptr, nullptr, wave_b, nullptr},
       "Unknown"},
      {"12-bit ADC counts, the mean removed", 250,
       [&](double rate) {
         // The baseline of 2000 counts is not passed as --offset, so it can only go with the mean.
         // This works because wave_a averages zero over the 10 s; a signal with a mean of its own
         // would come back shifted. The swing of about 1502 counts stays within the 12-bit range.
         return lines(rate, [&](double t) { return fmt("%.0f", std::round(2000 + wave_a(t) / mv_per_count_12)); });
       },
       {"--rate", "250", "--unit", "ADC", "--adc-bits", "12", "--vref", "3.3", "--gain", "1100"},
       {wave_a, nullptr, nullptr, nullptr},
       "Unknown"},
  }};
  // Each case goes through the whole command, from text file to written records, and is compared
  // with the formula it was made from, not with a stored result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::ecg::test::TempDir dir;
    write_text("in.csv", c.text(c.rate_hz));
    std::vector<std::string> args = {"in.csv", "-o", "out.dat"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = run_cli(args);
    // Stops here on failure, since the checks below need the output file; the converter's own
    // message is printed with it.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::vector<ecg> records = read_file("out.dat");
    // 10 s make five whole windows of 1.84 s.
    ASSERT_EQ(records.size(), 5u);
    for (std::size_t w = 0; w < records.size(); ++w) {
      EXPECT_EQ(records[w].name(), c.name);
      for (int l = 0; l < lead_count; ++l) {
        // lead() counts from 1, while the arrays of this test count from 0.
        const Lead& got = lead(records[w], l + 1);
        // A std::function made from nullptr is empty and tests false. Such a lead must hold no
        // samples at all, not a row of zeros.
        if (!c.leads[static_cast<std::size_t>(l)]) {
          EXPECT_EQ(got.count, 0) << "lead " << lead_keys[l];
          continue;
        }
        ASSERT_EQ(got.count, samples_per_lead);
        // The converter keeps a band-limited signal within one record unit.
        for (int i = 0; i < samples_per_lead; ++i) {
          // The windows follow one another without gap or overlap, so time runs on across records:
          // sample 0 of window 2 is at 3.68 s. A window started from the wrong place would show as
          // a phase error against the wave.
          const double t = (static_cast<double>(w) * samples_per_lead + i) / record_rate_hz;
          ASSERT_NEAR(got.samples[static_cast<std::size_t>(i)], c.leads[static_cast<std::size_t>(l)](t) * units_per_mv, 1.0)
              << "lead " << lead_keys[l] << ", window " << w << ", sample " << i;
        }
      }
    }
    // The person's name is read past, never kept.
    std::ifstream in("out.dat", std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find("Jane"), std::string::npos);
  }
}

TEST(TextImport, AgeAndSexComeFromTheOptionsAndTheSummaryNamesTheColumns) {
  ::ecg::test::TempDir dir;
  // Other spellings than in the first test: "Hz" for hertz and a plain "uV" for the micro sign.
  std::string text = "Classification,Atrial Fibrillation\nSample Rate,512 Hz\nLead,Lead I\nUnit,uV\n";
  // 1024 samples at 512 Hz are 2 s: one window of 1.84 s, with the remaining 0.16 s left out of
  // the output.
  for (int i = 0; i < 1024; ++i) text += "40\n";
  write_text("w.csv", text);
  const CliRun run = run_cli({"w.csv", "-o", "w.dat", "--age", "34", "--sex", "m"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "w.dat: 1 record from 0 s, \"Atrial Fibrillation\", age 34, sex M; leads ii=Lead I v1=- v4=- v6=-\n");
  const std::vector<ecg> r = read_file("w.dat");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].age, 34);
  // The option was given as a lower-case m; the record holds the capital.
  EXPECT_EQ(r[0].sex, 'M');
  // 40 uV is two record units (50 a mV).
  EXPECT_EQ(r[0].l2.samples[100], 2);
}

// Every input that cannot be read: its message and status, and no file.
TEST(TextImport, BadInputsSayWhatIsWrongAndWhatToGive) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> args;
    // In these cases 1 goes with something to be put right on the command line and 2 with contents
    // of the file that cannot be used.
    int status;
    const char* err;
    // Cases that end before this field get the default. The last one names a header file instead,
    // while the test still writes only in.csv.
    const char* input = "in.csv";  // what the command names
  };
  // A good recording on its own: 600 samples are 2.4 s at 250 Hz, more than one window. Cases
  // built on it therefore fail for the reason they name and not for being short.
  std::string ramp;
  for (int i = 0; i < 600; ++i) ramp += std::to_string(i % 50) + "\n";
  const std::array<Case, 13> cases{{
      {"no rate", ramp, {"--unit", "mV"}, 1, "ecg-tool: in.csv: no sample rate in the file; give --rate HZ\n"},
      {"no unit", ramp, {"--rate", "250"}, 1, "ecg-tool: in.csv: no unit in the file; give --unit uV|mV|V|adc\n"},
      {"a text line among the samples", "1\n2\n3\nlead off\n4\n", {"--rate", "250", "--unit", "mV"}, 2,
       "ecg-tool: in.csv: line 4: 'lead off' is not a number\n"},
      {"a short row", "1,2\n3,4\n5\n", {"--rate", "250", "--unit", "mV"}, 2,
       "ecg-tool: in.csv: line 3: 1 values, the samples above have 2\n"},
      {"an empty file", "", {"--rate", "250", "--unit", "mV"}, 2, "ecg-tool: in.csv: no samples (an empty recording)\n"},
      {"a header and no samples", "Sample Rate,512 hertz\nUnit,uV\n\n", {}, 2,
       "ecg-tool: in.csv: no samples (an empty recording)\n"},
      {"huge values: volts read as microvolts", "Sample Rate,250\nUnit,uV\n" + ramp + "1e9\n", {}, 2,
       "ecg-tool: in.csv: line 603: 1e+09 is 1e+06 mV, beyond the +-655 mV a record holds; check --unit\n"},
      {"huge ADC values: no gain", ramp, {"--rate", "250", "--unit", "adc", "--adc-bits", "10", "--vref", "5",
                                          "--gain", "0.001", "--offset", "0"}, 2,
       "ecg-tool: in.csv: line 2: 1 is 4882.81 mV, beyond the +-655 mV a record holds; check --unit and --gain\n"},
      {"too short for one record", "1\n2\n3\n", {"--rate", "250", "--unit", "mV"}, 2,
       "ecg-tool: in.csv: no complete 1.84 s window from 0 s (the recording lasts 0.012 s)\n"},
      {"a column that is not there", "II,V1\n1,2\n", {"--rate", "250", "--unit", "mV", "--column", "V6"}, 1,
       "ecg-tool: in.csv: --column 'V6': no such column (1 to 2: II, V1)\n"},
      {"ADC counts without their converter", ramp, {"--rate", "250", "--unit", "adc"}, 1,
       "ecg-tool: --unit adc: give --adc-bits B --vref V --gain G (a typical AD8232 board on a 10-bit "
       "microcontroller at 5 V: --adc-bits 10 --vref 5 --gain 1100)\n"},
      {"two unnamed columns", "1,2\n3,4\n", {"--rate", "250", "--unit", "mV"}, 1,
       "ecg-tool: in.csv: no column named ii, v1, v4 or v6; choose one with --column N|NAME and --lead II|V1|V4|V6\n"},
      {"a text option for a WFDB header", "", {"--rate", "250"}, 1,
       "ecg-tool: import: --rate, --unit, --column and the ADC options are for a CSV recording (.csv, .tsv); a WFDB "
       "or EDF file gives its own\n",
       "in.hea"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::ecg::test::TempDir dir;
    write_text("in.csv", c.text);
    std::vector<std::string> args = {c.input, "-o", "out.dat"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = run_cli(args);
    EXPECT_EQ(run.status, c.status);
    // Compared in full, so a change to the wording of a message has to be made here too.
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(fs::exists("out.dat"));
  }
}

// The reader alone, as the serial port feeds it: stray lines are counted,
// not fatal, and never become column names.
TEST(TextReader, APortsStrayLinesAreSkippedAndCounted) {
  TextReader r(TextReader::Strays::skip);
  // feed returns false for a skipped line as well as for a good one, so strays show only in the
  // counter.
  for (const char* line : {"AD8232 ready", "512", "513\r", "", "51x", "514,1", "515"}) EXPECT_FALSE(r.feed(line));
  // Of the seven lines, 512, 513 and 515 become rows. The greeting, "51x" and "514,1" are strays,
  // the last because the first row fixed the width at one. The empty line is neither a row nor a
  // stray, and the carriage return after 513 is dropped.
  EXPECT_EQ(r.rows(), 3);
  EXPECT_EQ(r.skipped(), 3);
  EXPECT_EQ(r.lines(), 7);
  ASSERT_EQ(r.width(), 1u);
  EXPECT_EQ(r.columns()[0], (std::vector<double>{512, 513, 515}));
  EXPECT_TRUE(r.names().empty());
  EXPECT_EQ(r.row_lines(), (std::vector<int64_t>{2, 3, 7}));
  // A file's byte-order mark does not hide its first sample.
  TextReader file(TextReader::Strays::refuse);
  EXPECT_FALSE(file.feed("\xef\xbb\xbf-12.5"));
  EXPECT_FALSE(file.feed("3e1"));
  ASSERT_EQ(file.rows(), 2);
  // Exponents are read as numbers: "3e1" is 30.
  EXPECT_EQ(file.columns()[0], (std::vector<double>{-12.5, 30}));
}

// A board's rows cut to its first seconds (what a recording keeps) or its
// last (the window the page filters): values and line numbers stay paired,
// and a count beyond the rows keeps them all.
TEST(TextReader, RowsAreKeptFromTheStartOrTheEnd) {
  struct Case {
    bool last;
    int64_t n;
    std::vector<double> first_column, second_column;
    std::vector<int64_t> lines;
  };
  const std::vector<Case> cases = {{false, 2, {1, 2}, {10, 20}, {2, 3}},
                                   {true, 2, {3, 4}, {30, 40}, {5, 6}},
                                   {true, 0, {}, {}, {}},
                                   {true, 9, {1, 2, 3, 4}, {10, 20, 30, 40}, {2, 3, 5, 6}},
                                   {false, 9, {1, 2, 3, 4}, {10, 20, 30, 40}, {2, 3, 5, 6}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.last ? "last " : "first ") + std::to_string(c.n));
    TextReader r(TextReader::Strays::skip);
    for (const char* line : {"ready", "1,10", "2,20", "x", "3,30", "4,40"}) EXPECT_FALSE(r.feed(line));
    if (c.last) r.keep_last_rows(c.n);
    else r.keep_rows(c.n);
    EXPECT_EQ(r.rows(), static_cast<int64_t>(c.lines.size()));
    // Keeping zero rows empties the columns but must leave both in place, as they are still
    // indexed here.
    EXPECT_EQ(r.columns()[0], c.first_column);
    EXPECT_EQ(r.columns()[1], c.second_column);
    EXPECT_EQ(r.row_lines(), c.lines);
  }
}

// The lesson's synthetic recording is what the importer makes of its board
// file with the arguments scripts/make_samples.sh gives: keep both in step.
TEST(Samples, TheOwnEcgRecordingIsTheImportOfItsBoardLines) {
  const std::string samples = std::string(ECG_TEST_DATA) + "/../../samples/";
  ::ecg::test::TempDir dir;
  // The offset of 338 counts is given, as the mid-level of this board file, so the result does not
  // hang on its mean. The name holds a comma and spaces and is passed as one argument.
  const CliRun run = run_cli({samples + "own_ecg_board.csv", "-o", "own.dat", "--rate", "125", "--unit", "adc",
                              "--adc-bits", "10", "--vref", "5", "--gain", "1100", "--offset", "338", "--name",
                              "Sinus Rhythm, synthetic", "--age", "20", "--sex", "F"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Byte for byte, so a change in resampling, rounding or the record format shows here even where
  // the samples would still look right.
  EXPECT_EQ(::ecg::test::read_bytes("own.dat"), ::ecg::test::read_bytes(samples + "own_ecg_synthetic.dat"))
      << "rebuild with scripts/make_samples.sh";
  EXPECT_EQ(read_file("own.dat").size(), 5u);
}

}  // namespace
}  // namespace ecg::import
