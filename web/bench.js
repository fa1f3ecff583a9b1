// The lab bench beside the screen: what is in force in words, one record of
// the chosen file at a time, the last Simulate's lead in mV and its spectra
// with |H| (and after Detect QRS its marks), a design and noises of one's
// own beside the program's result, the data as files, and links that open a
// setting. It only reads what the program says it did (its notes) and drives
// it through its own keys and one request of its own kind (a record of a
// file made default.dat); the figures come from the lab module in a worker
// (lab_client.js, bench_worker.js), the code `ecg-tool export` uses, so
// downloads are that command's bytes. While nothing happens the bench does
// nothing. Its parts each keep one job: the record selector
// (record_selector.js), the Design panel (design_form.js, fetched when it is
// first opened or a link has a design), links (links.js)
// and the plots (plots.js); this module ties them to the program.
"use strict";

import { addressSeed } from "./address.js";
import { download } from "./download.js";
import { RECORD_BYTES, WORK_DIR } from "./files.js";
import { LAB_FILES } from "./lab_client.js";
import { linkFor, readLink, whole } from "./links.js";
import { CACHE, typeOf } from "./loader.js";
import { Plots, loadLibrary } from "./plots.js";
import { RecordSelector } from "./record_selector.js";
import { INPUT_NAMED_KEY, INPUT_TEXT, afterFrame } from "./screen.js";

// The page's own request to the program (web_backend.cpp): a = the record
// (0: all), name = the file.
export const INPUT_REQUEST = 4;

const SAMPLES_DIR = "/samples";
// What the bench fetches once the program runs: each downloaded once, run
// from the bytes in hand and put into the offline cache with them, so the
// service worker need not download them again.
const FILES = ["chartist.js", ...LAB_FILES];

const PLOT_STYLES_ID = "plot-styles";

function equalBytes(a, b) {
  if (a.length !== b.length) return false;
  for (let k = 0; k < a.length; ++k) if (a[k] !== b[k]) return false;
  return true;
}

export class Bench {
  // What the bench works with: lab, the lab module's client (lab_client.js),
  // which the bench starts; folder, the working folder (files.js); input, the
  // program's input queue (screen.js); canvas, the screen; inMenu(), whether
  // the program runs and reads its main menu.
  // linkFailed(text): also told why the page's address cannot be opened;
  // worded(text): told the QRS report's figures as the bench words them;
  // ran(text): told what a Simulate drew and the passes it ran, in the words
  // of the bench's list, once its figures are in.
  constructor({ lab, folder, input, canvas, inMenu, linkFailed, worded, ran }) {
    this.lab = lab;
    this.linkFailed = linkFailed;
    this.worded = worded;
    this.ran = ran;
    this.folder = folder;
    this.input = input;
    this.canvas = canvas;
    this.inMenu = inMenu;
    this.el = (id) => document.getElementById(id);
    this.codes = { lead: 1, noise: 4, filter: 0, lead_name: "II", noise_name: "none", filter_name: "none" };
    this.source = null;       // { file, path, record, records } that default.dat is, when known
    this.last = null;         // the last Simulate: { bytes, lead, noise, filter, seeds, first }
    this.fig = null;          // the lab's answer for it
    this.qrs = null;          // the last "qrs" note
    this.noted = 0;           // performance.now() of the last "simulate" note
    this.drawnCount = 0;      // plots drawn so far (tests and figures wait on it)
    this.asking = 0;          // the figures asked for last
    this.recordWait = null;   // the answer to a record request
    this.options = "";        // the Design panel's plan, as the lab reads it
    this.plots = new Plots({ trace: this.el("bench-trace"), spectrum: this.el("bench-spectrum"),
      response: this.el("bench-response") }, 560);
    this.pending = [];        // notes the bench has yet to act on
    this.rhythm = null;       // the Rhythm view, once opened (rhythm.js)
    this.rhythmAsked = 0;     // the rhythm asked for last
    this.rhythmCount = 0;     // rhythms shown so far (tests wait on it)
    this.watchWidth();
    this.records = new RecordSelector(async (path) => (await this.lab.ask({ op: "records", bytes: this.FS.readFile(path) })).records,
      (k) => this.choose(k));
    this.design = null;       // the Design panel's form, once wanted (designForm())
    this.el("bench-design").addEventListener("toggle", () => this.designForm().catch((e) =>
      this.say(`The Design panel cannot be shown: ${e.message}.`)));
    this.bindControls();
    this.fixedSeed = addressSeed().value;  // the link's seed, shown until a Simulate has its own
    this.showState();
  }

