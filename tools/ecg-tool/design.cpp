// `ecg-tool design`: a FIR design of one's own, as simulate's --design makes
// it, printed with what it does: its taps h[n], the delay the pass takes out,
// the pass's gain at the bins as applied, the design's own |H| on a fine
// grid, ripple, attenuation and -6 dB edges (lab/design.h measures them).
#include <memory>
#include <ostream>

#include "lab/design.h"
#include "lab/options.h"
#include "tools/ecg-tool/lab_commands.h"
#include "tools/ecg-tool/subcommand.h"

namespace ecg::tool {

// Checks the number of points before anything is computed from it, then asks lab::design_refusal
// about the design at that length. Both refusals are usage errors and print nothing on out. The
// report is made once and serves both the printed output and the note about a design that passes
// nothing.
int run_design(const DesignOptions& o, std::ostream& out, std::ostream& err) {
  if (o.points < 1 || o.points > lab::max_taps)
    return fail(err, exit_usage, "--points '" + std::to_string(o.points) + "'",
                "must be a whole number from 1 to " + std::to_string(lab::max_taps));
  if (const std::string why = lab::design_refusal(o.design, o.points); !why.empty())
    return fail(err, exit_usage, "--unit-gain", why);
  const lab::DesignReport r = lab::design_report(o.design, o.points);
  // Any format but JSON prints as CSV; the command line admits only these two.
  out << (o.format == Format::json ? lab::report_json(r) : lab::report_csv(r));
  // The note goes to err, so the data on out stays parseable, and the status handed on is still
  // exit_ok: an all-zero design is a valid answer.
  if (lab::passes_nothing(r))
    err << program_name << ": note: " << lab::design_text(o.design, o.points)
        << " is zero at every tap: the design passes nothing (its |H| is -inf dB at every frequency; the pass "
           "keeps only the mean); give more taps"
        << (o.design.window == FirWindow::rect ? "" : " or another window") << "\n";
  return checked_output(out, err, exit_ok);
}

void add_design(CLI::App& app, const Streams& io) {
  // Holds what was typed until the run. The options fill shape while the design text may still be
  // unread, and the flags record which of them were given, so that the others keep the values
  // parse_design chose.
  struct Typed {
    DesignOptions o;
    std::string text;
    FirDesign shape;
    bool taps = false, window = false, symmetric = false, unit_gain = false;
  };
  // Shared, because the callbacks registered below use it after add_design has returned; each
  // lambda's copy keeps it alive.
  auto t = std::make_shared<Typed>();
  Subcommand s(app, io, "design", "Print a FIR design of one's own: h[n], |H| in dB, ripple, attenuation, edges");
  s.file(t->text, "lowpass:F, highpass:F, bandpass:F1-F2 or bandstop:F1-F2 (Hz)", "TYPE:F1[-F2]");
  s.checked("--taps", "coefficients, 1..230 (default: the points)", "N",
            "a whole number from 1 to " + std::to_string(lab::max_taps), [t](const std::string& typed) {
              auto v = parse_whole(typed, 1, lab::max_taps);
              if (v) t->shape.taps = static_cast<int>(*v);
              // One assignment both records that --taps was given and reports whether it was
              // valid. With --taps 0 parse_whole yields nothing, shape stays as it was and the
              // callback returns false.
              return t->taps = v.has_value();
            });
  std::string window_must = lab::window_form;
  // The description is wanted without its opening words, as in the --taps call, so the first eight
  // characters of window_form are cut. Rewording the start of that text must keep this length, and
  // a text shorter than eight characters would make substr throw.
  s.checked("--window", "rect, hann, hamming, blackman (default) or kaiser:BETA", "W", window_must.substr(8),
            [t](const std::string& typed) { return t->window = lab::parse_window(typed, t->shape); });
  s.flag("--symmetric", t->symmetric, lab::option_row(lab::Option::symmetric).says);
  s.flag("--unit-gain", t->unit_gain, lab::option_row(lab::Option::unit_gain).says);
  s.whole("--points", t->o.points, 1, lab::max_taps, "the lead's length the design is made for, 1..230 (default 230)");
  s.format(t->o.format, {Format::csv, Format::json});
  s.run("Designs the filter as --design does for simulate and measures it. CSV rows section,index,freq_Hz,value: "
        "h (the T taps of --taps, in the single precision the pass uses), first_tap (where h[0] sits among the "
        "points), delay_removed_samples (the points / 2 the program's filtering pass takes out when it re-orders "
        "its result), delay_kept_samples (what the taps keep after that: -0.5 for a symmetric design of even "
        "taps, whose centre is half a sample early; 0 otherwise), bin_dB (the pass's gain in dB at bins 0..N/2 "
        "of the program's N-point dft, as the pass applies it: bin 0, the mean, is passed through at 0 dB), "
        "fine_dB (the design's own |H| in dB, the DTFT of h, on 1024 points from 0 to 62.5 Hz), passband_Hz and "
        "stopband_Hz (the bands measured, from freq_Hz to value: the ideal bands less half the transition width "
        "of the window, after the main-lobe widths of Oppenheim & Schafer, Discrete-Time Signal Processing, "
        "Table 7.1, and Kaiser's formula), ripple_dB (the largest deviation from 0 dB in the pass bands), "
        "attenuation_dB (the least attenuation in the stop bands; empty when there is none) and edge_6dB (where "
        "the design's |H| crosses 0.5). JSON gives the same as one object. Compare windows: rect, hann, hamming "
        "and blackman attenuate about 21, 44, 53 and 74 dB.\n\n"
        "Conventions, next to the textbook window method (scipy.signal.firwin): the window is periodic "
        "(DFT-even, over T, not T-1), the taps are not normalised to unit gain, and an even T is centred as the "
        "program centres it (tap T/2 on the middle point N/2 of the --points, so one tap has no partner); these are the program's "
        "own designs, which lowpass:30, bandstop:23.5-26.5 and highpass:0.75 give bit for bit. " +
            std::string(lab::form_note) + "; with both, the taps are firwin's within single-precision rounding.",
        [t, io] {
          // The positional text is parsed only now, when all options have been read, so their
          // order on the command line does not matter. It supplies the base design that the given
          // options then override: lowpass:30 with --taps 51 keeps its type, edge and window and
          // changes only the number of taps.
          auto d = lab::parse_design(t->text);
          if (!d) return fail(io.err, exit_usage, "TYPE:F1[-F2] '" + t->text + "'", lab::design_form);
          if (t->taps) d->taps = t->shape.taps;
          // The window and its beta move together, since a Kaiser window is defined by both;
          // copying the window alone would pair it with the beta of the parsed design.
          if (t->window) {
            d->window = t->shape.window;
            d->kaiser_beta = t->shape.kaiser_beta;
          }
          // These two flags can only switch a property on. Without them the form and scale stay as
          // parse_design set them.
          if (t->symmetric) d->form = FirForm::symmetric;
          if (t->unit_gain) d->scale = FirScale::unit_gain;
          // Only the design is filled in here; the points and the format were written straight
          // into t->o by their options.
          t->o.design = *d;
          return run_design(t->o, io.out, io.err);
        });
}

}  // namespace ecg::tool
