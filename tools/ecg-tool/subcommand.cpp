/*
 * Turns option declarations into CLI11 options plus a list of deferred checks, and runs the
 * command line against them. Registration only collects: CLI11 stores the raw text, and the parse
 * functions wait in a State shared by the Subcommand and the callback that run() installs. During
 * the parse that callback runs the checks and then the command, and a failure leaves as an
 * exception carrying an exit status. run_cli looks for misspelt names first, lets CLI11 parse, and
 * maps what is thrown to the tool's own statuses. Targets are held by reference throughout, so
 * they must outlive the parse.
 */
#include "tools/ecg-tool/subcommand.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <climits>
#include <deque>
#include <span>
#include <vector>

#include "records/codes.h"
#include "tools/ecg-tool/cli.h"

namespace ecg::tool {

namespace {

// "1 II, 2 V1, 3 V4, 4 V6".
std::string listed(std::span<const CodeName> codes) {
  std::string out;
  for (const CodeName& c : codes) out += (out.empty() ? "" : ", ") + std::to_string(c.code) + " " + c.name;
  return out;
}

// The defaults come from a default-constructed Codes and the lists from the code tables, so the
// help follows when either changes.
std::string codes_help() {
  const Codes start;
  return "Codes are the program's own and may be any 16-bit number, as at its prompts: lead " + listed(lead_codes) +
         " (any other: " + lead_name(0) + "; --lead also takes the names); noise " + listed(noise_codes) +
         "; filter " + listed(filter_codes) + ". Defaults are the start-up settings: lead " +
         std::to_string(start.leadz) + ", noise " + std::to_string(start.ha) + ", filter " + std::to_string(start.p3) +
         ".";
}

constexpr const char* seed_help =
    "Seed: the program seeds its generator from the clock in seconds at start-up and again "
    "after each record. With --seed S the clock is fixed at S seconds, so every one of those "
    "seeds is S (each record gets the same noise sequence, as in a run that takes less than "
    "a second). Without --seed the clock is read.";

// Worded to follow "must be " in an error: from_to(1, 8) gives "a whole number from 1 to 8".
std::string from_to(long long lo, long long hi) {
  return "a whole number from " + std::to_string(lo) + " to " + std::to_string(hi);
}

}  // namespace

// Owned jointly by the Subcommand and its callback, so it outlives the Subcommand object, which is
// needed only while options are being registered.
struct Subcommand::State {
  struct Check {
    CLI::Option* option;
    std::string name, must;
    std::function<std::string()> must_now;  // when set, what `must` says at the time of the check
    // Points into State::typed, where CLI11 puts the text; it is read only when the checks run.
    const std::string* typed;
    // Stores the value and returns true, or returns false and leaves the target as it was.
    std::function<bool(const std::string&)> parse;
  };
  std::deque<std::string> typed;  // one per checked option; a deque keeps them in place
  // Set by file() and read when a bad --record is reported; null when the subcommand takes no
  // file.
  const std::string* file = nullptr;
  std::vector<Check> checks;
  // Null when codes() was not called, and then no remarks on codes are printed.
  Codes* codes = nullptr;
  GivenCodes given;
  bool codes_help = false, seed_help = false;
  std::function<int()> command;
};

Subcommand::Subcommand(CLI::App& app, const Streams& io, const char* name, const char* description)
    : sub_(app.add_subcommand(name, description)), io_(io), state_(std::make_shared<State>()) {}

// Nothing is parsed here. The option is bound to a string of its own, and `parse` is queued to run
// in the callback, when all the other options have been read too.
Subcommand& Subcommand::checked(const std::string& name, const std::string& help, const std::string& type,
                                const std::string& must, std::function<bool(const std::string& typed)> parse) {
  std::string& typed = state_->typed.emplace_back();
  CLI::Option* option = sub_->add_option(name, typed, help)->type_name(type);
  state_->checks.push_back({option, name, must, nullptr, &typed, std::move(parse)});
  return *this;
}

// The text goes straight to `into` without a check; its address is kept so that record() can name
// the file's record count later.
Subcommand& Subcommand::file(std::string& into, const char* help, const char* name) {
  text(name, into, help, name, Need::required);
  state_->file = &into;
  return *this;
}

Subcommand& Subcommand::record(long long& into, const char* help) {
  checked("--record", help, "K", "a whole number, 1 or more", [&into](const std::string& s) {
    auto v = parse_whole(s, 1, LLONG_MAX);
    if (v) into = *v;
    return v.has_value();
  });
  // A plain pointer, because this closure is stored inside the state itself: a shared_ptr here
  // would make a cycle and the state would never be freed.
  State* s = state_.get();
  // Worked out only when a bad K is reported, since the file name is not known at registration.
  // back() is the check added just above, so nothing may be registered in between.
  state_->checks.back().must_now = [s] { return record_choice(s->file ? *s->file : std::string()); };
  return *this;
}

Subcommand& Subcommand::force(bool& into, const char* help) {
  return flag("--force", into,
              help ? help
                   : "read a file even when it does not look like a record file (names not text, counts outside "
                     "0..230)");
}

Subcommand& Subcommand::codes(Codes& into, Which which) {
  State* s = state_.get();  // the checks live in the state: no reference back to it
  s->codes = &into;
  // One lambda serves all three options: the parser, the field of Codes and the matching flag of
  // GivenCodes are passed in as pointers.
  auto code = [this, s](const char* name, const char* help, const char* type, const std::string& must,
                        std::optional<int16_t> (*parse)(std::string_view), int16_t Codes::*field,
                        bool GivenCodes::*given) {
    // The pointers are captured by value because the lambda's parameters are gone by the time the
    // check runs.
    checked(name, help, type, must, [s, parse, field, given](const std::string& typed) {
      auto v = parse(typed);
      if (v) s->codes->*field = *v;
      // Records and returns the outcome in one step, so the flag is true only for an option that
      // was typed and accepted; remark_codes gets these flags.
      return s->given.*given = v.has_value();
    });
  };
  code("--lead", "lead II, V1, V4 or V6 (any case), or its code 1..4 (default II)", "L",
       "II, V1, V4, V6 or a code from -32768 to 32767 (" + listed(lead_codes) + ")", parse_lead, &Codes::leadz,
       &GivenCodes::lead);
  // Leaves codes_help false, so a subcommand that takes only the lead does not get footer text on
  // noise and filter.
  if (which == Which::lead) return *this;
  s->codes_help = true;
  code("--noise", "noise code (default 4, none)", "K", from_to(INT16_MIN, INT16_MAX), parse_code, &Codes::ha,
       &GivenCodes::noise);
  code("--filter", "filter code (default 0, none)", "F", from_to(INT16_MIN, INT16_MAX), parse_code, &Codes::p3,
       &GivenCodes::filter);
  return *this;
}

Subcommand& Subcommand::seed(Seed& into) {
  state_->seed_help = true;
  return checked("--seed", "fix the clock at S seconds (0..4294967295)", "S", from_to(0, UINT32_MAX),
                 [&into](const std::string& s) {
                   auto v = parse_whole(s, 0, UINT32_MAX);
                   // The cast loses nothing, as parse_whole has already held the value to 32 bits.
                   if (v) into = static_cast<uint32_t>(*v);
                   return v.has_value();
                 });
}

Subcommand& Subcommand::format(Format& into, std::initializer_list<Format> allowed) {
  std::string help;
  std::size_t k = 0;
  for (Format f : allowed) {
    // For text, csv and json the separators are "", ", " and " or ", which gives "text (default),
    // csv or json".
    help += k == 0 ? "" : k + 1 == allowed.size() ? " or " : ", ";
    help += format_name(f);
    if (k++ == 0) help += " (default)";
  }
  // Sets the default even when the option is never typed, and needs at least one entry in
  // `allowed`.
  into = *allowed.begin();
  // Copied because the array behind an initializer_list ends with the caller's statement, while
  // the check runs during the parse.
  std::vector<Format> list(allowed);
  return checked("--format", help, "FORMAT", format_list(allowed), [&into, list](const std::string& s) {
    for (Format f : list)
      if (s == format_name(f)) {
        into = f;
        return true;
      }
    return false;
  });
}

Subcommand& Subcommand::output(std::string& into, const char* help, const char* type) {
  return text("-o,--output", into, help, type, Need::required);
}

Subcommand& Subcommand::whole(const char* name, int& into, long long lo, long long hi, const char* help) {
  return checked(name, help, "N", from_to(lo, hi), [&into, lo, hi](const std::string& s) {
    auto v = parse_whole(s, lo, hi);
    // `lo` and `hi` have to fit an int, or the cast would change an accepted value.
    if (v) into = static_cast<int>(*v);
    return v.has_value();
  });
}

// CLI11 writes into the target directly, so unlike checked() there is no entry in the list of
// checks.
Subcommand& Subcommand::text(const char* name, std::string& into, const char* help, const char* type, Need need) {
  CLI::Option* o = sub_->add_option(name, into, help);
  if (type) o->type_name(type);
  if (need == Need::required) o->required();
  return *this;
}

Subcommand& Subcommand::text(const char* name, std::optional<std::string>& into, const char* help, const char* type) {
  sub_->add_option(name, into, help)->type_name(type);
  return *this;
}

Subcommand& Subcommand::texts(const char* name, std::vector<std::string>& into, const char* help, const char* type,
                              Need need) {
  // CLI11 would let a vector option swallow the words after it; the limit of one value below keeps
  // a following positional out of the list.
  CLI::Option* o = sub_->add_option(name, into, help);
  if (type) o->type_name(type);
  // An option takes one value each time it is given; a positional takes them all.
  if (name[0] == '-') o->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  if (need == Need::required) o->required();
  return *this;
}

Subcommand& Subcommand::flag(const char* name, bool& into, const char* help) {
  sub_->add_flag(name, into, help);
  return *this;
}

Subcommand& Subcommand::value_optional(const char* name) {
  // get_option throws for an unknown name, so the option has to be registered first. The minimum
  // of 0 also tells names_known not to skip the next argument as its value.
  sub_->get_option(name)->expected(0, 1);
  return *this;
}

std::function<bool()> Subcommand::given(const char* name) const {
  // Looks the option up when called, not now, and answers false for a name that was never
  // registered. The pointer is to the CLI11 object, which the parent app owns.
  return [sub = sub_, n = std::string(name)] {
    const CLI::Option* o = sub->get_option_no_throw(n);
    return o && o->count() > 0;
  };
}

CLI::App& Subcommand::group(CLI::App& app, const char* name, const char* description, const std::string& footer) {
  CLI::App* g = app.add_subcommand(name, description);
  g->require_subcommand(1);
  g->footer(footer);
  return *g;
}

// Comes last in a registration: the footer depends on which shared options were added before it.
void Subcommand::run(const std::string& footer, std::function<int()> command) {
  std::string text = footer;
  if (state_->codes_help) text += "\n\n" + codes_help();
  if (state_->seed_help) text += std::string("\n\n") + seed_help;
  sub_->footer(text);
  state_->command = std::move(command);
  // State and streams are captured by value, so the callback works after the Subcommand is gone.
  sub_->callback([s = state_, io = io_] {
    // An option that was not typed is skipped and its target keeps its default. The first bad one
    // throws, so the command never runs with an option that was refused.
    for (const State::Check& c : s->checks)
      if (c.option->count() > 0 && !c.parse(*c.typed))
        throw CLI::RuntimeError(
            fail(io.err, exit_usage, c.name + " '" + *c.typed + "'", "must be " + (c.must_now ? c.must_now() : c.must)));
    if (s->codes) remark_codes(*s->codes, s->given, io.err);
    // Status 0 returns normally; any other leaves as an exception, the only way a callback can
    // hand a status to run_cli.
    if (const int status = checked_output(io.out, io.err, s->command()); status != exit_ok)
      throw CLI::RuntimeError(status);
  });
}

// The parse itself (cli.h), here beside the registration so that CLI11 is
// compiled in this file alone.

namespace {

// Gives names with their dashes, as they are typed, so they compare directly with the argument; a
// positional has neither kind of name and adds nothing.
std::vector<std::string> option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* opt : app.get_options()) {
    for (const std::string& l : opt->get_lnames()) names.push_back("--" + l);
    for (const std::string& sn : opt->get_snames()) names.push_back("-" + sn);
  }
  return names;
}