  // Once the program runs: the worker, the lab module and the plotting
  // library are fetched while the user reads the menu, and a link is
  // followed.
  started() {
    this.fetched = new Promise((resolve) => afterFrame(resolve)).then(() => this.fetchFiles());
    this.fetched.then((files) => {
      this.lab.start(files, typeOf);
      return loadLibrary(files["chartist.js"]);
    }).catch((e) => {
      this.lab.fail(e);
      this.say(`The bench cannot work here: ${e.message}.`);
    });
    this.identify();
    // The link's design and noises are the lab module's options: read with
    // its table (without the module, the link's file and codes alone).
    this.lab.options().catch(() => []).then((rows) => {
      const { link } = readLink(location.search, rows.map((r) => r.key));
      if (link) return this.follow(link);
    }).catch((e) => {
      const why = `This link cannot be opened: ${e.message}.`;
      this.say(why);
      if (this.linkFailed) this.linkFailed(why);
    });
  }

  async fetchFiles(names = FILES) {
    const files = {};
    await Promise.all(names.map(async (name) => {
      let response;
      try {
        response = await fetch(name, { credentials: "same-origin" });
      } catch (e) {
        throw new Error(`${name} could not be loaded`);
      }
      if (!response.ok) throw new Error(`${name} could not be loaded (HTTP ${response.status})`);
      files[name] = new Uint8Array(await response.arrayBuffer());
    }));
    return files;
  }

  // Puts the bench's files into the offline cache, before the service
  // worker looks for what it has yet to fetch.
  async keepOffline() {
    if (typeof caches === "undefined" || !this.fetched) return;
    const files = await this.fetched;
    const cache = await caches.open(CACHE);
    const at = (name) => new URL(name, location.href).href;
    await Promise.all(FILES.map((name) =>
      cache.put(at(name), new Response(files[name], { headers: { "content-type": typeOf(name) } }))));
  }

  // Hooks for the program's notes (app/notes.h, web_main.cpp). What a note
  // is about is read at once (default.dat as Simulate used it); the bench
  // acts on the notes, in their order, after the frame.
  note(kind, json) {
    this.pending.push({ kind, json, bytes: kind === "simulate" ? this.readWorking() : null });
    if (this.pending.length === 1) afterFrame(() => this.takeNotes());
  }

  takeNotes() {
    for (const { kind, json, bytes } of this.pending.splice(0)) this.act(kind, json, bytes);
  }

  act(kind, json, bytes) {
    let data;
    try {
      data = JSON.parse(json);
    } catch (e) {
      return;
    }
    if (kind === "simulate") this.simulated(data, bytes);
    else if (kind === "qrs") this.detected(data);
    else if (kind === "file") this.fileChosen(data.name);
    else if (kind === "record") this.recordAnswered(data);
    else if (kind === "codes") {
      this.codes = data;
      this.showState();
    }
  }

  get FS() { return this.folder.FS; }

  readWorking() {
    try {
      return this.FS.readFile(WORK_DIR + "/default.dat");
    } catch (e) {
      return new Uint8Array(0);
    }
  }

