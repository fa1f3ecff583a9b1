// `sheet --rhythm` and `export --rhythm`: the records end to end as the
// tool writes them, the four-lead page's shared time axis, gaps said on the
// page, a clipping gain said on standard error, and bad options refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/record.h"
#include "tests/support/support.h"
#include "tests/tools/tool_support.h"

namespace fs = std::filesystem;

namespace ecg {
namespace {

const std::string samples = std::string(ECG_TEST_DATA) + "/../../samples/";
const std::string check_sheet = std::string(ECG_TEST_DATA) + "/../tools/check_sheet.py";

// Only the parsed record is kept, copied into the vector because the callback receives it by
// reference; the raw bytes passed beside it are ignored.
std::vector<ecg> read_all(const std::string& path) {
  std::vector<ecg> out;
  read_records(path, [&](const ecg& r, const RecordBytes&) { out.push_back(r); });
  return out;
}

TEST(RhythmExport, WritesTheRecordsEndToEnd) {
  test::TempDir dir;
  fs::copy_file(samples + "syn_afib.dat", "afib.dat");
  // The 20 s asked for is longer than the file, whose length is 9.2 s, so the export covers each
  // record whole and the row count at the end can be checked against the full record count.
  const test::ToolRun run =
      test::run_tool({"export", "afib.dat", "--rhythm", "20", "--leads", "II,V4", "-o", "afib.csv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<ecg> records = read_all("afib.dat");
  std::ifstream in("afib.csv");
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "i,time_s,record,j,II_mV,V4_mV");
  // Sample 0 of the first record is never loaded: the rows start at 1 and
  // run on through every record, 230 a record.
  int64_t want_i = 1;
  // A blank or unreadable row leaves zero in v[0], which can't equal want_i because that starts at
  // 1, so the first assertion stops the test there.
  while (std::getline(in, line)) {
    std::istringstream row(line);
    std::array<double, 6> v{};
    char comma = 0;
    row >> v[0] >> comma >> v[1] >> comma >> v[2] >> comma >> v[3] >> comma >> v[4] >> comma >> v[5];
    ASSERT_EQ(v[0], static_cast<double>(want_i)) << line;
    // The running index splits into a record and a sample within it: at 230 samples a record, row
    // 229 is sample 229 of records[0] and row 230 is sample 0 of records[1]. The file's record
    // column counts from 1, hence k + 1 below.
    const auto k = static_cast<std::size_t>(want_i / samples_per_lead), j = static_cast<std::size_t>(want_i % samples_per_lead);
    // This must come before records[k] is read, since surplus rows would otherwise index past the
    // end of the vector.
    ASSERT_LT(k, records.size());
    EXPECT_NEAR(v[1], static_cast<double>(want_i) * seconds_per_sample, 1e-9);
    EXPECT_EQ(v[2], static_cast<double>(k + 1));
    EXPECT_EQ(v[3], static_cast<double>(j));
    // The samples are held in device units, so they are scaled to millivolts before comparing; the
    // tolerance allows for the value's trip through decimal text.
    EXPECT_NEAR(v[4], records[k].l2.samples[j] * mv_per_unit, 1e-9);
    EXPECT_NEAR(v[5], records[k].v4.samples[j] * mv_per_unit, 1e-9);
    ++want_i;
  }
  // The loop ends quietly when the rows run out, so this is what catches a short file. Five
  // records of 230 samples end at row 1149, which leaves want_i at 1150.
  EXPECT_EQ(want_i, static_cast<int64_t>(records.size() * samples_per_lead));
}

// Where a truth file lies beside the record file its beats are the strip's;
// --detector and a file without one take the detector's; a hand-made file of
// two recordings shows its join as a gap and counts no RR across it.
TEST(RhythmExport, BeatsAndGapsAsThePageHasThem) {
  test::TempDir dir;
  fs::copy_file(samples + "syn_pvc.dat", "pvc.dat");
  fs::copy_file(samples + "syn_pvc.json", "pvc.json");
  // The same bytes under a name with no .json beside it, so any change in where the beats come
  // from is due to the missing truth alone.
  fs::copy_file(samples + "syn_pvc.dat", "alone.dat");
  {
    // Two records from each recording make three joins, of which only the middle one breaks the
    // sequence. The block's end closes the stream, so the bytes are on disk before the tool opens
    // the file.
    const std::vector<uint8_t> normal = test::read_bytes(samples + "syn_normal.dat");
    const std::vector<uint8_t> afib = test::read_bytes(samples + "syn_afib.dat");
    std::ofstream out("hand.dat", std::ios::binary);
    out.write(reinterpret_cast<const char*>(normal.data()), static_cast<std::streamsize>(2 * record_size));
    out.write(reinterpret_cast<const char*>(afib.data()), static_cast<std::streamsize>(2 * record_size));
  }
  struct Case {
    std::vector<std::string> args;
    const char* beats_from;
    // One flag for each join between neighbouring records, so a file of n records has n - 1: four
    // for the five-record sample, three for the hand-made file.
    std::vector<bool> gaps;
  };
  const std::array<Case, 4> cases{{
      {{"pvc.dat"}, "truth", {false, false, false, false}},
      {{"pvc.dat", "--detector"}, "detector", {false, false, false, false}},
      {{"alone.dat"}, "detector", {false, false, false, false}},
      {{"hand.dat"}, "detector", {false, true, false}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::vector<std::string> args{"export", "--rhythm", "--format", "json", "-o", "-"};
    // The file name goes in straight after "export" because --rhythm takes an optional value: a
    // name placed behind it would be read as the number of seconds.
    args.insert(args.begin() + 1, c.args.begin(), c.args.end());
    const test::ToolRun run = test::run_tool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const auto j = nlohmann::json::parse(run.out);
    EXPECT_EQ(j["beats_from"], c.beats_from);
    EXPECT_EQ(j["gaps"].get<std::vector<bool>>(), c.gaps);
    const auto beats = j["beat_s"].get<std::vector<double>>();
    const auto rr = j["rr_ms"].get<std::vector<double>>();
    // Only the second join is looked at, which is enough while the table's one gap lies there. A
    // case with a gap elsewhere, or with several, would need them counted.
    const std::size_t crossing = c.gaps.size() > 1 && c.gaps[1] ? 1 : 0;
    // Without a gap, n beats have n - 1 intervals between them, and a gap with beats on both sides
    // takes away one more: 8 beats across one gap give 6. Adding on the left, not subtracting on
    // the right, keeps the unsigned sizes from wrapping when there are no beats.
    EXPECT_EQ(rr.size() + 1 + crossing, beats.size());
    // Wrapping the pointer in a string compares the characters; comparing two const char* would
    // compare addresses.
    if (std::string(c.beats_from) == "truth") {
      const auto types = j["beat_type"].get<std::vector<std::string>>();
      EXPECT_NE(std::find(types.begin(), types.end(), "V"), types.end()) << "the preset's PVCs";
    }
  }
  const test::ToolRun page = test::run_tool({"sheet", "hand.dat", "--rhythm", "-o", "hand.pdf"});
  ASSERT_EQ(page.status, 0) << page.err;
  const std::string words = test::pdf_words("hand.pdf");
  // The join falls after two records of 1.84 s, hence 3.68 s.
  EXPECT_NE(words.find("Records that do not follow each other, joined at 3.68 s"), std::string::npos) << words;
  EXPECT_NE(words.find("by the Pan-Tompkins rhythm detector"), std::string::npos) << words;
}

// A truth beside the record file that was made with another one (its
// record_file says so) is refused, not drawn over the wrong beats.
TEST(RhythmExport, ATruthOfAnotherRecordFileIsRefused) {
  test::TempDir dir;
  fs::copy_file(samples + "syn_normal.dat", "normal.dat");
  // Both sample files are 9405 bytes long, so the size can't tell them apart and the refusal has
  // to rest on the hash.
  fs::copy_file(samples + "syn_pvc.json", "normal.json");
  const test::ToolRun run = test::run_tool({"export", "normal.dat", "--rhythm", "-o", "normal.csv"});
  EXPECT_EQ(run.status, 2);
  // Searching backwards from position 0 can match only at the start, so this tests a prefix; the
  // text stops before the hash, whose value is not pinned here.
  EXPECT_EQ(run.err.rfind("ecg-tool: normal.json: is the truth of another record file (9405 bytes, FNV-1a ", 0), 0u)
      << run.err;
  EXPECT_NE(run.err.find("), not of normal.dat (9405 bytes, FNV-1a "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("(or give --detector to find the beats with the Pan-Tompkins rhythm detector)"),
            std::string::npos)
      << run.err;
  // A refused export must leave no output behind. It also means the file can't be mistaken for the
  // result of the --detector run that follows.
  EXPECT_FALSE(fs::exists("normal.csv"));
  const test::ToolRun detector = test::run_tool({"export", "normal.dat", "--rhythm", "--detector", "-o", "normal.csv"});
  EXPECT_EQ(detector.status, 0) << detector.err;
}

TEST(RhythmSheet, FourLeadsShareTheirTimeAxisOnEcgPaper) {
  test::TempDir dir;
  fs::copy_file(samples + "syn_afib.dat", "afib.dat");
  fs::copy_file(samples + "syn_afib.json", "afib.json");
  // The layout goes to afib.json.out because afib.json is the truth file lying beside the record;
  // writing there would replace the beats this page is drawn from.
  const test::ToolRun run = test::run_tool(
      {"sheet", "afib.dat", "--rhythm", "9", "--leads", "II,V1,V4,V6", "-o", "afib.svg", "--layout", "afib.json.out"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // No label meets another or the data, none left out; the RR figures said.
  const test::ToolRun laid = test::run_program(ECG_PYTHON, {check_sheet, "layout", "afib.json.out", "RR intervals",
                                                            "from the truth file afib.json"});
  EXPECT_EQ(laid.out, "");
  const test::ToolRun paper = test::run_program(ECG_PYTHON, {check_sheet, "svg", "afib.svg", "25", "5", "4"});
  EXPECT_EQ(paper.out, "");
  const auto layout = nlohmann::json::parse(test::read_text("afib.json.out"));
  // Boxes are read as left, top, right, bottom, with y growing down the page. Entries whose name
  // starts with "row " are the lead strips; the others in the list are passed over.
  std::vector<std::array<double, 4>> rows;
  for (const auto& d : layout["data"])
    if (d["what"].get<std::string>().rfind("row ", 0) == 0) rows.push_back(d["box"].get<std::array<double, 4>>());
  ASSERT_EQ(rows.size(), 4u);
  for (const auto& r : rows) {
    // Equal left and right edges are what make one instant fall at the same x in all four strips.
    EXPECT_DOUBLE_EQ(r[0], rows[0][0]);
    EXPECT_DOUBLE_EQ(r[2], rows[0][2]);
  }
  // Each top edge is compared with the bottom edge of the entry before it, so this relies on the
  // layout listing the rows from the top of the page down.
  for (std::size_t k = 1; k < rows.size(); ++k) EXPECT_GT(rows[k][1], rows[k - 1][3]) << "one under another";
}

TEST(RhythmSheet, AClippingGainSaysSo) {
  test::TempDir dir;
  fs::copy_file(samples + "syn_afib.dat", "afib.dat");
  const test::ToolRun run = test::run_tool(
      {"sheet", "afib.dat", "--rhythm", "9", "--leads", "II,V1,V4,V6", "--gain", "20", "-o", "tall.pdf"});
  // Clipping is a warning, not a failure: the page is still written and the status stays 0, while
  // standard error names the file and a gain to try.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("ecg-tool: afib.dat: at 20 mm/mV the trace leaves the strip"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--gain 10"), std::string::npos) << run.err;
  EXPECT_NE(test::pdf_words("tall.pdf").find("Values outside the rows are cut off"), std::string::npos);
  // The record's own sheet too.
  const test::ToolRun sheet =
      test::run_tool({"sheet", "afib.dat", "--lead", "V4", "--gain", "20", "--seed", "1", "-o", "one.pdf"});
  ASSERT_EQ(sheet.status, 0) << sheet.err;
  EXPECT_NE(sheet.err.find("ecg-tool: afib.dat: at 20 mm/mV the trace leaves the strip"), std::string::npos)
      << sheet.err;
  EXPECT_NE(test::pdf_words("one.pdf").find("values outside the strips are cut off (the bars at a strip's edge)"),
            std::string::npos);
  // The same page at a gain that fits says nothing.
  const test::ToolRun fits = test::run_tool({"sheet", "afib.dat", "--rhythm", "9", "-o", "fits.pdf"});
  ASSERT_EQ(fits.status, 0) << fits.err;
  EXPECT_EQ(fits.err, "");
}

TEST(RhythmOptions, BadOnesAreRefused) {
  test::TempDir dir;
  fs::copy_file(samples + "syn_afib.dat", "afib.dat");
  // All six are faults in the options and give status 1, unlike the mismatched truth file above,
  // which gives 2. The 25 s case is refused by what a page can hold, although the file has only
  // 9.2 s to show. A start of 9.2 s is refused because the bound is exclusive: five records of
  // 1.84 s end exactly there.
  const std::array<test::ToolCase, 6> cases{{
      {{"sheet", "afib.dat", "--rhythm", "-3", "-o", "x.pdf"}, 1,
       "ecg-tool: --rhythm '-3': must be seconds, a number above 0 (put FILE before --rhythm)\n"},
      {{"sheet", "afib.dat", "--rhythm", "--leads", "II,X2", "-o", "x.pdf"}, 1,
       "ecg-tool: --leads 'II,X2': must be lead names II, V1, V4 or V6 separated by commas, each once\n"},
      {{"sheet", "afib.dat", "--leads", "II", "-o", "x.pdf"}, 1,
       "ecg-tool: sheet: --leads, --from and --detector go with --rhythm\n"},
      {{"sheet", "afib.dat", "--rhythm", "25", "--leads", "II,V1", "-o", "x.pdf"}, 1,
       "ecg-tool: --rhythm '25': a page holds at most 20 s of 2 leads at 25 mm/s; give fewer seconds, or fewer "
       "leads\n"},
      {{"export", "afib.dat", "--rhythm", "--spectra", "-o", "x.csv"}, 1,
       "ecg-tool: --rhythm: writes every record end to end: no --spectra, no --record (give --from)\n"},
      {{"export", "afib.dat", "--rhythm", "--from", "9.2", "-o", "x.csv"}, 1,
       "ecg-tool: --from '9.2': must be below 9.2 s, the length of afib.dat\n"},
  }};
  test::expect_runs(cases);
  // The cases share these two output names, so one look after all the runs shows that none of them
  // left a file.
  for (const char* f : {"x.pdf", "x.csv"}) EXPECT_FALSE(fs::exists(f)) << f;
}

}  // namespace
}  // namespace ecg
