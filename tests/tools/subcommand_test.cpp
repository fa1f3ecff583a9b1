// The pieces every subcommand of ecg-tool is built from: the shared options,
// each with its one check, run in the order they were added, the notes on
// the codes printed once every option is good, the command's status passed
// on; and the tool's text helpers.
#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <array>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/base/tool.h"
#include "tools/ecg-tool/cli.h"
#include "tools/ecg-tool/subcommand.h"

namespace ecg::tool {
namespace {

struct Ran {
  int status = -1;
  std::string err;
  bool ran = false;
  SimulateOptions got;
  int scale = 0;
};

// `ecg-tool try FILE [shared options]`, a subcommand of every shared kind,
// whose command returns `status`.
Ran run_try(std::vector<std::string> args, int status = exit_ok) {
  CLI::App app;
  app.name("ecg-tool");
  std::ostringstream out, err;
  Ran r;
  auto o = std::make_shared<SimulateOptions>();
  auto scale = std::make_shared<int>(1);
  Subcommand s(app, {std::cin, out, err}, "try", "every shared option");
  s.file(o->file, "a file").record(o->record, "a record").codes(o->codes).seed(o->seed);
  s.format(o->format, {Format::text, Format::json}).whole("--scale", *scale, 1, 4, "a scale");
  s.run("Footer.", [&r, o, scale, status] {
    r.ran = true;
    r.got = *o;
    r.scale = *scale;
    return status;
  });
  args.insert(args.begin(), {"ecg-tool", "try", "f.dat"});
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  r.status = run_cli(app, static_cast<int>(argv.size()), argv.data(), err);
  r.err = err.str();
  return r;
}

TEST(ToolSubcommand, EachOptionIsCheckedOnceInOrderBeforeTheCommandRuns) {
  const std::string records = std::to_string(max_records);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // the whole of standard error
  };
  const std::array<Case, 8> cases{{
      // The range is FILE's own count of records; f.dat is not there.
      {{"--record", "0"}, 1, "ecg-tool: --record '0': must be a whole number, 1 or more\n"},
      {{"--record", records}, 0, ""},
      // Given empty is given: refused, not taken for the default.
      {{"--seed", ""}, 1, "ecg-tool: --seed '': must be a whole number from 0 to 4294967295\n"},
      {{"--seed", "4294967296"}, 1, "ecg-tool: --seed '4294967296': must be a whole number from 0 to 4294967295\n"},
      // In the order the options were added, whatever the order typed.
      {{"--format", "csv", "--seed", "x"}, 1, "ecg-tool: --seed 'x': must be a whole number from 0 to 4294967295\n"},
      // No note on the codes when another option is refused.
      {{"--lead", "9", "--format", "csv"}, 1, "ecg-tool: --format 'csv': must be text or json\n"},
      {{"--noise", "+9", "--lead", "v4", "--filter", "-1"}, 0,
       "ecg-tool: note: noise 9 is read as 4, no noise\necg-tool: note: filter -1 is read as 0, no filter\n"},
      {{"--scale", "5"}, 1, "ecg-tool: --scale '5': must be a whole number from 1 to 4\n"},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Ran r = run_try(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.ran, c.status == 0);
  }

  const Ran r = run_try({"--seed", "+7", "--lead", "V4", "--noise", "1", "--filter", "2", "--record", "3",
                         "--format", "json", "--scale", "4"});
  ASSERT_TRUE(r.ran) << r.err;
  EXPECT_EQ(r.got.file, "f.dat");
  EXPECT_EQ(r.got.seed, Seed(7));
  EXPECT_EQ(r.got.codes.leadz, 3);
  EXPECT_EQ(r.got.codes.ha, 1);
  EXPECT_EQ(r.got.codes.p3, 2);
  EXPECT_EQ(r.got.record, 3);
  EXPECT_EQ(r.got.format, Format::json);
  EXPECT_EQ(r.scale, 4);
  const Ran defaults = run_try({});
  ASSERT_TRUE(defaults.ran);
  EXPECT_FALSE(defaults.got.seed.has_value());
  EXPECT_EQ(defaults.got.format, Format::text);
  EXPECT_EQ(defaults.got.record, 0);
  EXPECT_EQ(defaults.scale, 1);
  // A failing command's status is the tool's.
  EXPECT_EQ(run_try({}, exit_data).status, exit_data);
}

// The options a command checks itself: a required text, an optional one,
// an option given once per value, a flag, and whether an option was given.
TEST(ToolSubcommand, PlainOptionsReachTheCommandAsTyped) {
  struct Got {
    std::string out;
    std::optional<std::string> name;
    std::vector<std::string> leads;
    bool quiet = false, named = false;
  };
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> leads;
  };
  const std::array<Case, 4> cases{{
      {{"-o", "x.dat"}, 0, {}},
      {{"-o", "x.dat", "--lead", "ii=MLII", "--lead", "v1=V1", "--quiet", "--name", ""}, 0, {"ii=MLII", "v1=V1"}},
      {{"--quiet"}, 1, {}},  // -o is required
      {{"-o", "x.dat", "--lead"}, 1, {}},
  }};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CLI::App app;
    app.name("ecg-tool");
    std::ostringstream out, err;
    auto g = std::make_shared<Got>();
    bool ran = false;
    Subcommand s(app, {std::cin, out, err}, "try", "plain options");
    s.text("-o,--output", g->out, "out", "OUT", Subcommand::Need::required).text("--name", g->name, "name", "TEXT");
    s.texts("--lead", g->leads, "lead", "KEY=LABEL").flag("--quiet", g->quiet, "quiet");
    s.run("", [&ran, g, named = s.given("--name")] {
      ran = true;
      g->named = named();
      return 0;
    });
    std::vector<std::string> args{"ecg-tool", "try"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    EXPECT_EQ(run_cli(app, static_cast<int>(argv.size()), argv.data(), err), c.status);
    EXPECT_EQ(ran, c.status == 0);
    if (c.status != 0) continue;
    EXPECT_EQ(g->out, "x.dat");
    EXPECT_EQ(g->leads, c.leads);
    const bool all = c.args.size() > 2;
    EXPECT_EQ(g->quiet, all);
    EXPECT_EQ(g->named, all);
    EXPECT_EQ(g->name, all ? std::optional<std::string>("") : std::nullopt);
  }
}

TEST(ToolSubcommand, TheFooterCarriesTheNotesOfTheSharedOptions) {
  CLI::App app;
  std::ostringstream out, err;
  Codes codes;
  Seed seed;
  std::string file;
  Subcommand(app, {std::cin, out, err}, "full", "codes and seed").file(file, "f").codes(codes).seed(seed).run(
      "Full.", [] { return 0; });
  Subcommand(app, {std::cin, out, err}, "lead", "lead alone").file(file, "f").codes(codes, Subcommand::Which::lead)
      .run("Lead.", [] { return 0; });
  const std::string full = app.get_subcommand("full")->get_footer();
  EXPECT_EQ(full.rfind("Full.\n\nCodes are the program's own", 0), 0u) << full;
  EXPECT_NE(full.find("\n\nSeed: "), std::string::npos);
  EXPECT_EQ(app.get_subcommand("lead")->get_footer(), "Lead.");
  EXPECT_EQ(app.get_subcommand("lead")->get_option_no_throw("--noise"), nullptr);
}

TEST(ToolBase, TextHelpers) {
  EXPECT_EQ(words("  key\tenter  "), (std::vector<std::string_view>{"key", "enter"}));
  EXPECT_EQ(words("ECG_lead-II.x", "_-."), (std::vector<std::string_view>{"ECG", "lead", "II", "x"}));
  EXPECT_TRUE(words(" \t ").empty());
  EXPECT_EQ(lower("MLII \xc2\xb5V"), "mlii \xc2\xb5v");
  EXPECT_EQ(trim("\t x y \r\n"), "x y");
  EXPECT_EQ(text_safe("a\tb\x7f"), "a?b?");
  EXPECT_EQ(printable(std::string(81, 'x')), std::string(80, 'x') + "...");
  EXPECT_EQ(printable(std::string(80, 'x')), std::string(80, 'x'));
  std::ostringstream err;
  EXPECT_EQ(fail(err, exit_data, "f.hea", "no lead named ii"), exit_data);
  remark(err, "kept");
  EXPECT_EQ(err.str(), "ecg-tool: f.hea: no lead named ii\necg-tool: note: kept\n");
}

}  // namespace
}  // namespace ecg::tool