  // Where a file the bench names is: the working folder first, then the
  // samples; null when in neither.
  pathOf(name) {
    if (!name || name.includes("/") || name === "." || name === "..") return null;
    for (const dir of [WORK_DIR, SAMPLES_DIR]) {
      try {
        if (this.FS.isFile(this.FS.stat(`${dir}/${name}`).mode)) return `${dir}/${name}`;
      } catch (e) {
        // not there
      }
    }
    return null;
  }

  // ---- what default.dat is -------------------------------------------------

  // What default.dat holds, in the bench's words: the chosen file whole, or
  // one record of it; found again from the folder when not known.
  identify(bytes = this.readWorking()) {
    const fits = (s) => {
      if (!s) return false;
      let file;
      try {
        file = this.FS.readFile(s.path);
      } catch (e) {
        return false;
      }
      s.records = Math.floor(file.length / RECORD_BYTES);
      if (s.record === 0) return equalBytes(file.subarray(0, s.records * RECORD_BYTES), bytes);
      return bytes.length === RECORD_BYTES && s.record <= s.records &&
        equalBytes(file.subarray((s.record - 1) * RECORD_BYTES, s.record * RECORD_BYTES), bytes);
    };
    if (!fits(this.source)) {
      this.source = null;
      // A file of the folder (or a sample) that default.dat is a copy of.
      const names = [...this.folder.names().filter((n) => n !== "default.dat"), ...this.folder.samples()
        .filter((n) => n !== "default.dat")];
      for (const name of names) {
        const s = { file: name, path: this.pathOf(name), record: 0 };
        if (s.path && fits(s)) {
          this.source = s;
          break;
        }
      }
    }
    this.records.show(this.source);
    this.showState();
    return this.source;
  }

  fileChosen(name) {
    const path = name.startsWith("/") ? name : `${WORK_DIR}/${name}`;
    this.source = { file: name.split("/").pop(), path, record: 0 };
    this.identify();
    this.say(`default.dat: all of ${this.source ? this.source.file : name}.`);
    this.showRhythm();
  }

  // ---- one record at a time ------------------------------------------------

  // Asks the program to make record k (0: all) of the chosen file default.dat.
  async choose(k) {
    const source = this.source;
    if (!source) {
      this.say("Choose a record file in the simulator's File screen first.");
      return false;
    }
    const input = this.input;
    if (!this.inMenu() || !input.waiting() || input.queue.length) {
      this.say("The simulator is busy: finish what its screen asks, then choose the record again.");
      this.records.show(this.source);
      return false;
    }
    const answer = new Promise((resolve) => { this.recordWait = resolve; });
    input.push({ kind: INPUT_REQUEST, a: k, b: 0, c: 0, name: source.path });
    const got = await Promise.race([answer, new Promise((r) => setTimeout(() => r(null), 5000))]);
    this.recordWait = null;
    if (!got || got.result !== "done") {
      this.say(`default.dat stays as it was: ${got ? got.result : "no answer"} (${source.file}).`);
      this.identify();
      return false;
    }
    this.source = { ...source, record: k };
    this.identify();
    this.say(k === 0 ? `default.dat: all ${got.records} records of ${source.file}.` : `default.dat: record ${k} of ${source.file}.`);
    return true;
  }

  recordAnswered(data) {
    if (this.recordWait) this.recordWait(data);
  }

  // ---- after Simulate ------------------------------------------------------

  simulated(data, bytes) {
    this.noted = performance.now();
    this.identify(bytes);
    this.qrs = null;
    this.el("bench-qrs").textContent = "";
    const first = this.source && this.source.record > 0 ? this.source.record : 1;
    this.last = { bytes, lead: data.lead, noise: data.noise, filter: data.filter, seeds: data.seeds, first,
      records: data.records };
    this.codes = { ...this.codes, lead: data.lead, noise: data.noise, filter: data.filter };
    this.computing = this.compute(true);
    this.showRhythm();
  }