// "lesson handout: " for a subcommand, "" for the program itself.
std::string where_prefix(const CLI::App* where) {
  std::string path;
  // Climbs from the innermost subcommand and puts each name in front. The program itself has no
  // parent, so the loop stops before adding it.
  for (; where && where->get_parent(); where = where->get_parent())
    path = where->get_name() + (path.empty() ? "" : " " + path);
  return path.empty() ? "" : path + ": ";
}

// Looks for an unknown subcommand or option before CLI11 does, so that the
// message can name the nearest one. Works from the registered names alone,
// so every subcommand and option is covered. Returns false after printing
// the error.
bool names_known(const CLI::App& app, int argc, char** argv, std::ostream& err) {
  // Moves down a level with each subcommand found, so options are looked up where CLI11 would be
  // at that point.
  const CLI::App* where = &app;
  const CLI::Option* wants_value = nullptr;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--") break;  // the rest are values
    // The argument after an option that needs a value is skipped unread, so a value that starts
    // with a dash is not taken for an option.
    if (wants_value) {
      wants_value = nullptr;
      continue;
    }
    // A lone "-", "-5" and "-.5" count as values, not as options.
    const bool dashed = arg.size() > 1 && arg[0] == '-' && !std::isdigit(static_cast<unsigned char>(arg[1])) &&
                        arg[1] != '.';
    if (dashed) {
      const std::size_t eq = arg.find('=');
      const std::string name = arg.substr(0, eq);
      const bool long_name = arg.rfind("--", 0) == 0;
      // A cluster of short flags (-abc) or a short option with its value
      // attached (-ofile) is CLI11's to read.
      const std::string lookup = long_name ? name : name.substr(0, 2);
      // For "--scale=2" the lookup is "--scale", for "-ofile" it is "-o".
      const CLI::Option* opt = where->get_option_no_throw(lookup);
      if (!opt) {
        fail(err, exit_usage, where_prefix(where) + lookup, "unknown option" + did_you_mean(lookup, option_names(*where)));
        return false;
      }
      // The next argument is a value only if none is attached: "-o" has two characters and waits
      // for one, "-ofile" and "--scale=2" do not. Flags and options whose value may be left out
      // have a minimum of 0.
      if (eq == std::string::npos && (long_name ? true : arg.size() == 2) && opt->get_expected_min() > 0)
        wants_value = opt;
      continue;
    }
    // The filter that accepts everything is needed: without one CLI11 returns only the subcommands
    // already parsed, and nothing has been parsed yet.
    const auto subs = where->get_subcommands([](const CLI::App*) { return true; });
    if (subs.empty()) continue;  // a positional value of the subcommand
    const CLI::App* sub = nullptr;
    std::vector<std::string> names;
    for (const CLI::App* s : subs) {
      names.push_back(s->get_name());
      if (s->check_name(arg)) sub = s;
    }
    if (!sub) {
      std::string list;
      for (std::size_t n = 0; n < names.size(); ++n) list += (n ? ", " : "") + names[n];
      // With a near match the message suggests it; without one it lists every subcommand of this
      // level.
      const std::string hint = did_you_mean(arg, names);
      fail(err, exit_usage, where_prefix(where) + arg, "unknown subcommand" + (hint.empty() ? " (one of " + list + ")" : hint));
      return false;
    }
    where = sub;
  }
  return true;
}

}  // namespace

