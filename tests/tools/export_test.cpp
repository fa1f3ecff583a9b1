// `ecg-tool export`: its samples against the program's buffers (`simulate`)
// and the record's own samples, its spectra against the program's dft of
// those buffers and of the filter it designs, the JSON form against the
// CSV, and bad input refused with nothing written.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "dsp/dft.h"
#include "dsp/filter.h"
#include "records/record.h"
#include "state/state.h"
#include "tests/support/support.h"
#include "tests/tools/tool_support.h"

namespace fs = std::filesystem;

namespace ecg {
namespace {

// Runs the export command as its own process and rebuilds every expected line independently,
// comparing text with text. The sample rows are derived from the record file and from two simulate
// runs, one without a filter and one with it. The spectra are derived by feeding simulate's
// buffers, and the designed filters, through the dft linked into the test, which works on global
// state. The noise is only comparable because export and simulate get the same seed, lead and
// noise code. The last two tests rebuild the CSV from the JSON and check that refused runs leave
// no output file.
const std::string ptb = std::string(ECG_TEST_DATA) + "/../../samples/ptb_mi.dat";

// Keeps empty fields, so "1,,2" gives three and an empty line gives one empty field, not none.
// Callers that need an empty list must test for the empty text first.
std::vector<std::string> split(const std::string& line, char sep = ',') {
  std::vector<std::string> out(1);
  for (char c : line)
    if (c == sep)
      out.emplace_back();
    else
      out.back() += c;
  return out;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// %.9g, with a negated zero read as 0.
std::string g9(double v) {
  // Minus zero compares equal to 0.0, so this assignment replaces it with plain zero; otherwise a
  // negated zero sample would print as "-0" and fail the text comparison.
  if (v == 0.0) v = 0.0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

// One record's row from simulate. The index counts from 0, while export and --record count from 1.
struct SimRow {
  int index;
  int tolead;
  std::vector<float> leads;
};

// `simulate --format csv` rows: record index, tolead, leads[0..229].
std::vector<SimRow> simulate(const std::vector<std::string>& args) {
  std::vector<std::string> all{"simulate", "--format", "csv"};
  all.insert(all.end(), args.begin(), args.end());
  const test::ToolRun run = test::run_tool(all);
  // A fatal ASSERT cannot be used in a function that returns a value, so a failed run is only
  // noted here and the callers check the number of rows.
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<SimRow> rows;
  const auto text = lines(run.out);
  // Starts at 1 to skip the header line.
  for (std::size_t k = 1; k < text.size(); ++k) {
    const auto f = split(text[k]);
    SimRow r{std::stoi(f[0]), std::stoi(f[1]), {}};
    for (std::size_t n = 2; n < f.size(); ++n) r.leads.push_back(std::stof(f[n]));
    rows.push_back(r);
  }
  return rows;
}

// Copies every record in file order, so record number r is found at position r - 1.
std::vector<ecg> records_of(const std::string& file) {
  std::vector<ecg> out;
  read_records(file, [&](const ecg& r, const RecordBytes&) { out.push_back(r); });
  return out;
}

// One combination of options for the sample test. The lead, noise and filter codes are handed to
// the tool as they stand.
struct Settings {
  const char* what;
  bool real;             // the PTB sample, else lesson.dat
  long long record;      // 0: every record
  int lead, noise, filter;
};
const std::array<Settings, 7> settings{{
    {"ptb record 2, V4, power line, band-reject", true, 2, 3, 1, 2},
    {"ptb every record, composite, band-reject + high-pass", true, 0, 1, 3, 4},
    {"ptb every record, muscle, low-pass, V1", true, 0, 2, 0, 1},
    {"lesson every record, drift, high-pass", false, 0, 1, 2, 3},
    {"lesson every record, filter 7 carries h over", false, 0, 4, 3, 7},
    {"lesson record 2, short lead V1, no filter", false, 2, 2, 1, 0},
    {"lesson every record, V4: counts 230, 230, 0", false, 0, 3, 4, 0},
}};

TEST(Export, SamplesAreTheRecordAndTheProgramsBuffersInMillivolts) {
  test::TempDir dir;
  test::write_lesson_file();
  for (const Settings& s : settings) {
    SCOPED_TRACE(s.what);
    const std::string file = s.real ? ptb : "lesson.dat";
    // lesson.dat holds a record the tool calls odd (a count of 300).
    std::vector<std::string> common{file, "--lead", std::to_string(s.lead), "--noise", std::to_string(s.noise),
                                    "--seed", "1000", "--force"};
    // Without --record the tool goes through every record, which is what a 0 in the table asks
    // for.
    if (s.record) common.insert(common.end(), {"--record", std::to_string(s.record)});
    std::vector<std::string> args{"export", "-o", "-", "--filter", std::to_string(s.filter)};
    args.insert(args.end(), common.begin(), common.end());
    const test::ToolRun run = test::run_tool(args);
    ASSERT_EQ(run.status, 0) << run.err;

    // Both runs differ from the export run only in the command, the format and, for the noisy one,
    // the filter code. Filter 0 leaves the noise step's result, which is the noisy column.
    std::vector<std::string> noisy_args = common, filtered_args = common;
    noisy_args.insert(noisy_args.end(), {"--filter", "0"});
    filtered_args.insert(filtered_args.end(), {"--filter", std::to_string(s.filter)});
    const std::vector<SimRow> noisy = simulate(noisy_args), filtered = simulate(filtered_args);
    ASSERT_EQ(noisy.size(), filtered.size());
    const std::vector<ecg> recs = records_of(file);

    const auto out = lines(run.out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out[0], "record,i,time_s,raw_mV,noisy_mV,filtered_mV");
    // Runs on across the records and starts past the header; it is not reset per record because
    // export writes all the rows in one sequence.
    std::size_t at = 1;
    for (std::size_t r = 0; r < noisy.size(); ++r) {
      const int number = noisy[r].index + 1;
      // A negative count is taken as 0, so such a record adds no rows.
      const int n = std::max(0, bounded_count(noisy[r].tolead));
      // The leading :: is needed because a plain ecg names the record type inside this namespace.
      const Lead& chosen = ::ecg::lead(recs[std::size_t(number - 1)], s.lead);
      // Sample 0 is not exported: the first row of a record is i = 1 at 0.008 s, and a count of
      // 230 gives 229 rows.
      for (int i = 1; i < n; ++i, ++at) {
        ASSERT_LT(at, out.size());
        // At 50 units per mV one unit is 0.02 mV. The buffers hold the trace negated, so their two
        // columns change sign and the raw one does not. Widening the float before multiplying
        // matters, since all nine printed digits must agree.
        const std::string want = std::to_string(number) + "," + std::to_string(i) + "," + g9(i * 0.008) + "," +
                                 g9(chosen.samples[std::size_t(i)] * 0.02) + "," +
                                 g9(-static_cast<double>(noisy[r].leads[std::size_t(i)]) * 0.02) + "," +
                                 g9(-static_cast<double>(filtered[r].leads[std::size_t(i)]) * 0.02);
        ASSERT_EQ(out[at], want) << "record " << number << " i " << i;
      }
    }
    // Catches surplus rows after the last expected one, which the loop would never look at.
    EXPECT_EQ(at, out.size());
  }
}

// |dft| of x[0..n-1] through the program's own dft on its buffers.
std::vector<double> dft_magnitude(const float* x, int n) {
  // The reset must come first, as the count and the input are then placed in the global buffers
  // that dft reads. Results are copied out before the next call overwrites them. Only bins 0 to
  // n/2 are kept, because for real input the upper half mirrors them.
  reset_state();
  tolead = static_cast<int16_t>(n);
  for (int k = 0; k < n; ++k) xr[std::size_t(k)] = x[k];
  dft();
  std::vector<double> m;
  for (int k = 0; k <= n / 2; ++k) m.push_back(std::hypot(double(s1[std::size_t(k)]), double(s2[std::size_t(k)])));
  return m;
}

// Level of one bin in dB relative to 1 mV. A sine's amplitude is shared between a bin and its
// mirror, hence the factor 2, except for bin 0 and, when n is even, bin n/2, which have no mirror.
// With n = 200 and k = 5, a magnitude of 5000 gives 5000 * 2 / 200 * 0.02 = 1 mV, so 0 dB. A zero
// magnitude is answered before the logarithm.
std::string db(double magnitude, int k, int n) {
  if (magnitude == 0.0) return "-inf";
  return g9(20 * std::log10(magnitude * ((k == 0 || 2 * k == n) ? 1.0 : 2.0) / n * 0.02));
}

TEST(Export, SpectraAreTheDftOfTheBuffersAndOfTheDesigns) {
  test::TempDir dir;
  struct Case {
    long long record;
    int lead, noise, filter;
    std::vector<int> passes;
  };
  // The last member lists the filter designs that the chosen code runs, so code 4 with noise 3
  // expects designs 2 and 3, and code 0 expects none.
  const std::array<Case, 4> cases{{{2, 3, 1, 2, {2}}, {1, 1, 3, 4, {2, 3}}, {4, 2, 0, 1, {1}}, {5, 4, 2, 0, {}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE("record " + std::to_string(c.record) + " filter " + std::to_string(c.filter));
    const std::vector<std::string> common{ptb, "--record", std::to_string(c.record), "--lead", std::to_string(c.lead),
                                          "--noise", std::to_string(c.noise), "--seed", "1000"};
    std::vector<std::string> args{"export", "--spectra", "-o", "-", "--filter", std::to_string(c.filter)};
    args.insert(args.end(), common.begin(), common.end());
    const test::ToolRun run = test::run_tool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::vector<SimRow>> series;
    // Gives the raw, noisy and filtered series in that order, matching the columns. The -1 is only
    // a marker for the raw pass and reaches the tool as filter 0.
    for (const int filter : {-1, 0, c.filter}) {
      std::vector<std::string> a = common;
      // Noise 4 and no filter: the raw lead, as the noise step stores it.
      if (filter < 0) a[6] = "4";
      a.insert(a.end(), {"--filter", std::to_string(std::max(filter, 0))});
      series.push_back(simulate(a));
      ASSERT_EQ(series.back().size(), 1u);
    }
    const int n = bounded_count(series[0][0].tolead);
    std::vector<std::vector<double>> m;
    for (const auto& s : series) m.push_back(dft_magnitude(s[0].leads.data(), n));
    // Passes run one after another multiply their responses, so the product starts at 1 in every
    // bin.
    std::vector<double> response(std::size_t(n / 2 + 1), 1.0);
    for (const int code : c.passes) {
      Buffer designed{};
      design_filter(code, n, designed.data());
      const std::vector<double> hm = dft_magnitude(designed.data(), n);
      // The pass leaves bin 0, the mean, as it is.
      for (std::size_t k = 1; k < response.size(); ++k) response[k] *= hm[k];
    }
    const auto out = lines(run.out);
    // One header and bins 0 to n/2: for n = 200 that is 102 lines.
    ASSERT_EQ(out.size(), std::size_t(n / 2 + 2));
    EXPECT_EQ(out[0], "record,bin,freq_Hz,raw_dB,noisy_dB,filtered_dB,H");
    for (int k = 0; k <= n / 2; ++k) {
      const auto at = std::size_t(k);
      // The bin spacing is one over the record's length in seconds: with n = 200 that is 1 / 1.6
      // s, so bin 5 lies at 3.125 Hz. With no filter the H field stays empty.
      const std::string want = std::to_string(c.record) + "," + std::to_string(k) + "," + g9(k / (n * 0.008)) + "," +
                               db(m[0][at], k, n) + "," + db(m[1][at], k, n) + "," + db(m[2][at], k, n) + "," +
                               (c.passes.empty() ? "" : g9(response[at]));
      ASSERT_EQ(out[at + 1], want) << "bin " << k;
    }
  }
}

TEST(Export, JsonHoldsTheCsvColumnsAndFilesTheSameBytes) {
  test::TempDir dir;
  test::write_lesson_file();
  for (const bool spectra : {false, true}) {
    SCOPED_TRACE(spectra ? "spectra" : "samples");
    std::vector<std::string> args{"export", "lesson.dat", "--noise", "1", "--filter", "1", "--seed", "7", "--force"};
    if (spectra) args.push_back("--spectra");
    std::vector<std::string> csv_args = args, json_args = args, file_args = args;
    csv_args.insert(csv_args.end(), {"-o", "-"});
    json_args.insert(json_args.end(), {"--format", "json", "-o", "-"});
    file_args.insert(file_args.end(), {"-o", "out.csv"});
    const test::ToolRun csv = test::run_tool(csv_args), json = test::run_tool(json_args);
    ASSERT_EQ(csv.status, 0) << csv.err;
    ASSERT_EQ(json.status, 0) << json.err;
    ASSERT_EQ(test::run_tool(file_args).status, 0);
    EXPECT_EQ(test::read_text("out.csv"), csv.out);

    // Each JSON line's arrays, read back as CSV rows, give the CSV.
    const auto header = split(lines(csv.out)[0]);
    std::string rebuilt = lines(csv.out)[0] + "\n";
    const auto objects = lines(json.out);
    EXPECT_EQ(objects.size(), 3u);  // one per record, the record without samples too
    for (const std::string& object : objects) {
      // The text {"record": is ten characters long, so the number runs from there to the first
      // comma.
      const std::string record = object.substr(10, object.find(',') - 10);
      std::vector<std::vector<std::string>> cols;
      // Starts at 1 because the record number is a single value, already taken above, while the
      // other columns are arrays.
      for (std::size_t c = 1; c < header.size(); ++c) {
        const std::string key = "\"" + header[c] + "\":";
        const std::size_t from = object.find(key);
        ASSERT_NE(from, std::string::npos) << header[c];
        const std::size_t open = from + key.size();
        // A column that is null as a whole becomes an empty list, which the rebuilding below turns
        // into an empty field in each row.
        if (object.compare(open, 4, "null") == 0) {
          cols.emplace_back();
          continue;
        }
        ASSERT_EQ(object[open], '[');
        const std::string body = object.substr(open + 1, object.find(']', open) - open - 1);
        // An empty array must give no values, but split would return one empty field and add a row
        // for a record without samples.
        cols.push_back(body.empty() ? std::vector<std::string>{} : split(body));
      }
      // The first array, i or bin, sets the number of rows. A null inside an array stands for the
      // level of a zero magnitude, which the CSV writes as -inf.
      for (std::size_t r = 0; r < cols[0].size(); ++r) {
        rebuilt += record;
        for (const auto& col : cols) rebuilt += "," + (col.empty() ? std::string() : col[r] == "null" ? "-inf" : col[r]);
        rebuilt += "\n";
      }
    }
    EXPECT_EQ(rebuilt, csv.out);
  }
}

TEST(Export, BadInputIsRefusedAndNothingWritten) {
  test::TempDir dir;
  test::write_lesson_file();
  const std::array<test::ToolCase, 6> cases{{
      {{"export", "lesson.dat", "--format", "text", "-o", "out.csv"}, 1, "ecg-tool: --format 'text': must be csv or json\n"},
      {{"export", "lesson.dat", "--seed", "-1", "-o", "out.csv"}, 1,
       "ecg-tool: --seed '-1': must be a whole number from 0 to 4294967295\n"},
      {{"export", "missing.dat", "-o", "out.csv"}, 2, "ecg-tool: missing.dat: no such file\n"},
      {{"export", "lesson.dat", "--force", "--record", "4", "-o", "out.csv"}, 2,
       "ecg-tool: lesson.dat: no record 4 (the file holds 3 complete records)\n"},
      {{"export", "lesson.dat", "-o", "lesson.dat"}, 2, nullptr},
      {{"export", "lesson.dat", "-o", "no/such/folder/out.csv"}, 2, nullptr},
  }};
  test::expect_runs(cases);
  EXPECT_EQ(test::run_tool({"export", "lesson.dat"}).status, 1);  // no -o
  EXPECT_FALSE(fs::exists("out.csv"));
  // One of the refused runs named the record file as its own output, so it must still hold its
  // three records.
  EXPECT_EQ(records_of("lesson.dat").size(), 3u);

  // The help of simulate has to state the unit and the sign, as its numbers differ from export's
  // by the factor of 50 and the negation.
  const test::ToolRun help = test::run_tool({"simulate", "--help"});
  EXPECT_NE(help.out.find("program units, 50 per mV, negated as the screen draws it; see export for mV"),
            std::string::npos);
}

}  // namespace
}  // namespace ecg
