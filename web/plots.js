// The bench's plots, drawn by Chartist (an SVG chart library from npm, copied
// into the site as chartist.js): the lead on ECG paper, the spectra in dB and
// |H| on an axis of its own. Every number plotted comes from the figures the
// lab module computed; this module only chooses axes and draws. The charts
// are SVG, so "Save plots as SVG" writes what is shown.
"use strict";

import { runScript } from "./loader.js";

const SECONDS_PER_SAMPLE = 0.008;
const NYQUIST_HZ = 62.5;
// The calibration pulse before the trace: 1 mV for 0.2 s, as on ECG paper.
const CAL_START_S = -0.26, CAL_END_S = -0.04;
// Below this the axes' labels would overlap; a narrower column scrolls.
export const MIN_WIDTH = 240;

let provide = null, refuse = null, loading = false;
const library = new Promise((resolve, reject) => {
  provide = resolve;
  refuse = reject;
});
library.catch(() => {});

// Runs chartist.js once, from its bytes (a classic script that defines
// window.Chartist); the plots wait for it.
export function loadLibrary(bytes) {
  if (!loading) {
    loading = true;
    runScript("chartist.js", bytes).then(
      () => (window.Chartist ? provide(window.Chartist) : refuse(new Error("chartist.js defines no Chartist"))), refuse);
  }
  return library;
}

// The 1 mV calibration pulse before a trace on ECG paper, as a series.
export function calibration() {
  return {
    name: "calibration", className: "s-calibration",
    data: [{ x: CAL_START_S, y: 0 }, { x: CAL_START_S + 0.02, y: 0 }, { x: CAL_START_S + 0.02, y: 1 },
      { x: CAL_END_S, y: 1 }, { x: CAL_END_S, y: 0 }, { x: CAL_END_S + 0.02, y: 0 }],
  };
}

// The library once loaded.
export function chartist() { return library; }

// Ticks k * step for low <= k * step <= high, as numbers rounded to the step.
export function ticks(low, high, step) {
  const out = [];
  for (let k = Math.ceil(low / step - 1e-9); k * step <= high + 1e-9; ++k) out.push(Math.round(k * step * 1e6) / 1e6);
  return out;
}

export function isMultiple(v, step) { return Math.abs(v / step - Math.round(v / step)) < 1e-6; }

function finite(values) { return values.filter((v) => v !== null && Number.isFinite(v)); }

export function points(xs, ys) {
  const out = new Array(xs.length);
  for (let k = 0; k < xs.length; ++k) out[k] = { x: xs[k], y: ys[k] === null || !Number.isFinite(ys[k]) ? null : ys[k] };
  return out;
}

// The traces `show` asks for of a run's `own` columns (X column `x`, then its raw,
// noisy and filtered Y columns) and of the design's beside it; their
// values added to `ys` for the axis.
function shownSeries(show, own, plan, x, [raw, noisy, filtered], ys) {
  const series = [];
  const add = (name, from, column) => {
    series.push({ name, className: `s-${name}`, data: points(from[x], from[column]) });
    ys.push(...finite(from[column]));
  };
  if (show.raw) add("raw", own, raw);
  if (show.noisy) add("noisy", own, noisy);
  if (show.filtered) add("filtered", own, filtered);
  if (plan && show.design) {
    add("design-noisy", plan, noisy);
    add("design-filtered", plan, filtered);
  }
  return series;
}

function vertical(x, low, high) { return [{ x, y: low }, { x, y: high }]; }

// One chart in `el`, drawn again by draw(series, axes); resolves once the
// SVG is in the page.
export class Chart {
  constructor(el, width, height, title) {
    this.el = el;
    this.width = width;
    this.height = height;
    this.title = title;
    this.chart = null;
    this.major = { x: null, y: null };
    this.waiting = [];  // draws that wait for the SVG
    this.shown = "";    // what the SVG shows: width, ticks, series and points
  }