  // simulated: the figures of a new Simulate, which is told (ran) once
  // they are in, rather than of a new plan for the same run.
  async compute(simulated = false) {
    if (!this.last) return;
    const asked = ++this.asking;
    const options = this.options;
    let fig;
    try {
      fig = await this.ask(this.last, false, options);
      fig.options = options;
    } catch (e) {
      this.say(`The bench could not work out the figures: ${e.message}.`);
      if (simulated && asked === this.asking && this.ran) this.ran(this.runWords(null));
      return;
    }
    if (asked !== this.asking) return;  // a newer run is on its way
    this.fig = fig;
    if (fig.error) this.say(`Design: ${fig.error}.`);
    this.showState();
    if (simulated && this.ran) this.ran(this.runWords(fig));
    await this.draw();
  }

  // The lab's figures of the run `l` with a plan (the Design panel's
  // options); `texts`: the export's CSV texts too.
  ask(l, texts, options) {
    return this.lab.ask({ op: "figures", bytes: l.bytes, lead: l.lead, noise: l.noise, filter: l.filter,
      seeds: l.seeds, first: l.first, options, texts });
  }

  // The plots take the width of their column: drawn again when it changes.
  watchWidth() {
    if (typeof ResizeObserver === "undefined") return;
    new ResizeObserver((entries) => {
      const w = entries[entries.length - 1].contentRect.width;
      if (w > 0 && this.plots.resize(w) && this.fig && this.fig.own) this.draw(false);
      if (w > 0 && this.rhythm && this.rhythm.resize(w)) this.rhythm.draw();
    }).observe(this.el("bench-trace"));
  }

  // counted: a draw of new figures (drawnCount), not the same at a new width.
  async draw(counted = true) {
    const fig = this.fig;
    const none = !fig || !fig.own;
    const box = this.el("bench-plots");
    const shown = box.hidden && !none;
    box.hidden = none;
    // Hidden, the column had no width to observe: read once as it opens.
    if (shown && this.el("bench-trace").clientWidth > 0) this.plots.resize(this.el("bench-trace").clientWidth);
    for (const id of ["bench-csv", "bench-spectra-csv", "bench-svg"]) this.el(id).disabled = none;
    const mine = fig && fig.plan;
    for (const id of ["bench-design-csv", "bench-design-spectra-csv"]) this.el(id).hidden = !mine;
    this.el("bench-show-design").parentElement.hidden = !mine;
    this.showDesign();
    if (none) {
      if (counted) ++this.drawnCount;
      return;
    }
    const show = {};
    for (const k of ["raw", "noisy", "filtered", "design"]) show[k] = this.el(`bench-show-${k}`).checked;
    const qrs = this.qrs && this.qrs.found && this.qrs.lead === this.last.lead ? this.qrs : null;
    try {
      await this.plots.draw({ own: fig.own.last, plan: mine ? fig.plan.last : null, qrs, show });
    } catch (e) {
      this.say(`The plots cannot be drawn: ${e.message}.`);
    }
    if (!counted) return;
    ++this.drawnCount;
    this.drawnAt = performance.now();
  }

  detected(data) {
    this.qrs = data;
    const line = this.el("bench-qrs");
    if (!data.found) {
      line.textContent = "Detect QRS: no complete record in default.dat.";
      if (this.worded) this.worded(line.textContent);
      return;
    }
    const two = (v) => v.toFixed(2);
    line.textContent = `Detect QRS (lead ${this.codes.lead_name}, last record): R amplitude ${two(data.r_mv)} mV at ` +
      `${two(data.r_s)} s, QRS width ${two(data.width_s)} s (onset ${two(data.onset * 0.008)} s, end ` +
      `${two(data.end * 0.008)} s): ECG is ${data.normal ? "normal" : `abnormal, ${data.name}`}.` +
      (this.fig && this.fig.own && this.last && data.lead === this.last.lead ? "" : " Simulate this lead to see it marked.");
    if (this.worded) this.worded(line.textContent);
    if (this.fig && this.fig.own) this.draw();
  }

