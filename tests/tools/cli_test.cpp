// ecg-tool's command line, run as its own process: help on every
// subcommand, and bad input of every kind refused with the tool's name, the
// bad value and the right status (1 usage, 2 data or I/O) before any output.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "records/codes.h"
#include "tests/support/support.h"
#include "tests/tools/tool_support.h"

namespace ecg {
namespace {

TEST(ToolCli, HelpOnEverySubcommand) {
  test::TempDir dir;
  for (const char* sub : {"info", "simulate", "render", "qrs", "play", "import", "synth", "score"}) {
    SCOPED_TRACE(sub);
    const test::ToolRun run = test::run_tool({sub, "--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(std::string("Usage: ecg-tool ") + sub), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
  const test::ToolRun top = test::run_tool({"--help"});
  EXPECT_EQ(top.status, 0);
  for (const char* sub : {"info", "simulate", "render", "qrs", "play", "import", "synth", "score"})
    EXPECT_NE(top.out.find(std::string("  ") + sub + " "), std::string::npos) << sub;
  // The seed rule is documented where it applies.
  EXPECT_NE(test::run_tool({"simulate", "--help"}).out.find("clock is fixed at S seconds"), std::string::npos);
}

TEST(ToolCli, BadInputIsRefusedWithTheValueAndStatus) {
  test::TempDir dir;
  test::write_lesson_file("good.dat", 2);
  test::write_records("ten.dat", {}, 10);
  test::write_records("empty.dat", {});
  std::filesystem::create_directory("folder.dat");
  {
    std::ofstream("unknown.txt") << "# lesson\nkey n\n\njump 3\nkey e\n";
    std::ofstream("late_nomouse.txt") << "key n\nnomouse\n";
    std::ofstream("far.txt") << "move 640 10\n";
    std::ofstream("args.txt") << "key n # next menu\n";
    std::ofstream("passes.txt") << "passes 0\n";
    std::ofstream("exit.txt") << "key e\n";
  }
  using Case = test::ToolCase;
  const std::array<Case, 23> cases{{
      {{"info", "missing.dat"}, 2, "ecg-tool: missing.dat: no such file\n"},
      {{"qrs", "ten.dat"}, 2, "ecg-tool: ten.dat: no complete record (10 bytes, a record is 1881)\n"},
      {{"simulate", "empty.dat"}, 2, "ecg-tool: empty.dat: no complete record (0 bytes, a record is 1881)\n"},
      {{"render", "ten.dat", "-o", "x.png"}, 2,
       "ecg-tool: ten.dat: no complete record (10 bytes, a record is 1881)\n"},
      {{"info", "folder.dat"}, 2, "ecg-tool: folder.dat: not a regular file\n"},
      {{"render", "good.dat", "-o", "no/such/folder/x.png"}, 2,
       "ecg-tool: no/such/folder/x.png: cannot write the picture: No such file or directory\n"},
      {{"play", "missing.txt"}, 2, "ecg-tool: missing.txt: cannot open for reading\n"},
      {{"play", "exit.txt", "--dir", "no-such-dir"}, 2,
       "ecg-tool: --dir no-such-dir: no such directory\n"},
      {{"play", "exit.txt", "--dir", "good.dat"}, 2, "ecg-tool: --dir good.dat: not a directory\n"},
      {{"info", "good.dat", "--bogus"}, 1,
       "ecg-tool: info: --bogus: unknown option\n"},
      {{"frobnicate"}, 1, "ecg-tool: frobnicate: unknown subcommand (one of info, simulate, render, sheet, qrs, play, export, design, synth, score, lesson, import, record)\n"},
      {{}, 1, "ecg-tool: A subcommand is required\nRun with --help for more information.\n"},
      {{"qrs", "good.dat", "--format", "xml"}, 1, "ecg-tool: --format 'xml': must be text, json or csv\n"},
      {{"info", "good.dat", "--format", "csv"}, 1, "ecg-tool: --format 'csv': must be text or json\n"},
      {{"simulate", "good.dat", "--lead", "V5"}, 1,
       "ecg-tool: --lead 'V5': must be II, V1, V4, V6 or a code from -32768 to 32767 (1 II, 2 V1, 3 V4, 4 V6)\n"},
      {{"simulate", "good.dat", "--filter", "40000"}, 1,
       "ecg-tool: --filter '40000': must be a whole number from -32768 to 32767\n"},
      {{"simulate", "good.dat", "--seed", "-1"}, 1, "ecg-tool: --seed '-1': must be a whole number from 0 to 4294967295\n"},
      {{"render", "good.dat", "-o", "x.png", "--scale", "9"}, 1, "ecg-tool: --scale '9': must be a whole number from 1 to 8\n"},
      {{"play", "unknown.txt"}, 1, "ecg-tool: unknown.txt:4: unknown command 'jump'\n"},
      {{"play", "late_nomouse.txt"}, 1, "ecg-tool: late_nomouse.txt:2: nomouse must be the first command\n"},
      {{"play", "far.txt"}, 1, "ecg-tool: far.txt:1: X '640' must be a whole number from 0 to 639\n"},
      {{"play", "args.txt"}, 1,  // a comment must have a line of its own
       "ecg-tool: args.txt:1: key takes one key: a character or a name such as enter, right, f1\n"},
      {{"play", "passes.txt"}, 1, "ecg-tool: passes.txt:1: N '0' must be a whole number from 1 to 100000\n"},
  }};
  test::expect_runs(cases);
  EXPECT_FALSE(std::filesystem::exists("x.png"));
  // A script with a bad line runs nothing: the good lines before it did not
  // make the program write anything either.
  EXPECT_FALSE(std::filesystem::exists("default.dat"));
}

// The picture is renamed into place, which would replace a link, a device
// or a pipe itself, or the record file being rendered.
TEST(ToolCli, PicturesRefuseAnOutputThatMustNotBeReplaced) {
  test::TempDir dir;
  test::write_lesson_file("good.dat", 1);
  const std::string good = test::read_text("good.dat");
  std::filesystem::create_symlink("good.dat", "link.png");
  std::filesystem::create_hard_link("good.dat", "same.png");
  std::filesystem::create_directory("folder.png");
  ASSERT_EQ(::mkfifo("pipe.png", 0600), 0);
  // A null device of our own (only root may make one): never the system's.
  const bool have_device = ::mknod("null.png", S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  struct Case {
    std::string output;
    const char* why;
  };
  const std::array<Case, 7> cases{{
      {"good.dat", "is an input of this "},
      {"./good.dat", "is an input of this "},
      {"same.png", "is an input of this "},
      {"link.png", "is a symbolic link, not a regular file"},
      {"folder.png", "is a folder, not a regular file"},
      {"pipe.png", "is a pipe, not a regular file"},
      {"null.png", "is a device, not a regular file"},
  }};
  for (const std::string command : {"render", "sheet"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(command + " -o " + c.output);
      if (c.output == "null.png" && !have_device) continue;
      // A picture's name must end in its format: good.dat is refused before.
      if (!c.output.ends_with(".png")) continue;
      const test::ToolRun run = test::run_tool({command, "good.dat", "-o", c.output});
      EXPECT_EQ(run.status, 2);
      std::string why = c.why;
      if (why.ends_with("this ")) why += command;
      EXPECT_EQ(run.err, "ecg-tool: " + c.output + ": " + why + "; choose another output\n");
      EXPECT_EQ(test::read_text("good.dat"), good);
    }
  }
  EXPECT_EQ(std::filesystem::symlink_status("link.png").type(), std::filesystem::file_type::symlink);
  EXPECT_EQ(std::filesystem::status("pipe.png").type(), std::filesystem::file_type::fifo);
  if (have_device) {
    EXPECT_EQ(std::filesystem::status("null.png").type(), std::filesystem::file_type::character);
  }
  // A regular file of another name is replaced.
  for (const char* command : {"render", "sheet"}) {
    std::ofstream("old.png") << "old";
    EXPECT_EQ(test::run_tool({command, "good.dat", "-o", "old.png"}).status, 0);
    EXPECT_EQ(test::read_text("old.png").substr(1, 3), "PNG");
  }
}

// A play script's pictures pass the same guard, all before the program runs.
TEST(ToolCli, PlayRefusesASnapshotThatMustNotBeReplaced) {
  test::TempDir dir;
  ASSERT_EQ(::mkfifo("pipe.png", 0600), 0);
  std::ofstream("pipe.txt") << "key n\nsnap ok.png\nsnap pipe.png\nkey e\n";
  std::ofstream("self.txt") << "snap ./self.png\n";
  std::filesystem::create_hard_link("self.txt", "self.png");
  struct Case {
    const char* script;
    const char* err;
  };
  const std::array<Case, 2> cases{{
      {"pipe.txt", "ecg-tool: pipe.txt:3: pipe.png is a pipe, not a regular file; choose another output\n"},
      {"self.txt", "ecg-tool: self.txt:1: ./self.png is an input of this play; choose another output\n"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const test::ToolRun run = test::run_tool({"play", c.script});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists("ok.png"));  // nothing ran
  EXPECT_EQ(std::filesystem::status("pipe.png").type(), std::filesystem::file_type::fifo);
  EXPECT_EQ(test::read_text("self.txt"), "snap ./self.png\n");
}

// Every picture ends in .png and every imported record file in .dat: a
// snapshot may never replace a record file of the folder the program works
// in (default.dat among them), nor any other file by a slip of the name.
TEST(ToolCli, AnOutputIsNamedForItsKind) {
  test::TempDir dir;
  std::filesystem::create_directory("class");
  test::write_lesson_file("class/default.dat", 1);
  test::write_lesson_file("class/lesson.dat", 2);
  const std::string working = test::read_text("class/default.dat"), lesson = test::read_text("class/lesson.dat");
  std::filesystem::create_hard_link("class/lesson.dat", "lesson.png");
  {
    std::ofstream("working.txt") << "key n\nsnap default.dat\nkey e\n";
    std::ofstream("jpeg.txt") << "snap step1.jpg\n";
    std::ofstream("bare.txt") << "snap .png\n";
    std::ofstream("linked.txt") << "key n\nsnap lesson.png\nkey e\n";
    std::ofstream("note.txt") << "hello\n";
  }
  const std::string hea = std::string(ECG_TEST_DATA) + "/wfdb/100.hea";
  using Case = test::ToolCase;
  const std::array<Case, 12> cases{{
      // A bare extension lacks the name, not the extension.
      {{"synth", "-o", ".dat"}, 1, "ecg-tool: -o '.dat': a file name is needed before .dat\n"},
      {{"synth", "-o", "x.dat", "--truth", "class/.JSON"}, 1,
       "ecg-tool: --truth 'class/.JSON': a file name is needed before .json\n"},
      {{"import", hea, "-o", ".dat", "--windows", "1"}, 1, "ecg-tool: -o '.dat': a file name is needed before .dat\n"},
      {{"render", "class/lesson.dat", "-o", ".png"}, 1, "ecg-tool: -o '.png': a file name is needed before .png\n"},
      {{"play", "working.txt", "--dir", "class"}, 1,
       "ecg-tool: working.txt:2: snap 'default.dat': the picture's name must end in .png\n"},
      {{"play", "working.txt", "--dir", "class/"}, 1,
       "ecg-tool: working.txt:2: snap 'default.dat': the picture's name must end in .png\n"},
      {{"play", "jpeg.txt"}, 1, "ecg-tool: jpeg.txt:1: snap 'step1.jpg': the picture's name must end in .png\n"},
      {{"play", "bare.txt"}, 1, "ecg-tool: bare.txt:1: snap '.png': the picture's name must end in .png\n"},
      {{"play", "linked.txt", "--dir", "class"}, 2,
       "ecg-tool: linked.txt:2: lesson.png is an input of this play; choose another output\n"},
      {{"render", "class/lesson.dat", "-o", "x.jpg"}, 1, "ecg-tool: -o 'x.jpg': must end in .png\n"},
      {{"import", hea, "-o", "note.txt", "--windows", "1"}, 1,
       "ecg-tool: -o 'note.txt': must end in .dat, or in / for a folder of record files\n"},
      {{"import", hea, "-o", "x.dat.txt", "--windows", "1"}, 1,
       "ecg-tool: -o 'x.dat.txt': must end in .dat, or in / for a folder of record files\n"},
  }};
  test::expect_runs(cases);
  EXPECT_EQ(test::read_text("class/default.dat"), working);
  EXPECT_EQ(test::read_text("class/lesson.dat"), lesson);
  EXPECT_EQ(test::read_text("note.txt"), "hello\n");
  EXPECT_FALSE(std::filesystem::exists("x.jpg"));
  EXPECT_FALSE(std::filesystem::exists("x.dat.txt"));
  // The extension in any case, as the program's listing reads *.dat.
  std::ofstream("upper.txt") << "snap STEP.PNG\nkey e\n";
  const test::ToolRun upper = test::run_tool({"play", "upper.txt", "--dir", "class"});
  EXPECT_EQ(upper.status, 0) << upper.err;
  EXPECT_EQ(test::read_text("STEP.PNG").substr(1, 3), "PNG");
  const test::ToolRun imported = test::run_tool({"import", hea, "-o", "class/CUT.DAT", "--windows", "1"});
  EXPECT_EQ(imported.status, 0) << imported.err;
}

// Every command that writes to standard output says when it cannot, as
// export does: status 2 and the reason, never 0 with the lines lost.
TEST(ToolCli, AFailedWriteToStandardOutputIsAnError) {
  test::TempDir dir;
  test::write_lesson_file("class.dat", 2);
  test::write_lesson_file("default.dat", 2);
  std::ofstream("state.txt") << "key n\nstate\nkey e\n";
  std::filesystem::create_directory("lesson");
  test::write_lesson_file("lesson/class.dat", 2);
  std::ofstream("lesson/lesson.txt") << "title T\nneeds class.dat\nstep Press\nkey n\nexpect screen=\"next menu\"\n";
  const std::string hea = std::string(ECG_TEST_DATA) + "/wfdb/100.hea";
  const std::vector<std::vector<std::string>> cases{
      {"info", "class.dat"},
      {"info", "class.dat", "--format", "json"},
      {"synth", "--preset", "list"},
      {"synth", "--records", "1", "-o", "s.dat", "--truth", "s.json"},
      {"lesson", "check", "lesson/lesson.txt"},
      {"play", "state.txt"},
      {"import", hea, "--windows", "1", "-o", "i.dat", "--annotations", "atr", "--truth", "i.json"},
      {"qrs", "class.dat"},
      {"score", "s.dat", "--truth", "s.json"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    // The same run with room, then into a device that is always full.
    const test::ToolRun room = test::run_tool(args);
    EXPECT_EQ(room.status, 0) << room.err;
    EXPECT_NE(room.out, "");
    std::vector<std::string> full{"-c", "exec \"$0\" \"$@\" > /dev/full", ECG_TOOL};
    full.insert(full.end(), args.begin(), args.end());
    const test::ToolRun run = test::run_program("sh", full);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "ecg-tool: standard output: write failed\n");
  }
}

TEST(ToolCli, ScriptFromStandardInput) {
  test::TempDir dir;
  const test::ToolRun bad = test::run_tool({"play", "-"}, "key n\n\nkey\n");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "ecg-tool: standard input:3: key takes one key: a character or a name such as enter, right, f1\n");
  const test::ToolRun good = test::run_tool({"play", "-"}, "state\nkey e\n");
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.err, "");
  EXPECT_EQ(good.out,
            "{\"leadz\":1,\"ha\":4,\"p3\":0,\"tolead\":0,\"rmax\":0,\"rtime\":0,\"rmax_val\":0,\"rtime_val\":0,"
            "\"t\":1,\"screen\":\"main menu\",\"file\":\"\",\"sim_leadz\":-1,\"sim_ha\":-1,\"sim_p3\":-1}\nexit 255\n");
}

// A script past the limit is read only that far, and the message gives the
// file's own size; from standard input there is no size to give.
TEST(ToolCli, AScriptTooLargeIsNamedWithItsSize) {
  test::TempDir dir;
  const std::string big(3 << 20, '#');
  std::ofstream("big.txt") << big;
  const test::ToolRun file = test::run_tool({"play", "big.txt"});
  EXPECT_EQ(file.status, 1);
  EXPECT_EQ(file.err, "ecg-tool: big.txt: too large (3145728 bytes, at most 1048576)\n");
  const test::ToolRun piped = test::run_tool({"play", "-"}, big);
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, "ecg-tool: standard input: too large (more than 1048576 bytes)\n");
  EXPECT_EQ(file.out + piped.out, "");
}

TEST(ToolCli, LinesLeftAfterExitAreReported) {
  test::TempDir dir;
  const test::ToolRun run = test::run_tool({"play", "-"}, "key e\n# gone\nstate\nkey n\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "exit 255\n");
  EXPECT_EQ(run.err,
            "ecg-tool: standard input:3: the program ended before this line; it and the lines after it did not run\n");
  // Exit by a click on its item: the release after the press never comes,
  // and that is no error.
  const test::ToolRun click = test::run_tool({"play", "-"}, "click 60 250\n");
  EXPECT_EQ(click.status, 0);
  EXPECT_EQ(click.out, "exit 255\n");
  EXPECT_EQ(click.err, "");
}

// What the companion says beyond a plain refusal: the nearest name for a
// slip, lead names, notes on codes the program reads otherwise (which still
// run), and files that are not record files.
TEST(ToolCli, GuidingMessages) {
  test::TempDir dir;
  test::write_lesson_file("good.dat", 2);
  test::write_lesson_file("odd.dat");  // record 2: counts 300 and -5
  {
    std::ofstream bin("binary.dat", std::ios::binary);
    for (int k = 0; k < 2 * 1881; ++k) bin.put(static_cast<char>(k * 7 + 1));
  }
  using Case = test::ToolCase;
  const std::vector<Case> cases{
      {{"rendr", "good.dat"}, 1, "ecg-tool: rendr: unknown subcommand; did you mean render?\n"},
      {{"simulat", "good.dat"}, 1, "ecg-tool: simulat: unknown subcommand; did you mean simulate?\n"},
      {{"import", "x.hea", "-o", "x.dat", "--window", "5"}, 1,
       "ecg-tool: import: --window: unknown option; did you mean --windows?\n"},
      {{"render", "good.dat", "-o", "x.png", "--scal=2"}, 1,
       "ecg-tool: render: --scal: unknown option; did you mean --scale?\n"},
      {{"qrs", "good.dat", "--led", "2"}, 1, "ecg-tool: qrs: --led: unknown option; did you mean --lead?\n"},
      {{"--verson"}, 1, "ecg-tool: --verson: unknown option; did you mean --version?\n"},
      // A value that looks like an option is the option's value.
      {{"simulate", "good.dat", "--noise", "-7"}, 0, "ecg-tool: note: noise -7 is read as 4, no noise\n"},
      {{"simulate", "good.dat", "--lead", "v4"}, 0, ""},
      {{"qrs", "good.dat", "--lead=ii"}, 0, ""},
      {{"simulate", "good.dat", "--lead", "9"}, 0, "ecg-tool: note: lead 9 is read as V6\n"},
      {{"simulate", "good.dat", "--lead", "0", "--filter", "4"}, 0,
       "ecg-tool: note: lead 0 is read as V6\n"
       "ecg-tool: note: filter 4 runs band-reject 23.5-26.5 Hz, then 1-2-1 smoothing (filter 4 chosen; the program "
       "keeps it as 2)\n"},
      {{"simulate", "good.dat", "--noise", "3", "--filter", "4"}, 0,
       "ecg-tool: note: filter 4 runs band-reject 23.5-26.5 Hz, then high-pass 0.75 Hz, then 1-2-1 smoothing (filter 4 "
       "chosen; the program keeps it as 2)\n"},
      {{"simulate", "good.dat", "--filter", "-2"}, 0, "ecg-tool: note: filter -2 is read as 0, no filter\n"},
      {{"simulate", "good.dat", "--filter", "6"}, 0,
       "ecg-tool: note: filter 6 designs no filter: the pass flattens the first record's trace to its mean\n"},
      {{"info", "odd.dat"}, 2,
       "ecg-tool: odd.dat: does not look like a record file (record 2: the II count 300 is outside 0..230; 1 of 3 "
       "records look wrong); --force reads it anyway\n"},
      {{"info", "binary.dat"}, 2,
       "ecg-tool: binary.dat: does not look like a record file (record 0: the name is not text; 2 of 2 records look "
       "wrong); --force reads it anyway\n"},
      {{"info", "binary.dat", "--force"}, 0, ""},
  };
  test::expect_runs(cases);
  // A lead by name is its code.
  EXPECT_EQ(test::run_tool({"qrs", "good.dat", "--lead", "V4"}).out,
            test::run_tool({"qrs", "good.dat", "--lead", "3"}).out);
  const test::ToolRun version = test::run_tool({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("ecg-tool ", 0), 0u) << version.out;
}

// An EDF file or a PhysioNet signal file read as records gives nonsense
// ("R 549.20 mV", "age 8224"): every command that reads record files
// refuses one as info does, and --force reads it all the same.
TEST(ToolCli, EveryCommandRefusesAFileOfAnotherKind) {
  test::TempDir dir;
  test::write_edf_file("plain.edf");
  test::write_wfdb_signal_file("100.dat");
  struct Case {
    const char* file;
    const char* why;  // the first record that looks wrong, and how many do
  };
  const std::array<Case, 2> files{{
      {"plain.edf", "record 0: the II count 8224 is outside 0..230; 1 of 1 records look wrong"},
      {"100.dat", "record 0: the II count 13282 is outside 0..230; 34 of 34 records look wrong"},
  }};
  const std::vector<std::vector<std::string>> commands{
      {"info"}, {"qrs"}, {"simulate"}, {"render", "-o", "x.png"}, {"sheet", "-o", "x.pdf"}};
  for (const Case& f : files)
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(command[0] + " " + f.file);
      std::vector<std::string> args = command;
      args.insert(args.begin() + 1, f.file);
      const test::ToolRun refused = test::run_tool(args);
      EXPECT_EQ(refused.status, 2);
      EXPECT_EQ(refused.err, std::string("ecg-tool: ") + f.file + ": does not look like a record file (" + f.why +
                                 "); --force reads it anyway\n");
      EXPECT_EQ(refused.out, "");
      EXPECT_FALSE(std::filesystem::exists("x.png"));
      EXPECT_FALSE(std::filesystem::exists("x.pdf"));
      args.push_back("--force");
      const test::ToolRun forced = test::run_tool(args);
      EXPECT_EQ(forced.err.find("does not look like"), std::string::npos) << forced.err;
      // The sheet still wants samples in its lead; the others read anything.
      if (command[0] != "sheet") {
        EXPECT_EQ(forced.status, 0) << forced.err;
      }
      std::error_code ec;
      std::filesystem::remove("x.png", ec);
      std::filesystem::remove("x.pdf", ec);
    }
}

TEST(ToolCli, LeadNamesAreReadOneWay) {
  for (const auto& [text, index] : std::vector<std::pair<const char*, int>>{
           {"II", 0}, {"ii", 0}, {" v1 ", 1}, {"V4", 2}, {"v6", 3}}) {
    EXPECT_EQ(lead_index(text), index) << text;
  }
  for (const char* text : {"", "I", "III", "V5", "V", "lead II", "2"}) EXPECT_EQ(lead_index(text), std::nullopt) << text;
}

}  // namespace
}  // namespace ecg
