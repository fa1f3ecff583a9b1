// `ecg-tool simulate` and `ecg-tool render`: the program's own Simulate run
// on a temporary copy of the record file as default.dat. simulate calls the
// run directly and prints the state after each record; render runs the whole
// program on the headless backend (start-up, N, the codes, S) and saves the
// screen, so the picture is the one the program shows.
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>

#include "app/program.h"
#include "state/state.h"
#include "platform/graphics.h"
#include "platform/headless/headless.h"
#include "platform/png/png.h"
#include "platform/system.h"
#include "sim/sim.h"
#include "tools/ecg-tool/commands.h"
#include "tools/ecg-tool/lab_options.h"
#include "tools/ecg-tool/subcommand.h"
#include "tools/output/output.h"

namespace ecg::tool {

namespace {

// Fixes the platform clock at the seed, or releases it when no seed was given. The release
// matters: a time fixed by an earlier run in the same process would otherwise stay in force.
void set_clock(const Seed& seed) {
  if (seed)
    platform::set_fixed_time(static_cast<long>(*seed));
  else
    platform::clear_fixed_time();
}

// Writes one line from the globals tolead and leads, so it has to be called after a record's run
// and before the next one changes them. `index` appears in csv and json only; a text line holds
// just the numbers.
void print_state(std::ostream& out, Format f, int index) {
  switch (f) {
    case Format::text:
      out << tolead;
      for (float v : leads) out << ' ' << float9(v, f);
      break;
    case Format::csv:
      out << index << ',' << tolead;
      for (float v : leads) out << ',' << float9(v, f);
      break;
    case Format::json:
    {
      text::JsonWriter w;
      w.begin_object().key("record").value(index).key("tolead").value(tolead).key("leads").begin_array();
      for (float v : leads) w.number(float9(v, f));
      out << w.end_array().end_object().str();
      break;
    }
  }
  out << '\n';
}

}  // namespace

namespace {

// The plan a run follows while it lives; the program's own after.
class ScopedPlan {
 public:
  // The plan is global state, so a guard object also puts it back when the run throws. It puts
  // back the empty plan, not the one in force before, so an inner guard would end an outer one's
  // plan too.
  explicit ScopedPlan(const RunPlan& plan) { set_run_plan(plan); }
  ~ScopedPlan() { set_run_plan({}); }
  // A copy would clear the plan at its own end while the first guard is still meant to hold it.
  ScopedPlan(const ScopedPlan&) = delete;
  ScopedPlan& operator=(const ScopedPlan&) = delete;
};

}  // namespace

void simulate_here(const Codes& codes, const Seed& seed, const std::function<void(int record_index)>& after_record,
                   const RunPlan& plan) {
  // Named, not a temporary: it has to live until sim_run has returned, or the run would no longer
  // follow `plan`.
  const ScopedPlan in_force(plan);
  // The program as start-up leaves it, with the codes set as the forms would.
  platform::attach(nullptr);
  reset_state();
  int driver = 0, mode = 2;
  platform::initgraph(&driver, &mode, "");
  set_clock(seed);
  // Comes after set_clock because the seed is read from the clock: with a seed of 7 the clock
  // stands at 7 and the generator starts from 7.
  platform::srand(static_cast<unsigned>(platform::time()));
  // Set after reset_state, so the reset cannot replace them, and before sim_run, which is handed
  // no codes and can only find them in these globals.
  leadz = codes.leadz;
  ha = codes.ha;
  p3 = codes.p3;
  sim_run(after_record);
}

// Each step that fails returns its status at once, before anything is written to `out`. The
// working copy is a local of this function, so it lives until the run that reads it is over.
int run_simulate(const SimulateOptions& o, std::ostream& out, std::ostream& err) {
  if (int status = check_record_file(o.file, err, o.force ? OddRecords::read : OddRecords::refuse)) return status;
  WorkingCopy copy;
  if (int status = copy.make(o.file, err, o.record)) return status;

  // The header waits until the file has been checked and copied, so a refused file leaves no lone
  // header in the output. Its columns are leads_0 up to leads_(buffer_len - 1), in the order
  // print_state writes them.
  if (o.format == Format::csv) {
    out << "record,tolead";
    for (int k = 0; k < buffer_len; ++k) out << ",leads_" << k;
    out << '\n';
  }
  // Rows keep the record's index in the whole file.
  const int first = o.record > 0 ? static_cast<int>(o.record - 1) : 0;
  // The run counts from 0 within the working copy, so `first` moves that back to the whole file:
  // with --record 3 the copy holds one record, index 0, and `first` is 2, so the row says 2.
  simulate_here(o.codes, o.seed, [&](int index) { print_state(out, o.format, first + index); }, o.plan);
  return checked_output(out, err, exit_ok);
}

int run_render(const RenderOptions& o, std::ostream&, std::ostream& err) {
  // The option has the same limits, but checking here too covers a caller that fills RenderOptions
  // without the command line.
  if (o.scale < 1 || o.scale > max_scale)
    return fail(err, exit_usage, "--scale '" + std::to_string(o.scale) + "'",
                "must be a whole number from 1 to " + std::to_string(max_scale));
  if (o.output.empty()) return fail(err, exit_usage, "render", "no output file (-o OUT.png)");
  if (auto why = output::name_problem(o.output, ".png")) return fail(err, exit_usage, "-o '" + o.output + "'", *why);
  if (int status = check_record_file(o.file, err, o.force ? OddRecords::read : OddRecords::refuse)) return status;
  if (auto why = output::check_output(o.output, {o.file}, "render")) return fail(err, exit_data, o.output, *why);
  // Resolved before the working copy is made, so a relative name still means the directory the
  // user started in, whatever the current directory is when the picture is written.
  const std::string output = absolute_path(o.output);
  WorkingCopy copy;
  if (int status = copy.make(o.file, err, o.record)) return status;

  // Has to come before run_program, which seeds the generator from the clock during start-up.
  set_clock(o.seed);
  // These locals carry the result out of the scripted calls below, which capture them by
  // reference; they stay valid because run_program returns before this function does.
  bool snapped = false, written = false;
  int write_errno = 0;
  std::string screen_at_snap;
  const ScopedPlan in_force(o.plan);
  platform::HeadlessBackend backend;
  // The script for the run: keys and calls are taken in the order queued. The codes are set after
  // N, when start-up is over, and before S starts Simulate with them.
  backend.key('n')
      .call([&] {
        leadz = o.codes.leadz;
        ha = o.codes.ha;
        p3 = o.codes.p3;
      })
      .key('s')
      .call([&] {
        // Tells a script that reached this point from a program that ended earlier; without it a
        // missing picture would look like a write error.
        snapped = true;
        screen_at_snap = current_screen();
        written = platform::write_png(output, platform::screen(), o.scale);
        // errno is saved at once, since whatever the program does afterwards may overwrite it
        // before the message is made.
        write_errno = written ? 0 : errno;
      });
  run_program(backend);
  // The backend is a local: nothing may reach it once this returns.
  platform::attach(nullptr);

  // Asked before `written`, because a picture that was never tried, or taken on another screen, is
  // a failure of the run and is reported against the record file, not the output.
  if (!snapped || screen_at_snap != "next menu")
    return fail(err, exit_data, o.file, "the program did not come back to the next menu after Simulate");
  // The system's reason is added only when errno was set; a 0 would yield a misleading text.
  if (!written)
    return fail(err, exit_data, o.output,
                std::string("cannot write the picture") + (write_errno ? ": " + std::string(std::strerror(write_errno)) : ""));
  return exit_ok;
}

namespace {

constexpr const char* record_help = "only the K-th complete record, counted from 1";

}  // namespace

// The options are shared, not local, because the registered checks keep references to their fields
// and use them at parse time, long after this function has returned.
void add_simulate(CLI::App& app, const Streams& io) {
  auto o = std::make_shared<SimulateOptions>();
  Subcommand s(app, io, "simulate", "Run Simulate on a record file and print the state per record");
  s.file(o->file, "record file, used as default.dat").record(o->record, record_help).codes(o->codes).seed(o->seed);
  s.format(o->format, {Format::text, Format::csv, Format::json}).force(o->force);
  std::string footer =
      "Runs what Simulate runs from a fresh start: buffers cleared once, every complete record in turn, state "
      "carried from record to record. After each record prints tolead and leads[0] .. leads[229] (%.9g, so "
      "single-precision values read back exactly): text, one line of 231 numbers separated by single spaces; "
      "csv, a header then record,tolead,leads_0..; json, one object per line {\"record\",\"tolead\",\"leads\"} "
      "(null for a value that is not finite). With --record K the run reads a copy holding record K alone; its "
      "row keeps its index in FILE (K - 1). Values are in program units, 50 per mV, negated as the screen draws "
      "it; see export for mV.";
  run_with_plan(s, footer, o, io, run_simulate);
}

void add_render(CLI::App& app, const Streams& io) {
  auto o = std::make_shared<RenderOptions>();
  Subcommand s(app, io, "render", "Save the screen right after Simulate as a PNG");
  s.file(o->file, "record file, used as default.dat").record(o->record, record_help).codes(o->codes).seed(o->seed);
  s.output(o->output, "PNG file to write", "OUT.png");
  // The limits are those run_render checks again; the help text spells out the 8 by hand, so it
  // has to change together with max_scale.
  s.whole("--scale", o->scale, 1, max_scale, "each pixel as an N x N block, 1..8 (default 1)");
  s.force(o->force);
  std::string footer =
      "Runs the program headless from start-up on a temporary copy of FILE, opens the next menu, sets the codes "
      "and presses S: the picture is the screen the program then shows (next menu, Simulate highlighted), an "
      "indexed 640 x 480 PNG with the VGA palette. With --record K the program works on a copy holding record K "
      "alone, so the screen shows that record's trace and no other. With a design or noises of one's own the "
      "screen shows their trace; the menus and tips stay as they are.";
  run_with_plan(s, footer, o, io, run_render);
}

}  // namespace ecg::tool
