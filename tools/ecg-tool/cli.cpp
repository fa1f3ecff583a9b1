#include "tools/ecg-tool/cli.h"

#include "tools/ecg-tool/import_cli.h"
#include "tools/ecg-tool/record.h"

namespace ecg::tool {

// Every subcommand, in the order --help lists them. Each registers itself
// from a file of its own; a new one is declared and listed here.
void add_info(CLI::App& app, const Streams& io);
void add_simulate(CLI::App& app, const Streams& io);
void add_render(CLI::App& app, const Streams& io);
void add_sheet(CLI::App& app, const Streams& io);
void add_qrs(CLI::App& app, const Streams& io);
void add_play(CLI::App& app, const Streams& io);
void add_export(CLI::App& app, const Streams& io);
void add_design(CLI::App& app, const Streams& io);
void add_synth(CLI::App& app, const Streams& io);
void add_score(CLI::App& app, const Streams& io);
void add_lesson(CLI::App& app, const Streams& io);

namespace {

using Adder = void (*)(CLI::App& app, const Streams& io);
constexpr Adder subcommands[] = {add_info,   add_simulate, add_render, add_sheet,  add_qrs,   add_play,
                                 add_export, add_design,   add_synth,  add_score,  add_lesson,
                                 import::add_import_command, import::add_record_command};

}  // namespace

void add_commands(CLI::App& app, const Streams& io) {
  for (Adder add : subcommands) add(app, io);
}

}  // namespace ecg::tool