int run_cli(CLI::App& app, int argc, char** argv, std::ostream& err) {
  // Runs before the parse, since CLI11 would report an unknown name in its own words and without a
  // suggestion.
  if (!names_known(app, argc, argv, err)) return exit_usage;
  app.require_subcommand(1);
  app.failure_message([](const CLI::App* a, const CLI::Error& e) {
    std::string where;
    // The subcommand the error is in, however deep.
    for (const CLI::App* sub = a; sub;) {
      // Here only the parsed subcommands are wanted, so the loop follows the ones actually typed
      // down to the deepest.
      const auto chosen = sub->get_subcommands();
      sub = chosen.empty() ? nullptr : chosen.back();
      if (sub) where = where_prefix(sub);
    }
    return std::string(program_name) + ": " + where + e.what() + "\nRun with --help for more information.\n";
  });
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // For a RuntimeError exit() prints nothing and returns the status inside, so a failure already
    // reported by the command is not reported twice. Help and version requests also arrive as
    // exceptions, with status 0.
    const int status = app.exit(e);
    // A failing subcommand reports its own status; anything CLI11 refuses
    // is a usage error.
    if (e.get_name() == "RuntimeError" || status == 0) return status;
    return exit_usage;
  }
  return exit_ok;
}

int run_tool(int argc, char** argv, const Streams& io) {
  CLI::App app{"Batch and headless companion of the ECG teaching simulator (not for clinical use)"};
  app.name(program_name);
  app.set_version_flag("--version", std::string(program_name) + " " + ECG_VERSION);
  // Everything has to be registered before run_cli, because names_known treats a name not
  // registered yet as unknown.
  add_commands(app, io);
  return run_cli(app, argc, argv, io.err);
}

}  // namespace ecg::tool
