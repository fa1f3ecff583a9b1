// Registering one subcommand of ecg-tool on CLI11. The options several
// subcommands take (the FILE positional, --record, --lead/--noise/--filter,
// --seed, --format, -o) are added by one method each, with their help and
// their one check; the footer gets the help those options share. When the
// subcommand runs, every option given is checked in the order it was
// added (the first bad one is a usage error naming it and its value), the
// remarks on the codes are printed, and the command's status, when not 0,
// ends the parse as CLI::RuntimeError. CLI11 itself is compiled in
// subcommand.cpp alone: the subcommands see only this class.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/base/tool.h"
#include "tools/ecg-tool/commands.h"

namespace CLI {
class App;
}

namespace ecg::tool {

class Subcommand {
 public:
  // `io`: where the command reads and writes.
  Subcommand(CLI::App& app, const Streams& io, const char* name, const char* description);

  // The required positional, named `name` in the help.
  Subcommand& file(std::string& into, const char* help, const char* name = "FILE");
  // --record K, 1 or more; refused with the count of records in FILE (a
  // K beyond it is the command's to report, as a record FILE lacks).
  Subcommand& record(long long& into, const char* help);
  // --lead; with Which::all also --noise and --filter.
  enum class Which { lead, all };
  Subcommand& codes(Codes& into, Which which = Which::all);
  // --seed S, 0..4294967295.
  Subcommand& seed(Seed& into);
  // --format, one of `allowed`; the first is the default.
  Subcommand& format(Format& into, std::initializer_list<Format> allowed);
  // --force: read a file that does not look like a record file.
  Subcommand& force(bool& into, const char* help = nullptr);
  // -o,--output, required.
  Subcommand& output(std::string& into, const char* help, const char* type);
  // A whole number lo..hi for option `name` (type N).
  Subcommand& whole(const char* name, int& into, long long lo, long long hi, const char* help);

  // An option of this subcommand alone: `parse` reads the typed text into
  // its target and returns false for a bad one, refused as "NAME 'TEXT':
  // must be MUST".
  Subcommand& checked(const std::string& name, const std::string& help, const std::string& type,
                      const std::string& must, std::function<bool(const std::string& typed)> parse);
  // Options whose text the command checks itself, or that need no check;
  // `type` names the value in the help (nullptr: CLI11's own name).
  enum class Need { optional, required };
  Subcommand& text(const char* name, std::string& into, const char* help, const char* type,
                   Need need = Need::optional);
  Subcommand& text(const char* name, std::optional<std::string>& into, const char* help, const char* type);
  // Every value: of a positional, or of an option given once per value.
  Subcommand& texts(const char* name, std::vector<std::string>& into, const char* help, const char* type,
                    Need need = Need::optional);
  Subcommand& flag(const char* name, bool& into, const char* help);
  // Lets the value of option `name` be left out: its check then reads "".
  Subcommand& value_optional(const char* name);
  // Whether option `name` was given, asked as the command runs. Holds no
  // reference to the subcommand's state, so the command may keep it.
  std::function<bool()> given(const char* name) const;

  // The footer: `text`, then the help on the codes and the seed when the
  // subcommand takes them; and the command itself, run after the checks.
  void run(const std::string& footer, std::function<int()> command);

  // A subcommand that only holds others (one of which must be given), with
  // `footer` under its help.
  static CLI::App& group(CLI::App& app, const char* name, const char* description, const std::string& footer);

 private:
  struct State;
  CLI::App* sub_;
  Streams io_;
  std::shared_ptr<State> state_;
};

}  // namespace ecg::tool
