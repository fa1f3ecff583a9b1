#include "tools/synth/presets.h"

namespace ecg::synth {

namespace {

// Leads in record order: II, V1, V4, V6. QRS waves: {centre, sd} as
// fractions of the QRS width, height mV; P, ST, T: seconds at 60/min.
// On a standard ECG, II shows a small q, a tall R and a small s; V1 a small
// r and a deep S (rS); V4 the tallest R with an S; V6 a q and a tall R (qR).
BeatShape with_width(BeatShape s, double qrs_width_s) {
  s.qrs_width_s = qrs_width_s;
  return s;
}

}  // namespace

BeatShape sinus_shape(double w) {
  BeatShape s;
  s.leads[0] = {{-0.16, 0.025, 0.15},
                {{{-0.27, 0.10, -0.10}, {0.00, 0.12, 1.20}, {0.27, 0.10, -0.25}, {}}},
                {},
                {0.30, 0.06, 0.30}};
  s.leads[1] = {{-0.16, 0.025, 0.08}, {{{-0.16, 0.10, 0.25}, {0.14, 0.14, -1.00}, {}, {}}}, {}, {0.30, 0.06, 0.10}};
  s.leads[2] = {{-0.16, 0.025, 0.10},
                {{{-0.30, 0.08, -0.05}, {0.00, 0.12, 1.70}, {0.27, 0.10, -0.50}, {}}},
                {},
                {0.30, 0.06, 0.45}};
  s.leads[3] = {{-0.16, 0.025, 0.10},
                {{{-0.28, 0.10, -0.12}, {0.02, 0.12, 1.30}, {0.30, 0.09, -0.12}, {}}},
                {},
                {0.30, 0.06, 0.30}};
  return with_width(s, w);
}

BeatShape no_p_shape(double w) {
  BeatShape s = sinus_shape(w);
  for (LeadShape& l : s.leads) l.p = {};
  return s;
}

BeatShape st_elevation_shape(double w) {
  // Anterior injury: the ST segment raised from the J point in V1 and V4,
  // with tall T waves there; II and V6 as in sinus rhythm.
  BeatShape s = sinus_shape(w);
  s.leads[1].st = {0.07, 0.045, 0.25};
  s.leads[1].t = {0.30, 0.06, 0.40};
  s.leads[2].st = {0.07, 0.045, 0.30};
  s.leads[2].t = {0.30, 0.06, 0.70};
  return s;
}

BeatShape bundle_branch_shape(double w) {
  // Left-bundle-branch-block-like: broad notched R in II and V6 with
  // discordant T waves, a small r and a broad deep S in V1 and V4.
  BeatShape s;
  s.leads[0] = {{-0.17, 0.025, 0.12},
                {{{-0.12, 0.13, 0.90}, {0.20, 0.10, 0.60}, {}, {}}},
                {},
                {0.32, 0.07, -0.20}};
  s.leads[1] = {{-0.17, 0.025, 0.08}, {{{-0.36, 0.07, 0.15}, {0.08, 0.19, -1.40}, {}, {}}}, {}, {0.32, 0.07, 0.30}};
  s.leads[2] = {{-0.17, 0.025, 0.08}, {{{-0.30, 0.09, 0.30}, {0.10, 0.18, -1.20}, {}, {}}}, {}, {0.32, 0.07, 0.25}};
  s.leads[3] = {{-0.17, 0.025, 0.08},
                {{{-0.12, 0.13, 1.00}, {0.22, 0.11, 0.80}, {}, {}}},
                {},
                {0.32, 0.07, -0.30}};
  return with_width(s, w);
}

BeatShape ventricular_shape() {
  // A premature beat from the right ventricle: no P wave, a wide QRS
  // (0.15 s) that is positive in II and V6 and negative in V1, and a T
  // wave opposite to the QRS.
  BeatShape s;
  s.leads[0] = {{}, {{{0.00, 0.17, 1.50}, {0.32, 0.09, -0.30}, {}, {}}}, {}, {0.30, 0.08, -0.55}};
  s.leads[1] = {{}, {{{-0.36, 0.07, 0.15}, {0.08, 0.20, -1.60}, {}, {}}}, {}, {0.30, 0.08, 0.50}};
  s.leads[2] = {{}, {{{-0.12, 0.14, 0.70}, {0.20, 0.15, -1.10}, {}, {}}}, {}, {0.30, 0.08, 0.20}};
  s.leads[3] = {{}, {{{0.00, 0.18, 1.40}, {}, {}, {}}}, {}, {0.30, 0.08, -0.50}};
  return with_width(s, 0.15);
}

const std::vector<Preset>& presets() {
  static const std::vector<Preset> table = [] {
    std::vector<Preset> t;
    auto add = [&](Preset p) {
      if (!p.normal) p.normal = sinus_shape;
      if (!p.ventricular) p.ventricular = ventricular_shape;
      t.push_back(std::move(p));
    };
    Preset p;
    p = {};
    p.key = "normal", p.title = "normal sinus rhythm, 70/min", p.name = "Normal", p.age = 45, p.sex = 'M';
    add(p);
    p = {};
    p.key = "brady", p.title = "sinus bradycardia, 45/min", p.name = "Sinus bradycardia", p.age = 62, p.sex = 'M';
    p.rate_bpm = 45;
    add(p);
    p = {};
    p.key = "tachy", p.title = "sinus tachycardia, 120/min", p.name = "Sinus tachycardia", p.age = 28, p.sex = 'F';
    p.rate_bpm = 120, p.rate_sd_bpm = 1.5;
    add(p);
    p = {};
    p.key = "wide_qrs", p.title = "wide QRS, bundle-branch-block-like (QRS 0.14 s), 75/min";
    p.name = "Wide QRS, bundle branch block", p.age = 71, p.sex = 'M';
    p.rate_bpm = 75, p.qrs_width_s = 0.14, p.normal = bundle_branch_shape;
    add(p);
    p = {};
    p.key = "pvc", p.title = "premature ventricular beats: one in every record, early, wide, no P wave, compensatory pause";
    p.name = "Ventricular premature beats", p.age = 58, p.sex = 'M';
    p.rate_bpm = 72, p.rhythm = RhythmKind::pvc;
    add(p);
    p = {};
    p.key = "afib", p.title = "atrial fibrillation-like: irregular RR, no P waves, fibrillatory base line, ~95/min";
    p.name = "Atrial fibrillation", p.age = 77, p.sex = 'F';
    p.rate_bpm = 95, p.rate_sd_bpm = 18, p.rhythm = RhythmKind::irregular, p.normal = no_p_shape;
    p.fib_mv = {0.05, 0.10, 0.04, 0.03};
    add(p);
    p = {};
    p.key = "st_elevation", p.title = "ST elevation in V1-V4 (anterior), 80/min";
    p.name = "Anterior ST elevation", p.age = 54, p.sex = 'M';
    p.rate_bpm = 80, p.normal = st_elevation_shape;
    add(p);
    p = {};
    p.key = "low_voltage", p.title = "low voltage: QRS under 0.5 mV in II, under 1 mV in V1-V6, 75/min";
    p.name = "Low voltage QRS", p.age = 66, p.sex = 'F';
    p.rate_bpm = 75, p.gain = 0.3;
    add(p);
    return t;
  }();
  return table;
}

const Preset* find_preset(const std::string& key) {
  for (const Preset& p : presets())
    if (p.key == key) return &p;
  return nullptr;
}

}  // namespace ecg::synth
