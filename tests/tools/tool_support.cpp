/*
 * Runs programs as child processes, compares what they make with committed files, and builds a
 * small record file with fixed contents for the tests to work on. run_tool and pdf_words both go
 * through run_program, which passes standard input and collects both outputs through files in a
 * folder of its own. The comparisons of text and pictures share one switch, ECG_UPDATE_GOLDEN=1,
 * which makes them overwrite the committed file and succeed. Without it, a difference leaves the
 * actual result in the build folder and names it in the failure.
 */
#include "tests/tools/tool_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "records/record.h"
#include "tests/support/support.h"

// Declared here because POSIX leaves that to the program. It has to stay outside the namespaces,
// or it would name another variable. Passing it on gives the child the test's own environment.
extern char** environ;

namespace fs = std::filesystem;

namespace ecg::test {

namespace {

const fs::path expected_dir = fs::path(ECG_TEST_DATA).parent_path() / "tools" / "expected";
const fs::path lessons_dir = fs::path(ECG_TEST_DATA).parent_path() / "tools" / "lessons";

// Only the exact value 1 switches to rewriting; unset, empty or 0 all compare.
bool updating() {
  const char* u = std::getenv("ECG_UPDATE_GOLDEN");
  return u && std::string(u) == "1";
}

// The stream closes on return, so a child started next sees the whole text.
void write_text(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

}  // namespace

// Joins the words with single spaces, so a phrase is found even where the PDF breaks it over lines
// or pages. The "-" sends pdftotext's result to standard output. A failed run is reported as a
// test failure, and the words it did print are still returned.
std::string pdf_words(const std::string& pdf) {
  const ToolRun text = run_program("pdftotext", {pdf, "-"});
  EXPECT_EQ(text.status, 0) << text.err;
  std::string out;
  std::istringstream in(text.out);
  for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
  return out;
}

// A file that cannot be opened reads as an empty string. Where that must be told from an empty
// file, check that it exists first, as matches_expected does.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string lesson_script(const std::string& name) { return (lessons_dir / name).string(); }

ToolRun run_tool(const std::vector<std::string>& args, const std::string& stdin_text) {
  return run_program(ECG_TOOL, args, stdin_text);
}

// Starts the program without a shell, so arguments arrive exactly as given, and looks it up in
// PATH when the name has no slash. Output goes to files, not pipes, so the child can write any
// amount while this only waits. If the start fails or a signal ends the child, status keeps the
// initial value of ToolRun.
ToolRun run_program(const std::string& program, const std::vector<std::string>& args, const std::string& stdin_text) {
  static std::atomic<int> counter{0};
  // The process id keeps test processes running side by side apart, the counter the runs within
  // one process.
  const fs::path io = fs::path(ECG_BUILD_DIR) / "test-tmp" /
                      ("tool-io." + std::to_string(getpid()) + "." + std::to_string(counter++));
  fs::create_directories(io);
  const std::string in_path = (io / "stdin").string(), out_path = (io / "stdout").string(),
                    err_path = (io / "stderr").string();
  // Written even when the text is empty: the child then meets the end of its input at once and
  // does not wait on the terminal.
  write_text(in_path, stdin_text);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> argv_s{program};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  // The pointers lead into argv_s, which must not change from here until the child is started. The
  // list has to end in a null pointer.
  std::vector<char*> argv;
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);

  ToolRun run;
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int wstatus = 0;
    if (waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) run.status = WEXITSTATUS(wstatus);
  }
  posix_spawn_file_actions_destroy(&actions);
  // Read after the wait, when the output is complete, and before the folder is removed.
  run.out = read_text(out_path);
  run.err = read_text(err_path);
  // With an error code, a failed clean-up does not throw and spoil the test.
  std::error_code ec;
  fs::remove_all(io, ec);
  return run;
}

void expect_runs(std::span<const ToolCase> cases) {
  for (const ToolCase& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    const ToolRun run = run_tool(c.args);
    EXPECT_EQ(run.status, c.status);
    // A case without err asks only that standard error open with the tool's name, for messages
    // whose text is not fixed.
    if (c.err)
      EXPECT_EQ(run.err, c.err);
    else
      EXPECT_EQ(run.err.rfind("ecg-tool: ", 0), 0u) << run.err;
    if (c.status != 0) {
      EXPECT_EQ(run.out, "");
    }
  }
}