  // Draws unless the SVG already shows the same: a chart whose input did not
  // change (|H| of the same filter, say) keeps its SVG.
  draw(C, series, axes, seriesOptions = {}) {
    const shows = JSON.stringify([this.width, axes.x, axes.y, series, seriesOptions]);
    if (shows === this.shown && this.waiting.length === 0) return Promise.resolve();
    this.shown = shows;
    const major = this.major;
    major.x = axes.majorX;
    major.y = axes.majorY;
    const data = { series };
    const options = {
      width: `${this.width}px`,
      height: `${this.height}px`,
      // The size given, so that no layout is read back while drawing.
      viewBox: { width: this.width, height: this.height },
      showPoint: false,
      lineSmooth: C.Interpolation.none({ fillHoles: false }),
      chartPadding: { top: 8, right: 12, bottom: 4, left: 4 },
      axisX: {
        type: C.FixedScaleAxis, low: axes.x[0], high: axes.x[axes.x.length - 1], ticks: axes.x,
        labelInterpolationFnc: axes.labelX, offset: 22,
      },
      axisY: {
        type: C.FixedScaleAxis, low: axes.y[0], high: axes.y[axes.y.length - 1], ticks: axes.y,
        labelInterpolationFnc: axes.labelY, offset: 44,
      },
      series: seriesOptions,
    };
    return new Promise((resolve) => {
      this.waiting.push(resolve);
      if (this.chart) {
        // Drawn at once once the chart has been set up; before that the
        // set-up draws with these.
        this.chart.update(data, options);
        return;
      }
      this.chart = new C.LineChart(this.el, data, options);
      this.chart.on("draw", (d) => {
        if (d.type === "grid") {
          // Major lines of the paper in their own class.
          const list = d.axis.units.pos === "x" ? major.x : major.y;
          if (list && list(d.axis.ticks[d.index])) d.element.addClass("ct-major");
        } else if (d.type === "label") {
          // SVG text in place of the library's HTML labels, so the saved
          // SVG reads the same in any viewer.
          // (An empty label keeps its grid line: the library drops both for
          // a missing one.)
          const y = d.axis.units.pos === "y";
          if (d.text !== "") {
            d.group.elem("text", y ? { x: d.x + d.width - 2, y: d.y + d.height + 4, "text-anchor": "end" }
              : { x: d.x, y: d.y + 13, "text-anchor": "middle" }, "ct-label").text(String(d.text));
          }
          d.element.remove();
        }
      });
      this.chart.on("created", () => {
        for (const r of this.waiting.splice(0)) r();
      });
    });
  }

  svg() { return this.el.querySelector("svg"); }
}

// The four charts of the bench and what they show.
export class Plots {
  constructor(els, width) {
    this.width = width;
    this.trace = new Chart(els.trace, width, 300, "Lead on ECG paper (mV against s)");
    this.spectrum = new Chart(els.spectrum, width, 240, "Spectra (dB against Hz)");
    this.response = new Chart(els.response, width, 130, "|H| of the filter (against Hz)");
    this.drawn = 0;  // performance.now() of the last draw
  }

  get charts() { return [this.trace, this.spectrum, this.response]; }

  // The width of the plots' column in CSS px; whether it changed (the next
  // draw then draws every chart at the new width).
  resize(width) {
    const w = Math.max(MIN_WIDTH, Math.floor(width));
    if (w === this.width) return false;
    this.width = w;
    for (const c of this.charts) c.width = w;
    return true;
  }

  // fig: { own, plan, qrs, show } (see bench.js). Resolves when every chart
  // is drawn.
  async draw(fig) {
    const C = await library;
    await Promise.all([this.drawTrace(C, fig), this.drawSpectrum(C, fig), this.drawResponse(C, fig)]);
    this.drawn = performance.now();
  }

  drawTrace(C, { own, plan, qrs, show }) {
    const ys = [0, 1];
    const series = shownSeries(show, own.samples, plan && plan.samples, "time_s", ["raw_mV", "noisy_mV", "filtered_mV"], ys);
    const low = Math.floor(Math.min(...ys) / 0.5) * 0.5, high = Math.ceil(Math.max(...ys) / 0.5) * 0.5;
    series.push(calibration());
    const options = {};
    if (qrs) {
      const at = (i) => i * SECONDS_PER_SAMPLE;
      series.push({ name: "qrs-onset", className: "s-qrs", data: vertical(at(qrs.onset), low, high) });
      series.push({ name: "qrs-end", className: "s-qrs", data: vertical(at(qrs.end), low, high) });
      series.push({ name: "qrs-r", className: "s-qrs-r", data: [{ x: at(qrs.rtime), y: qrs.rmax * 0.02 }] });
      options["qrs-r"] = { showPoint: true, showLine: false };
    }
    const tEnd = Math.max(0.2, Math.ceil(own.points * SECONDS_PER_SAMPLE / 0.2) * 0.2);
    return this.trace.draw(C, series, {
      x: ticks(-0.28, tEnd, 0.04), y: ticks(low, high, 0.1),
      majorX: (v) => isMultiple(v, 0.2), majorY: (v) => isMultiple(v, 0.5),
      labelX: (v) => (v >= 0 && isMultiple(v, 0.2) ? v.toFixed(1) : ""),
      labelY: (v) => (isMultiple(v, 0.5) ? v.toFixed(1) : ""),
    }, options);
  }

