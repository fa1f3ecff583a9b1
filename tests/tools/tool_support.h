// Support for the ecg-tool tests: running the built tool as a separate
// process (no shell), comparing its output with the expected files beside
// these tests, and the hand-made record file most of them use.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

namespace ecg::test {

struct ToolRun {
  int status = -1;  // exit status, or -1 when the tool did not exit normally
  std::string out, err;
};

// Runs ecg-tool with `args` in the current directory, `stdin_text` on its
// standard input.
ToolRun run_tool(const std::vector<std::string>& args, const std::string& stdin_text = "");
// The same for any program, looked up on PATH when `program` has no slash.
ToolRun run_program(const std::string& program, const std::vector<std::string>& args,
                    const std::string& stdin_text = "");

// A run of ecg-tool as a row of a table: its arguments, the exit status and
// the whole of standard error it must give (nullptr: any message in the
// tool's voice, "ecg-tool: ...").
struct ToolCase {
  std::vector<std::string> args;
  int status;
  const char* err;
};
// Runs every case in the current directory and checks its status and
// standard error, and that it printed nothing else unless it succeeded.
void expect_runs(std::span<const ToolCase> cases);

// Compares `actual` with tests/tools/expected/NAME. On a mismatch writes
// NAME.actual into the build folder and names the first differing line.
// With ECG_UPDATE_GOLDEN=1 it rewrites the expected file instead.
::testing::AssertionResult matches_expected(const std::string& name, const std::string& actual);

// Compares the PNG file `png` byte for byte with tests/golden/NAME.png (the
// same switch rewrites it).
::testing::AssertionResult png_matches_golden(const std::string& name, const std::string& png);

std::string read_text(const std::string& path);
// pdftotext's words of a PDF, one blank between each.
std::string pdf_words(const std::string& pdf);
std::string lesson_script(const std::string& name);  // tests/tools/lessons/NAME

// The hand-made file "lesson.dat": three records and a 100-byte tail.
//  0 "Normal", 50, M: every lead a triangle beat, 14 .. 74 .. 14 over
//    indices 55..65, peak 74 at 60; counts 230.
//  1 "Myocardial infarction", 81, F: II the same beat at 100; V1 the ramp
//    (k % 7) - 3, count 150; V4 -50 at 30 and +50 at 40; V6 -60 at 120 with
//    a shoulder of -30 at 119 and 121.
//  2 a 30-byte name with no zero byte ("Comma, \"quote\" & no end byte!x"),
//    age -1, sex 0; II count 300 with a beat of 40 at 200; V1 count -5;
//    V4 count 0; V6 count 22 with 9 at index 5.
// `records` below 3 keeps only the first ones (and the tail). Returns the
// path.
std::string write_lesson_file(const std::string& path = "lesson.dat", int records = 3);
// The samples of record `index` and lead 0..3 (II, V1, V4, V6) above.
std::vector<int16_t> lesson_samples(int index, int lead);

}  // namespace ecg::test
