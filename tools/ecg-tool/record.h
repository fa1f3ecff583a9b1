// The `record` subcommand of ecg-tool: a lab board's samples from its
// serial port into a record file.
//   ecg-tool record --port /dev/ttyACM0 [--baud 115200] --rate HZ --seconds S
//     -o OUT.dat [--unit uV|mV|V|adc ...] [--lead II] [--name TEXT] [--age N] [--sex M|F]
// The board prints one sample, or comma-separated samples, a line; lines
// that are not numbers are skipped and counted. The lines are read and
// converted by the importer's own code (text.h, import.h), so a recording
// gives the records `import` makes of the same lines in a CSV file. On a
// terminal a live level and the elapsed time are shown. The record file is
// written once the recording ends: after S seconds of samples, on Ctrl-C
// (SIGINT) or when the port closes, whole records only, or nothing when
// there is not one. A port that sends no sample for --silence seconds (5 by
// default: a wrong baud or the wrong port) is named and, when nothing came
// at all, nothing is written.
#pragma once

#include "tools/import/source.h"

namespace CLI {
class App;
}

namespace ecg::import {

// Registers `record` on `app`; results go to `io.out`, messages to `io.err`.
void add_record_command(CLI::App& app, const Streams& io);

}  // namespace ecg::import