  edgeSeries(edges, low, high, name) {
    return edges.map((hz, k) => ({ name: `${name}-${k}`, className: `s-${name}`, data: vertical(hz, low, high) }));
  }

  drawSpectrum(C, { own, plan, show }) {
    const ys = [];
    const series = shownSeries(show, own.spectra, plan && plan.spectra, "freq_Hz", ["raw_dB", "noisy_dB", "filtered_dB"], ys);
    if (ys.length === 0) ys.push(-60, 0);
    const high = Math.ceil(Math.max(...ys) / 10) * 10;
    // The floor of a trace may be far down (a zero bin is -infinity, left
    // out): the axis shows 100 dB at most.
    const low = Math.max(Math.floor(Math.min(...ys) / 10) * 10, high - 100);
    series.push(...this.edgeSeries(own.edges_hz, low, high, "edge"));
    if (plan && show.design) series.push(...this.edgeSeries(plan.edges_hz, low, high, "design-edge"));
    return this.spectrum.draw(C, series, {
      x: ticks(0, NYQUIST_HZ, 2.5), y: ticks(low, high, 10),
      majorX: (v) => isMultiple(v, 10), majorY: (v) => isMultiple(v, 20),
      labelX: (v) => (isMultiple(v, 10) ? String(v) : ""),
      labelY: (v) => (isMultiple(v, 20) ? String(v) : ""),
    });
  }

  drawResponse(C, { own, plan, show }) {
    const series = [];
    let top = 1;
    const add = (name, f) => {
      if (!f.spectra.H) return;
      series.push({ name, className: `s-${name}`, data: points(f.spectra.freq_Hz, f.spectra.H) });
      top = Math.max(top, ...finite(f.spectra.H));
    };
    add("h", own);
    if (plan && show.design) add("design-h", plan);
    const high = Math.ceil(top * 1.1 / 0.25) * 0.25;
    series.push(...this.edgeSeries(own.edges_hz, 0, high, "edge"));
    if (plan && show.design) series.push(...this.edgeSeries(plan.edges_hz, 0, high, "design-edge"));
    series.push({ name: "half", className: "s-half", data: [{ x: 0, y: 0.5 }, { x: NYQUIST_HZ, y: 0.5 }] });
    return this.response.draw(C, series, {
      x: ticks(0, NYQUIST_HZ, 2.5), y: ticks(0, high, 0.25),
      majorX: (v) => isMultiple(v, 10), majorY: (v) => isMultiple(v, 0.5),
      labelX: (v) => (isMultiple(v, 10) ? String(v) : ""),
      labelY: (v) => (isMultiple(v, 0.5) ? v.toFixed(1) : ""),
    });
  }

  // The charts as one SVG document: each under its title, the page's plot
  // styles inside, so it looks the same outside the page.
  svgDocument(styles) {
    const ns = "http://www.w3.org/2000/svg";
    const doc = document.implementation.createDocument(ns, "svg", null);
    const root = doc.documentElement;
    const gap = 24;
    let y = 0;
    const style = doc.createElementNS(ns, "style");
    style.textContent = styles;
    root.appendChild(style);
    const bg = doc.createElementNS(ns, "rect");
    root.appendChild(bg);
    for (const c of this.charts) {
      const svg = c.svg();
      if (!svg) continue;
      const title = doc.createElementNS(ns, "text");
      title.setAttribute("x", "8");
      title.setAttribute("y", String(y + 16));
      title.setAttribute("class", "plot-title");
      title.textContent = c.title;
      root.appendChild(title);
      const copy = doc.importNode(svg, true);
      copy.setAttribute("x", "0");
      copy.setAttribute("y", String(y + gap));
      root.appendChild(copy);
      y += gap + c.height;
    }
    root.setAttribute("width", String(this.width));
    root.setAttribute("height", String(y));
    root.setAttribute("viewBox", `0 0 ${this.width} ${y}`);
    bg.setAttribute("width", "100%");
    bg.setAttribute("height", "100%");
    bg.setAttribute("class", "plot-background");
    return new XMLSerializer().serializeToString(doc);
  }
}
