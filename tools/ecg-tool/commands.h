// The subcommands of ecg-tool as functions: each takes checked options,
// writes its result on `out` and its messages on `err` ("ecg-tool: WHERE:
// what"), and returns the exit status: 0, 1 for a usage error, 2 for a data
// or I/O error. cli.h turns command lines into these calls.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "dsp/qrs.h"
#include "records/record.h"
#include "sim/sim.h"
#include "tools/ecg-tool/common.h"

namespace ecg::tool {

// One row per complete record: index, name, age, sex, the four counts; and
// the size of an ignored tail. Text or JSON. A file whose names are not
// text or whose counts lie outside 0..230 is refused (exit_data) unless
// `force`, by every command that reads record files (check_record_file).
struct InfoOptions {
  std::string file;
  Format format = Format::text;
  bool force = false;  // list records that do not look like records
};
int run_info(const InfoOptions& o, std::ostream& out, std::ostream& err);

// The generator seed of simulate and render. With a seed S the clock is
// fixed at S seconds, so start-up and every re-seed of the run seed the
// generator with S; without one the clock is read as the program does.
using Seed = std::optional<uint32_t>;

// The Simulate command on a copy of `file` (with `record` K >= 1, a copy
// holding only its K-th complete record), from the start-up state with the
// given codes; after each record, `tolead` and leads[0..229].
struct SimulateOptions {
  std::string file;
  Codes codes;
  Seed seed;
  Format format = Format::text;
  long long record = 0;  // 0: every record
  bool force = false;    // read records that do not look like records
  RunPlan plan;          // designs and noises beyond the codes
};
int run_simulate(const SimulateOptions& o, std::ostream& out, std::ostream& err);

// The Simulate run itself on the default.dat of the current directory, from
// the start-up state with `codes`, the clock fixed at `seed` when given;
// `after_record` sees the state after each record.
void simulate_here(const Codes& codes, const Seed& seed, const std::function<void(int record_index)>& after_record,
                   const RunPlan& plan = {});

// The screen right after a Simulate command on a copy of `file` from a
// fresh start (next menu, Simulate highlighted), as an indexed PNG.
struct RenderOptions {
  std::string file;
  Codes codes;
  Seed seed;
  std::string output;
  int scale = 1;  // 1..max_scale
  long long record = 0;  // 0: every record, overlaid as the program plots them
  bool force = false;    // read records that do not look like records
  RunPlan plan;          // the screen then shows this plan's trace
};
inline constexpr int max_scale = 8;
int run_render(const RenderOptions& o, std::ostream& out, std::ostream& err);

// Each complete record analysed as a fresh detection (rtime 0, leads[0] 0).
struct QrsOptions {
  std::string file;
  int16_t leadz = 1;
  Format format = Format::text;
  bool force = false;  // read records that do not look like records
};
int run_qrs(const QrsOptions& o, std::ostream& out, std::ostream& err);

// The interactive program on the headless backend in `dir`, fed by the
// script `script` ("-": `in`). See tools/lesson/script.h for the commands.
// With `check` nothing is written: the script must be a lesson, run to its
// end without the program ending, and the tool prints one line about it.
struct PlayOptions {
  std::string script;
  std::string dir = ".";
  bool check = false;
};
int run_play(const PlayOptions& o, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace ecg::tool