  // ---- in words ------------------------------------------------------------

  // What a Simulate drew, as one sentence of the state list's words: its
  // records, the codes in force after it and, with its figures `fig`, the
  // passes that ran.
  runWords(fig) {
    const w = this.stateWords();
    const n = this.last.records;
    const passes = fig && fig.own ? `; passes run: ${w.passes}` : "";
    return `Simulated ${n} ${n === 1 ? "record" : "records"}: lead ${w.lead}, noise ${w.noise}, filter ${w.filter}${passes}.`;
  }

  showState() {
    for (const [id, text] of Object.entries(this.stateWords())) this.el(`bench-${id}`).textContent = text;
  }

  // The state list's lines, by the id of each.
  stateWords() {
    const s = this.source;
    const n = this.last ? this.last.bytes.length / RECORD_BYTES | 0 : null;
    let file = "default.dat";
    if (s && s.record > 0) file = `default.dat: record ${s.record} of ${s.file}`;
    else if (s) file = `default.dat: ${s.file}`;
    const fig = this.fig;
    const records = fig ? fig.records : null;
    if (records) file += ` (${records.length} ${records.length === 1 ? "record" : "records"})`;
    const shownRecord = records && records.length ? records[records.length - 1] : null;
    const number = fig && fig.own ? fig.own.last.record : null;
    const shown = shownRecord
      ? `${number !== null ? `record ${number}` : "last record"}: ${shownRecord.name || "(no name)"}, ${shownRecord.age}, ${shownRecord.sex}`
      : n === 0 ? "no complete record" : "Simulate to see it";
    const seeds = this.last ? this.last.seeds : [];
    return {
      file,
      shown,
      lead: `${this.codes.lead_name} (code ${this.codes.lead})`,
      noise: `${this.codes.noise_name} (code ${this.codes.noise})`,
      filter: `${this.codes.filter_name} (code ${this.codes.filter})`,
      passes: fig && fig.own ? fig.own.last.words : "Simulate to see it",
      seed: seeds.length ? `${seeds[seeds.length - 1]} s`
        : this.fixedSeed !== null ? `${this.fixedSeed} s (fixed by the link)` : "the clock, at Simulate",
    };
  }

  showDesign() {
    const out = this.el("bench-design-report");
    const d = this.fig && this.fig.plan && this.fig.plan.design;
    if (!this.fig || !this.fig.plan) {
      out.textContent = this.options ? "Simulate to see it beside the program's own run." : "";
      return;
    }
    const dB = (v, digits) => (v === null || v === undefined ? "none" : `${v.toFixed(digits)} dB`);
    const edges = d ? d.edges_6dB_Hz || [] : [];
    const passes = this.fig.plan.last.passes.map((p) => p.text).join(", then ");
    out.textContent = d ? `${passes}: pass-band ripple ${dB(d.ripple_dB, 2)}, stop-band attenuation ` +
      `${dB(d.attenuation_dB, 1)}, -6 dB edges at ${edges.length ? edges.map((f) => f.toFixed(2)).join(", ") + " Hz" : "none"}.`
      : `The program's filter with these noises${passes ? ` (${passes})` : ""}.`;
  }

  say(text) {
    this.el("bench-message").textContent = text;
  }

  // ---- the Design panel ----------------------------------------------------

  // The Design panel's form, its module fetched and its switches made from
  // the lab module's table of options the first time.
  designForm() {
    if (!this.design) {
      this.design = Promise.all([import("./design_form.js"), this.lab.options().catch(() => [])])
        .then(([{ DesignForm }, rows]) => {
          const form = new DesignForm(() => this.applyDesign(form));
          form.switches(rows);
          return form;
        }, (e) => {
          this.design = null;  // fetched again when next wanted
          throw e;
        });
    }
    return this.design;
  }

  applyDesign(form) {
    this.options = form.text();
    this.say(this.options ? `Design: ${this.options}.` : "Design: the program's own run only.");
    if (this.last) this.compute();
    else this.showDesign();
  }