::testing::AssertionResult matches_expected(const std::string& name, const std::string& actual) {
  const fs::path path = expected_dir / name;
  if (updating()) {
    write_text(path, actual);
    return ::testing::AssertionSuccess() << "rewrote " << path;
  }
  if (!fs::exists(path))
    return ::testing::AssertionFailure() << "no expected file " << path
                                         << " (run with ECG_UPDATE_GOLDEN=1 to create it)";
  const std::string expected = read_text(path.string());
  if (expected == actual) return ::testing::AssertionSuccess();
  const fs::path dump = fs::path(ECG_BUILD_DIR) / (name + ".actual");
  write_text(dump, actual);
  std::istringstream e(expected), a(actual);
  std::string le, la;
  int line = 1;
  for (;; ++line) {
    const bool ge = static_cast<bool>(std::getline(e, le)), ga = static_cast<bool>(std::getline(a, la));
    if (!ge && !ga) break;
    if (ge != ga || le != la) break;
  }
  return ::testing::AssertionFailure() << name << ": differs from line " << line << "\n  expected: "
                                       << le.substr(0, 200) << "\n  actual:   " << la.substr(0, 200) << "\nsee "
                                       << dump;
}

::testing::AssertionResult png_matches_golden(const std::string& name, const std::string& png) {
  const fs::path golden = fs::path(ECG_GOLDEN) / (name + ".png");
  // Tested before the update branch as well, because copy_file throws when its source is missing.
  if (!fs::exists(png)) return ::testing::AssertionFailure() << "no picture " << png;
  if (updating()) {
    fs::copy_file(png, golden, fs::copy_options::overwrite_existing);
    return ::testing::AssertionSuccess() << "rewrote " << golden;
  }
  if (read_text(png) == read_text(golden.string())) return ::testing::AssertionSuccess();
  const fs::path actual = fs::path(ECG_BUILD_DIR) / (name + ".actual.png");
  fs::copy_file(png, actual, fs::copy_options::overwrite_existing);
  return ::testing::AssertionFailure() << png << " differs from " << golden << "; see " << actual;
}

// Gives the samples of one lead, zero wherever no case sets them. A beat is a triangle 11 samples
// wide: with peak 74 it falls by 12 a step, 74, 62, 50 down to 14; with peak 40 integer division
// makes it 40, 34 and so on down to 8. Its centre must be at least 5 samples from either end, as
// nothing checks the index.
std::vector<int16_t> lesson_samples(int index, int lead) {
  std::vector<int16_t> s(samples_per_lead, 0);
  auto beat = [&](int at, int peak) {
    for (int k = -5; k <= 5; ++k) s[at + k] = static_cast<int16_t>(peak - 12 * std::abs(k) * peak / 74);
  };
  // One number for record and lead, four leads to a record: record 1, lead 1 is case 5, a sawtooth
  // from -3 to 3. Cases 9 and 10 have no entry and stay flat.
  switch (index * 4 + lead) {
    case 0: case 1: case 2: case 3: beat(60, 74); break;
    case 4: beat(100, 74); break;
    case 5:
      for (int k = 0; k < samples_per_lead; ++k) s[k] = static_cast<int16_t>(k % 7 - 3);
      break;
    case 6: s[30] = -50; s[40] = 50; break;
    case 7: s[119] = -30; s[120] = -60; s[121] = -30; break;
    case 8: beat(200, 40); break;
    case 11: s[5] = 9; break;
    default: break;
  }
  return s;
}

std::string write_lesson_file(const std::string& path, int count) {
  std::vector<ecg> records(3);
  // The stored counts are independent of the samples: record 1 declares 150 for its second lead
  // although the sawtooth fills all of it, and record 2 has a negative count and a zero.
  const int16_t counts[3][4] = {{230, 230, 230, 230}, {230, 150, 230, 230}, {300, -5, 0, 22}};
  for (int r = 0; r < 3; ++r) {
    // This order matches the lead numbers 0 to 3 of lesson_samples and the columns of counts.
    Lead* leads4[4] = {&records[r].l2, &records[r].v1, &records[r].v4, &records[r].v6};
    for (int l = 0; l < 4; ++l) {
      leads4[l]->count = counts[r][l];
      const std::vector<int16_t> s = lesson_samples(r, l);
      std::copy(s.begin(), s.end(), leads4[l]->samples.begin());
    }
  }
  records[0].set_name("Normal");
  records[0].age = 50;
  records[0].sex = 'M';
  records[1].set_name("Myocardial infarction");
  records[1].age = 81;
  records[1].sex = 'F';
  const char* no_end = "Comma, \"quote\" & no end byte!x";
  // The literal's size includes its closing zero, so name_size + 1 means that the copy below fills
  // the whole field and leaves the zero out. Editing the text to another length stops the build.
  static_assert(sizeof "Comma, \"quote\" & no end byte!x" == name_size + 1);
  std::memcpy(records[2].dis_name.data(), no_end, name_size);
  records[2].age = -1;
  records[2].sex = 0;
  // Cut only after all three are filled, since the code above indexes every one. A count of 1
  // keeps just the first record, 0 or less keeps none, and more than 3 still gives 3.
  records.resize(static_cast<std::size_t>(std::clamp(count, 0, 3)));
  write_records(path, records, 100);
  return path;
}

}  // namespace ecg::test
