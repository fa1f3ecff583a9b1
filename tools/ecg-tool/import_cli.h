// The `import` subcommand of ecg-tool:
//   ecg-tool import INPUT -o OUT.dat [--start SECONDS] [--windows K]
//     [--name TEXT] [--lead ii=LABEL ...] [--age N] [--sex M|F] [--max-size MB]
//   ecg-tool import INPUT... -o DIR/ [-j N] [the same options]
//   ecg-tool import REC.hea -o OUT.dat --annotations atr --truth OUT.json [...]
// The second form (an output ending in '/' or naming a folder, or more than
// one input) imports each recording into DIR (batch.h). The third also
// writes the annotated beats of each record as a truth file
// (import_truth.h).
//
// Errors are printed as "ecg-tool: WHERE: what" on the error stream; the
// callback then throws CLI::RuntimeError(status), which CLI11 prints nothing
// for, with status 1 for a usage error and 2 for a data or I/O error.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "tools/import/import.h"

namespace CLI {
class App;
}

namespace ecg::tool {
class Subcommand;
}

namespace ecg::import {

// The arguments as typed, before checking.
struct Args {
  std::string input;  // the first of `inputs` when parsed
  std::vector<std::string> inputs;
  std::string output;
  std::optional<std::string> start;
  std::optional<std::string> windows;
  std::optional<std::string> name;
  std::vector<std::string> leads;  // "ii=LABEL" each
  std::optional<std::string> age;
  std::optional<std::string> sex;
  std::optional<std::string> max_size;  // MB
  std::optional<std::string> jobs;
  std::optional<std::string> annotations;  // annotator, with `truth`
  std::optional<std::string> truth;
  // A text recording's (text.h).
  std::optional<std::string> rate, unit, column, adc_bits, vref, gain, offset;
  bool text = false;  // the input is read as a text recording whatever its name
};

// Checks the arguments: --start a number of seconds >= 0, --windows a whole
// number >= 1, --lead KEY=LABEL with KEY one of ii, v1, v4, v6 given once
// each and a label, --age 0..150, --sex M or F (any case). A failure is a
// usage error naming the option and the value. --max-size is a number of
// MB > 0 and <= 1e9, -j a whole number 1 to 1024. For a text recording,
// --lead may be a key alone (II: where its one column goes), --rate is in
// Hz, --adc-bits a whole number and --vref, --gain and --offset numbers,
// checked with check_text_options.
Result<Options> options_from(const Args& args);
// -j as given, else the processors this process may use.
Result<int> jobs_from(const Args& args);

// Adds the options that say how a text recording's values are read
// (--rate, --unit, --column, --adc-bits, --vref, --gain, --offset) to `s`;
// `import` and `record` share them.
void add_text_options(tool::Subcommand& s, Args& args);
// Checks them into `o`.
std::optional<Error> text_options_from(const Args& args, TextOptions& o);

// Registers `import` on `app`; results go to `io.out`, messages to `io.err`.
void add_import_command(CLI::App& app, const Streams& io);

}  // namespace ecg::import