  // ---- data out ------------------------------------------------------------

  bindControls() {
    for (const k of ["raw", "noisy", "filtered", "design"]) this.el(`bench-show-${k}`).addEventListener("change", () => this.draw());
    // The texts are made when asked for, from the same run.
    const csv = (which, kind) => async () => {
      if (!this.last || !this.fig) return;
      const name = `${this.baseName()}${which === "plan" ? "-design" : ""}${kind === "spectra_csv" ? "-spectra" : ""}.csv`;
      let texts;
      try {
        texts = await this.ask(this.last, true, this.fig.options);
      } catch (e) {
        this.say(`The bench could not write the file: ${e.message}.`);
        return;
      }
      if (texts[which]) download(name, texts[which][kind], "text/csv");
    };
    this.el("bench-csv").addEventListener("click", csv("own", "samples_csv"));
    this.el("bench-spectra-csv").addEventListener("click", csv("own", "spectra_csv"));
    this.el("bench-design-csv").addEventListener("click", csv("plan", "samples_csv"));
    this.el("bench-design-spectra-csv").addEventListener("click", csv("plan", "spectra_csv"));
    this.el("bench-png").addEventListener("click", () => this.canvas.toBlob((b) => download("screen.png", b)));
    this.el("bench-svg").addEventListener("click", () => download(`${this.baseName()}-plots.svg`,
      this.plots.svgDocument(this.el(PLOT_STYLES_ID).textContent), "image/svg+xml"));
    this.el("bench-copy").addEventListener("click", () => this.copyLink());
    this.el("bench-rhythm").addEventListener("toggle", () => this.showRhythm());
  }

  // ---- the Rhythm view -------------------------------------------------------

  // The file the Rhythm view lays out: the chosen file whole when known,
  // else default.dat.
  rhythmFile() {
    const s = this.source;
    if (s) {
      try {
        return { bytes: this.FS.readFile(s.path), file: s.file, path: s.path };
      } catch (e) {
        // gone: default.dat below
      }
    }
    return { bytes: this.readWorking(), file: "default.dat", path: `${WORK_DIR}/default.dat` };
  }

  // Draws the Rhythm view of the working file when it is open.
  async showRhythm() {
    if (!this.el("bench-rhythm").open) return;
    const asked = ++this.rhythmAsked;
    const laid = this.rhythmFile();
    const lead = this.last ? this.last.lead : this.codes.lead;
    let answer;
    try {
      const { RhythmView, truthBeside } = await import("./rhythm.js");
      const truth = await truthBeside(laid, this.folder);
      answer = await this.lab.rhythm({ bytes: laid.bytes, file: laid.file, truth, lead }, (names) => this.fetchFiles(names), typeOf);
      if (asked !== this.rhythmAsked) return;
      if (!this.rhythm) {
        const plot = this.el("bench-rhythm-plot");
        this.rhythm = new RhythmView({ plot, source: this.el("bench-rhythm-source"), rr: this.el("bench-rhythm-rr") },
          plot.clientWidth || this.plots.width);
      }
      answer.file = laid.file;
      await this.rhythm.show(answer);
    } catch (e) {
      this.el("bench-rhythm-source").textContent = `The rhythm cannot be shown: ${e.message}.`;
    }
    ++this.rhythmCount;
  }

  baseName() {
    const s = this.source;
    const stem = s ? s.file.replace(/\.dat$/i, "") : "default";
    return s && s.record > 0 ? `${stem}-record${s.record}` : stem;
  }

  // ---- links ---------------------------------------------------------------

  // This setting as an address: the file and record, the codes, the seed of
  // the record shown (or the link's), the design and noises.
  linkHere() {
    const seeds = this.last ? this.last.seeds : [];
    return linkFor({ source: this.source, codes: this.codes, seed: seeds.length ? seeds[seeds.length - 1] : this.fixedSeed,
      options: this.options });
  }

