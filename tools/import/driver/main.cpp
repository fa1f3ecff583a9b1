// `ecg-tool import` on its own, for building the sample records.
#include <CLI/CLI.hpp>

#include "tools/import/import_cli.h"

int main(int argc, char** argv) {
  CLI::App app{"Imports WFDB and EDF recordings into ECG record files"};
  app.name("ecg-tool");
  app.require_subcommand(1);
  ecg::import::add_import_command(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    // CLI11's own parse errors are usage errors.
    return status == 0 || e.get_name() == "RuntimeError" ? status : 1;
  }
  return 0;
}
