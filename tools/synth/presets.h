// The conditions `ecg-tool synth` makes, each a rhythm, a beat shape per
// lead and the record's name, age and sex. The event parameters of every
// shape are listed in docs/synth.md.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/synth/model.h"
#include "tools/synth/rhythm.h"

namespace ecg::synth {

struct Preset {
  std::string key;    // "normal", "wide_qrs"...
  std::string title;  // one line
  std::string name;   // the record's diagnosis name, at most 29 characters
  int age = 50;
  char sex = 'M';
  double rate_bpm = 70;
  double rate_sd_bpm = 1;
  double qrs_width_s = 0.08;  // of the normal beats
  RhythmKind rhythm = RhythmKind::sinus;
  double gain = 1;  // every event's height scaled by it
  std::array<double, lead_count> fib_mv{};  // fibrillatory wave per lead
  // The normal beat's shape for a QRS width; the ventricular beat's.
  BeatShape (*normal)(double qrs_width_s) = nullptr;
  BeatShape (*ventricular)() = nullptr;
};

const std::vector<Preset>& presets();
const Preset* find_preset(const std::string& key);

// The shapes, for the tests and the documentation.
BeatShape sinus_shape(double qrs_width_s);
BeatShape no_p_shape(double qrs_width_s);  // sinus QRS and T, no P wave
BeatShape bundle_branch_shape(double qrs_width_s);
BeatShape st_elevation_shape(double qrs_width_s);
BeatShape ventricular_shape();

// QRS widths a shape can be stretched to.
inline constexpr double min_qrs_width_s = 0.04, max_qrs_width_s = 0.20;

}  // namespace ecg::synth