  async copyLink() {
    const text = this.linkHere();
    const field = this.el("bench-link");
    field.value = text;
    field.hidden = false;
    try {
      await navigator.clipboard.writeText(text);
      this.say("Link copied.");
    } catch (e) {
      field.select();
      this.say("The link is in the field below: copy it from there.");
    }
  }

  // Opens the link's setting: the file (and record) made default.dat by the
  // program, then its own keys for lead, noise (before the filter, as the
  // program needs), filter and Simulate. Anything wrong: a message, and the
  // program stays in the main menu.
  async follow({ q, plan, codes, error }) {
    const fail = (why) => { throw new Error(why); };
    if (error) fail(error);
    await this.folder.mounted;
    let path = null, record = 0;
    if (q.has("file")) {
      path = this.pathOf(q.get("file"));
      if (!path) fail(`there is no record file ${q.get("file")} in the working folder or the samples`);
    }
    if (q.has("record")) {
      if (!path) {
        const s = this.identify();
        if (!s) fail("record needs the file it is a record of (file=NAME)");
        path = s.path;
      }
      const n = Math.floor(this.FS.stat(path).size / RECORD_BYTES);
      record = whole(q.get("record"), 1, n);
      if (record === null) fail(`record ${q.get("record")} is not one of the ${n} records of ${path.split("/").pop()}`);
    }
    if (plan) {
      (await this.designForm()).set(new URLSearchParams(plan));
      const check = await this.lab.ask({ op: "figures", bytes: new Uint8Array(0), lead: 1, noise: 4, filter: 0,
        seeds: [], first: 1, options: plan });
      if (check.error) fail(check.error);
      this.options = plan;
    }
    await this.menuWait();
    if (path) {
      this.source = { file: path.split("/").pop(), path, record: 0 };
      if (!(await this.choose(record))) fail("the program could not make it default.dat");
    }
    const input = this.input;
    const type = (text) => { for (const ch of text) input.push({ kind: INPUT_TEXT, a: ch.charCodeAt(0) }); };
    const enter = () => input.push({ kind: INPUT_NAMED_KEY, a: 0, name: "Enter" });
    type("n");
    if ("lead" in codes) { type(`l${codes.lead}`); enter(); }
    if ("noise" in codes) { type(`n${codes.noise}`); enter(); }
    if ("filter" in codes) { type(`f${codes.filter}`); enter(); }
    type("s");
  }

  // What the bench shows now, for a lesson's report, once the figures on
  // their way are drawn: its words (the state list and the Detect line),
  // the codes and seeds of the last Simulate, and the plots as SVG.
  async moment() {
    // Notes of the program not yet taken (they wait for a frame) come first.
    while (this.pending.length > 0) await new Promise((resolve) => afterFrame(resolve));
    await this.computing;
    const words = Array.from(this.el("bench-state").querySelectorAll("dt"),
      (dt) => [dt.textContent, dt.nextElementSibling ? dt.nextElementSibling.textContent : ""]);
    const plots = {};
    if (!this.el("bench-plots").hidden) {
      for (const k of ["trace", "spectrum", "response"]) {
        const svg = this.el(`bench-${k}`) && this.el(`bench-${k}`).querySelector("svg");
        if (svg) plots[k] = svg.outerHTML;
      }
    }
    return { words, detect: this.el("bench-qrs").textContent, codes: { ...this.codes },
      seeds: this.last && this.last.seeds ? Array.from(this.last.seeds) : null, plots };
  }

  // Resolves once the program waits for input in its main menu.
  menuWait() {
    return new Promise((resolve, reject) => {
      const until = performance.now() + 20000;
      const look = () => {
        if (this.inMenu() && this.input.waiting()) return resolve();
        if (performance.now() > until) return reject(new Error("the simulator did not start"));
        setTimeout(look, 20);
      };
      look();
    });
  }
}
