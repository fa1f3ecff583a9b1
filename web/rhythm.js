// The bench's Rhythm view: every record of the working file end to end on
// one time axis (record k from k x 1.84 s), scrollable, on ECG paper in mV
// and s, the beats marked, and the RR figures under it. The beats are those
// of the truth file beside the record file where there is one, else the
// Pan-Tompkins rhythm detector's; all of it is the answer of the Rhythm
// view's module (ecgrhythm.wasm: lab/rhythm.h, the code of `ecg-tool export
// --rhythm`): this module only draws it and says it as the module words it.
"use strict";

import { WORK_DIR } from "./files.js";
import { Chart, MIN_WIDTH, calibration, chartist, isMultiple, points, ticks } from "./plots.js";

// The samples' truth files fetched: name to a promise of the bytes, null
// where none is shipped.
const fetched = new Map();

// The truth file beside the record file `file` at `path` (its name with
// .json) in `folder` (files.js), as { name, bytes }, or null. A sample as
// shipped has its truth fetched once and put beside it.
export async function truthBeside({ bytes, file, path }, folder) {
  const name = file.replace(/\.dat$/i, "") + ".json";
  const sample = (n) => {
    try {
      return folder.FS.readFile(`/samples/${n}`);
    } catch (e) {
      return null;
    }
  };
  const beside = path.startsWith(`${WORK_DIR}/`) ? folder.read(name) : sample(name);
  if (beside) return { name, bytes: beside };
  const shipped = file === "default.dat" ? null : sample(file);
  if (!shipped || shipped.length !== bytes.length || !shipped.every((b, k) => b === bytes[k])) return null;
  if (!fetched.has(name)) {
    fetched.set(name, fetch(`samples/${name}`, { credentials: "same-origin" })
      .then(async (r) => (r.ok ? new Uint8Array(await r.arrayBuffer()) : null))
      .catch(() => {
        fetched.delete(name);  // asked again next time
        return null;
      }));
  }
  const got = await fetched.get(name);
  if (!got) return null;
  if (folder.exists(`${WORK_DIR}/${file}`) && !folder.read(name)) folder.write(name, got);
  return { name, bytes: got };
}

// The column shows this many seconds; the rest scrolls.
const COLUMN_S = 10;

// A truth's beats by type, and where the detector disagrees with them
// within 150 ms (the lab's comparison), in words.
function typed(r) {
  if (r.beats_from !== "truth") return "";
  const n = {};
  for (const t of r.beat_type) n[t] = (n[t] || 0) + 1;
  const kinds = Object.keys(n).sort().map((t) => `${n[t]} ${t}`).join(", ");
  const [missed, extra] = [r.detector_missed_s.length, r.detector_extra_s.length];
  const against = missed + extra === 0 ? `The ${r.detector} finds the same beats.`
    : `The ${r.detector} misses ${missed} of them and finds ${extra} other${extra === 1 ? "" : "s"} (marked in white).`;
  return ` ${r.beat_s.length} beats: ${kinds}${n.V ? " (V in magenta)" : ""}. ${against}`;
}

function figure(v, unit) { return v === null ? "not enough beats" : `${Math.round(v)} ${unit}`; }

export class RhythmView {
  // els: { plot, scroller, source, rr }; width: the column's CSS px.
  constructor(els, width) {
    // Beat types and disagreements: only this view draws them.
    const style = document.createElement("style");
    style.textContent = ".s-beat-V .ct-point { stroke: #ff55ff; } .s-disagree .ct-point { stroke: #ffffff; }";
    document.head.append(style);
    this.els = els;
    this.width = Math.max(MIN_WIDTH, Math.floor(width));
    this.chart = new Chart(els.plot, this.width, 240, "Rhythm (mV against s)");
    this.shown = null;  // the lab's answer drawn last: { rhythm, file }
  }

  resize(width) {
    const w = Math.max(MIN_WIDTH, Math.floor(width));
    if (w === this.width) return false;
    this.width = w;
    return true;
  }

  // answer: the lab's { rhythm, beats_words, truth_refused } with file, the
  // record file's name.
  // Resolves once drawn.
  async show(answer) {
    this.shown = answer;
    const r = answer.rhythm;
    const { source, rr } = this.els;
    if (!r) {
      source.textContent = `${answer.file} holds no complete record.`;
      rr.textContent = "";
      return;
    }
    source.textContent = `${answer.file}, lead ${Object.keys(r.leads)[0].replace(/_mV$/, "")}, ` +
      `${r.joins.length + 1} records end to end: ${answer.beats_words}.` + typed(r) +
      (answer.truth_refused ? ` Its truth file is not used: ${answer.truth_refused}.` : "");
    const n = r.rr_ms.length;
    rr.textContent = n === 0 ? "RR intervals: none (fewer than two beats in a stretch without a gap)." :
      `RR intervals: ${n}, mean ${figure(r.rr_mean_ms, "ms")} (${figure(r.mean_rate_bpm, "/min")}), ` +
      `SD ${figure(r.rr_sd_ms, "ms")}, RMSSD ${figure(r.rmssd_ms, "ms")}.`;
    await this.draw();
  }

  draw() {
    const r = this.shown && this.shown.rhythm;
    if (!r) return Promise.resolve();
    const lead = Object.keys(r.leads)[0];
    const mv = r.leads[lead];
    const ys = [0, 1, ...mv.filter((v) => v !== null && Number.isFinite(v))];
    const low = Math.floor(Math.min(...ys) / 0.5) * 0.5, high = Math.ceil(Math.max(...ys) / 0.5) * 0.5 + 0.5;
    const series = [{ name: "rhythm", className: "s-filtered", data: points(r.time_s, mv) }, calibration()];
    const options = {};
    // Each type's beats as marks along the top of the paper.
    for (const type of [...new Set(r.beat_type)].sort()) {
      const name = `beat-${type}`;
      series.push({ name, className: `s-beat s-beat-${type}`,
        data: r.beat_s.flatMap((t, k) => (r.beat_type[k] === type ? [{ x: t, y: high - 0.25 }] : [])) });
      options[name] = { showPoint: true, showLine: false };
    }
    // Where the detector disagrees with a truth: a mark under the beats.
    const missed = r.detector_missed_s || [], extra = r.detector_extra_s || [];
    if (missed.length + extra.length > 0) {
      series.push({ name: "disagree", className: "s-disagree",
        data: [...missed, ...extra].sort((a, b) => a - b).map((t) => ({ x: t, y: high - 0.5 })) });
      options.disagree = { showPoint: true, showLine: false };
    }
    const end = Math.max(0.2, Math.ceil(r.to_s / 0.2) * 0.2);
    this.chart.width = Math.max(this.width, Math.round(this.width * (end + 0.28) / COLUMN_S));
    return chartist().then((C) => this.chart.draw(C, series, {
      x: ticks(-0.28, end, 0.04), y: ticks(low, high, 0.1),
      majorX: (v) => isMultiple(v, 0.2), majorY: (v) => isMultiple(v, 0.5),
      labelX: (v) => (v >= 0 && isMultiple(v, 1) ? String(Math.round(v)) : ""),
      labelY: (v) => (isMultiple(v, 0.5) ? v.toFixed(1) : ""),
    }, options));
  }
}
