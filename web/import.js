// A device's recording into a record file of the working folder: a CSV (or
// TSV) file chosen or dropped, or a lab board's lines over Web Serial. The
// reading and the conversion are the importer's own code (ecgimport.wasm,
// tools/import/web/), so the file is the one `ecg-tool import` and `ecg-tool
// record` make of the same lines; this module only asks what the header
// lacks, reads the port and draws the trace. Fetched, with the module, the
// first time the files panel imports.
"use strict";

import { callIn } from "./wasm_call.js";
import { cleanName, WORK_DIR } from "./files.js";

// The trace: the last seconds on ECG paper, 25 mm/s and 10 mm/mV.
const TRACE_S = 4;
const PX_PER_MM = 6;
const PX_PER_S = 25 * PX_PER_MM;
const PX_PER_MV = 10 * PX_PER_MM;
// How often the trace and the status are drawn while a board sends, at most.
const DRAW_MS = 100;
// How often the latest whole record goes through the program's filter.
const FILTER_MS = 1000;
const RECORD_S = 1.84;

const UNITS = [["uV", "µV"], ["mV", "mV"], ["V", "V"], ["adc", "ADC counts"]];
// A typical AD8232 board on a 10-bit microcontroller at 5 V.
const BOARD_ADC = { bits: "10", vref: "5", gain: "1100" };

const STYLE = `
#import-panel { border: 1px solid #333; padding: 6px 8px; margin: 6px 0; }
#import-panel h3 { margin: 0 0 4px; font-size: 15px; color: #ddd; }
#import-panel .field { display: inline-block; margin: 2px 10px 2px 0; }
#import-panel input { width: 6em; }
#import-panel input.wide { width: 12em; }
#board-trace { display: block; max-width: 100%; background: #fff8f6; margin: 6px 0; }
`;

let module = null;

// The import module (ecgimport.js beside the page, which fetches its .wasm).
function importModule() {
  if (!module) {
    module = new Promise((resolve, reject) => {
      const s = document.createElement("script");
      s.src = "ecgimport.js";
      s.onload = () => (typeof window.createEcgimport === "function" ? window.createEcgimport().then(resolve, reject)
        : reject(new Error("ecgimport.js defines no module")));
      s.onerror = () => reject(new Error("ecgimport.js could not be loaded"));
      document.head.appendChild(s);
    });
    module.catch(() => { module = null; });
  }
  return module;
}

function element(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === "text") el.textContent = v;
    else if (k in el) el[k] = v;
    else el.setAttribute(k, v);
  }
  for (const c of children) el.append(c);
  return el;
}

// A label and its control, side by side: the label holds its text alone,
// so the control's name is the label's words.
function labelled(id, text, control) {
  return element("span", { className: "field" }, element("label", { htmlFor: id, text }), " ", control);
}

// A labelled input; `id` names it for the tests and the label.
function field(id, label, props = {}) {
  const input = element("input", { id, ...props });
  return { input, label: labelled(id, label, input) };
}

function choice(id, label, options, value) {
  const select = element("select", { id });
  for (const [v, text] of options) select.append(element("option", { value: v, text }));
  if (value !== undefined) select.value = value;
  return { input: select, label: labelled(id, label, select) };
}

// The record file's name for a recording's: its base name with .dat.
function recordName(name) {
  const base = String(name).replace(/^.*[\\/]/, "").replace(/\.[^.]*$/, "");
  return cleanName(base + ".dat") || "recording.dat";
}

// The conversion's fields: the unit (with an ADC's bits, vref, gain and
// offset) and the rate where the header does not give them.
class Conversion {
  constructor(idPrefix, { rate = true, unit = true, defaultUnit = "mV", adc = {} } = {}) {
    this.box = element("div");
    this.rate = rate ? field(`${idPrefix}-rate`, "Sample rate (Hz)", { type: "text", inputMode: "decimal", required: true }) : null;
    if (this.rate) this.box.append(this.rate.label);
    this.unit = unit ? choice(`${idPrefix}-unit`, "Unit", UNITS, defaultUnit) : null;
    this.adcBox = element("div");
    this.bits = field(`${idPrefix}-adc-bits`, "ADC bits", { type: "text", inputMode: "numeric", value: adc.bits || "" });
    this.vref = field(`${idPrefix}-vref`, "Vref (V)", { type: "text", inputMode: "decimal", value: adc.vref || "" });
    this.gain = field(`${idPrefix}-gain`, "Gain", { type: "text", inputMode: "decimal", value: adc.gain || "" });
    this.offset = field(`${idPrefix}-offset`, "Offset (counts, blank: the mean)", { type: "text", inputMode: "decimal" });
    this.adcBox.append(this.bits.label, this.vref.label, this.gain.label, this.offset.label);
    if (this.unit) {
      this.box.append(this.unit.label, this.adcBox);
      const show = () => { this.adcBox.hidden = this.unit.input.value !== "adc"; };
      this.unit.input.addEventListener("change", show);
      show();
    }
  }

  // The options' lines for the module.
  lines() {
    const out = [];
    if (this.rate) out.push(`rate=${this.rate.input.value.trim()}`);
    if (this.unit) {
      out.push(`unit=${this.unit.input.value}`);
      if (this.unit.input.value === "adc") {
        out.push(`adc_bits=${this.bits.input.value.trim()}`, `vref=${this.vref.input.value.trim()}`,
          `gain=${this.gain.input.value.trim()}`, `offset=${this.offset.input.value.trim()}`);
      }
    }
    return out;
  }
}

export class Importer {
  // files: the working folder (files.js); filtered(bytes): a promise of one
  // record through the program's filter in force, as main.js answers it.
  constructor(files, filtered) {
    this.files = files;
    this.filtered = filtered;
    this.panel = document.getElementById("import-panel");
    this.board = null;
    if (!document.getElementById("import-style")) document.head.append(element("style", { id: "import-style", text: STYLE }));
  }

  message(text) { this.files.message(text); }

  show(...children) {
    this.stopBoard();
    this.panel.textContent = "";
    this.panel.append(...children);
    this.panel.hidden = false;
  }

  close() {
    this.stopBoard();
    this.panel.hidden = true;
    this.panel.textContent = "";
  }

  // Writes a record file, asking first before one is replaced; true when written.
  keep(name, bytes) {
    if (this.files.exists(WORK_DIR + "/" + name) && !window.confirm(`Replace ${this.files.kindOf(name)} with the import?`)) {
      return false;
    }
    this.files.write(name, bytes);
    return true;
  }

  // The module's answer, with the bytes when it made a record file.
  static answered(m, text) {
    const a = JSON.parse(text);
    if (a.ok && a.bytes) a.data = m.HEAPU8.slice(m._import_bytes(), m._import_bytes() + m._import_size());
    return a;
  }

  // Chooses a CSV file with the browser's file chooser.
  chooseCsv() {
    const input = element("input", { type: "file", accept: ".csv,.tsv,text/csv", hidden: true });
    input.addEventListener("change", () => {
      if (input.files.length > 0) this.openCsv(input.files[0]);
      input.remove();
    });
    document.body.append(input);
    input.click();
  }

  // A text recording: what its header says, and a form for the rest.
  async openCsv(file) {
    let m, text;
    try {
      [m, text] = await Promise.all([importModule(), file.text()]);
    } catch (e) {
      this.message(`${file.name}: not imported, ${e.message}.`);
      return;
    }
    const head = JSON.parse(callIn(m, "import_header", text, file.name));
    if (!head.ok) {
      this.message(`${file.name}: not imported: ${head.message}.`);
      return;
    }
    const h = head.header;
    const said = [];
    if (h.rate_hz !== null) said.push(`${h.rate_hz} Hz`);
    if (h.unit !== null) said.push(h.unit);
    if (h.lead !== null) said.push(h.lead);
    if (h.classification !== null) said.push(`"${h.classification}"`);
    const conv = new Conversion("import", { rate: h.rate_hz === null, unit: h.unit === null });
    const heading = element("h3", { id: "import-title", text: `Import ${file.name}` });
    const facts = element("p", { text: `${h.rows} samples in ${h.columns} column${h.columns === 1 ? "" : "s"}` +
      (said.length ? `; from its header: ${said.join(", ")}.` : "; its header gives no rate or unit.") });
    const form = element("form", { id: "import-form", "aria-labelledby": "import-title" }, heading, facts, conv.box);
    let column = null;
    if (h.columns > 1) {
      const names = Array.from({ length: h.columns }, (_, i) => [String(i + 1), h.names[i] || `column ${i + 1}`]);
      column = choice("import-column", "Column", names, String(Math.min(2, h.columns)));
      form.append(column.label);
    }
    const name = field("import-name", "Diagnosis name", { type: "text", className: "wide",
      placeholder: h.classification || "Unknown" });
    const out = field("import-out", "Record file", { type: "text", className: "wide", value: recordName(file.name) });
    const go = element("button", { type: "submit", id: "import-go", text: "Import" });
    const cancel = element("button", { type: "button", text: "Cancel" });
    cancel.addEventListener("click", () => this.close());
    form.append(element("div", {}, name.label, out.label), element("p", {}, go, " ", cancel));
    form.addEventListener("submit", (e) => {
      e.preventDefault();
      const target = cleanName(out.input.value.trim());
      if (!target) {
        this.message("The record file's name must end in .dat.");
        return;
      }
      const lines = conv.lines();
      if (column) lines.push(`column=${column.input.value}`);
      lines.push(`name=${name.input.value.trim()}`);
      const a = Importer.answered(m, callIn(m, "import_text", text, file.name, lines.join("\n")));
      if (!a.ok) {
        this.message(`Not imported: ${a.message}.`);
        return;
      }
      if (!this.keep(target, a.data)) {
        this.message(`Not imported, ${target} kept.`);
        return;
      }
      this.close();
      this.message(`Imported ${file.name} as ${target}: ${a.records} record${a.records === 1 ? "" : "s"}, "${a.name}".`);
    });
    this.show(form);
    (conv.rate ? conv.rate.input : go).focus();
  }

  // A lab board over Web Serial, or, without it, the word and the CSV route.
  openBoard() {
    const heading = element("h3", { id: "board-title", text: "Record from a board" });
    if (!("serial" in navigator)) {
      const csv = element("button", { type: "button", id: "board-csv", text: "Import a CSV file" });
      csv.addEventListener("click", () => this.chooseCsv());
      this.show(element("section", { "aria-labelledby": "board-title" }, heading,
        element("p", { id: "board-none", text: "This browser has no Web Serial, so it cannot read a board's port " +
          "(Chrome, Edge and other Chromium browsers on a computer can). Save the board's lines as a CSV file, one " +
          "sample a line, or use ecg-tool record, and import the file:" }), element("p", {}, csv)));
      csv.focus();
      return;
    }
    const conv = new Conversion("board", { defaultUnit: "adc", adc: BOARD_ADC });
    const baud = field("board-baud", "Baud", { type: "text", inputMode: "numeric", value: "115200" });
    const seconds = field("board-seconds", "Seconds", { type: "text", inputMode: "decimal", value: "10" });
    const name = field("board-name", "Diagnosis name", { type: "text", className: "wide", placeholder: "Unknown" });
    const out = field("board-out", "Record file", { type: "text", className: "wide", value: "my_ecg.dat" });
    const start = element("button", { type: "button", id: "board-start", text: "Choose the port and record" });
    const stop = element("button", { type: "button", id: "board-stop", text: "Stop", disabled: true });
    const keep = element("button", { type: "button", id: "board-keep", text: "Keep", disabled: true });
    const cancel = element("button", { type: "button", text: "Close" });
    const canvas = element("canvas", { id: "board-trace", width: TRACE_S * PX_PER_S, height: 4 * PX_PER_MV,
      role: "img", "aria-label": `The board's last ${TRACE_S} s in mV on ECG paper, 25 mm/s and 10 mm/mV` });
    const status = element("p", { id: "board-status", role: "status" });
    const filtered = element("canvas", { id: "board-filtered", width: Math.round(RECORD_S * PX_PER_S),
      height: 4 * PX_PER_MV, role: "img", "aria-label": "The latest whole record, as recorded (grey) and through the program's filter" });
    const words = element("p", { id: "board-filter-words",
      text: "The latest whole record (1.84 s) through the program's filter comes here." });
    const section = element("section", { "aria-labelledby": "board-title" }, heading, conv.box,
      element("div", {}, baud.label, seconds.label, name.label, out.label),
      element("p", {}, start, " ", stop, " ", keep, " ", cancel), canvas, status, filtered, words);
    this.show(section);
    drawPaper(canvas.getContext("2d"), canvas);
    drawPaper(filtered.getContext("2d"), filtered);

    const options = () => [...conv.lines(), `seconds=${seconds.input.value.trim()}`,
      `name=${name.input.value.trim()}`].join("\n");
    cancel.addEventListener("click", () => this.close());
    stop.addEventListener("click", () => this.stopBoard());
    start.addEventListener("click", async () => {
      const rate = Number(conv.rate.input.value), secs = Number(seconds.input.value), bps = Number(baud.input.value);
      if (!(rate > 0) || !(secs > 0) || !(bps > 0)) {
        status.textContent = "Give the sample rate the board prints at, the seconds and the baud.";
        return;
      }
      let m, port;
      try {
        m = await importModule();
        port = await navigator.serial.requestPort();
        await port.open({ baudRate: bps });
      } catch (e) {
        status.textContent = `No port opened: ${e.message}.`;
        return;
      }
      keep.disabled = true;
      start.disabled = true;
      stop.disabled = false;
      const run = new BoardRun(m, port, { rate, seconds: secs, options, canvas, status,
        filter: (bytes) => this.filterRecord(bytes, filtered, words) });
      this.board = run;
      await run.done;
      if (this.board === run) this.board = null;
      start.disabled = false;
      stop.disabled = true;
      keep.disabled = run.rows === 0;
      if (!keep.disabled) keep.focus();
    });
    keep.addEventListener("click", async () => {
      const m = await importModule();
      const target = cleanName(out.input.value.trim());
      if (!target) {
        status.textContent = "The record file's name must end in .dat.";
        return;
      }
      const a = Importer.answered(m, callIn(m, "board_keep", options(), "board"));
      if (!a.ok) {
        status.textContent = `Not kept: ${a.message}.`;
        return;
      }
      if (!this.keep(target, a.data)) {
        status.textContent = `Not kept, ${target} is as it was.`;
        return;
      }
      keep.disabled = true;
      status.textContent = `Kept as ${target}: ${a.records} record${a.records === 1 ? "" : "s"}. Choose it in the File screen.`;
      this.message(`Recorded ${target}: ${a.records} record${a.records === 1 ? "" : "s"}.`);
    });
    conv.rate.input.focus();
  }

  stopBoard() {
    if (this.board) this.board.stop();
  }

  // One record through the program's filter in force, by the lab module (the
  // bench's Simulate without noise): drawn over the record as it came.
  async filterRecord(bytes, canvas, words) {
    let f;
    try {
      f = await this.filtered(bytes);
    } catch (e) {
      words.textContent = `The program's filter could not be run here (${e.message}).`;
      return;
    }
    if (!f) return;
    const g = canvas.getContext("2d");
    drawPaper(g, canvas);
    trace(g, canvas, f.raw_mV, PX_PER_S / 125, 0, "#a0a0a0");
    trace(g, canvas, f.filtered_mV, PX_PER_S / 125, 0, "#102040");
    words.textContent = `The latest whole record (1.84 s) through the program's filter: ${f.filter} ` +
      `(code ${f.code}); ${f.words}`;
  }
}

// fn(address of `text` as a C string), the string freed after; for a
// function that answers a number (wasm_call.js's callIn takes those that
// answer text).
function withString(m, text, fn) {
  const bytes = new TextEncoder().encode(text);
  const at = m._malloc(bytes.length + 1);
  m.HEAPU8.set(bytes, at);
  m.HEAPU8[at + bytes.length] = 0;
  try {
    return fn(at);
  } finally {
    m._free(at);
  }
}

// Values in mV from x0, `step` pixels apart, about their mean.
function trace(g, canvas, v, step, x0, colour) {
  let mean = 0;
  for (const x of v) mean += x;
  mean /= Math.max(1, v.length);
  const mid = canvas.height / 2;
  g.strokeStyle = colour;
  g.lineWidth = 1.5;
  g.beginPath();
  for (let i = 0; i < v.length; ++i) {
    const x = x0 + i * step, y = mid - (v[i] - mean) * PX_PER_MV;
    if (i === 0) g.moveTo(x, y);
    else g.lineTo(x, y);
  }
  g.stroke();
  return mean;
}

// The paper: 1 mm and 5 mm squares.
function drawPaper(g, canvas) {
  g.fillStyle = "#fff8f6";
  g.fillRect(0, 0, canvas.width, canvas.height);
  for (let x = 0, i = 0; x <= canvas.width; x += PX_PER_MM, ++i) {
    g.fillStyle = i % 5 === 0 ? "#f0a0a0" : "#f8d8d8";
    g.fillRect(x, 0, 1, canvas.height);
  }
  for (let y = 0, i = 0; y <= canvas.height; y += PX_PER_MM, ++i) {
    g.fillStyle = i % 5 === 0 ? "#f0a0a0" : "#f8d8d8";
    g.fillRect(0, y, canvas.width, 1);
  }
}

// One recording from a port: whole lines to the module as they come, the
// trace and the status drawn now and then, until the seconds are in, Stop,
// or the port ends.
class BoardRun {
  constructor(m, port, { rate, seconds, options, canvas, status, filter }) {
    this.m = m;
    this.port = port;
    this.rate = rate;
    this.wanted = Math.round(rate * seconds);
    this.options = options;
    this.canvas = canvas;
    this.status = status;
    this.rows = 0;
    this.skipped = 0;
    this.reader = null;
    this.stopped = false;
    this.drawn = 0;
    this.timer = null;
    // Ten counts a second are not read out as they change.
    status.setAttribute("aria-live", "off");
    this.filter = filter;
    this.filtered = 0;
    this.filtering = null;
    m._board_begin();
    this.done = this.read();
  }

  stop() {
    this.stopped = true;
    if (this.reader) this.reader.cancel().catch(() => {});
  }

  async read() {
    const decoder = new TextDecoder();
    let pending = "", ended = "";
    try {
      this.reader = this.port.readable.getReader();
      while (!this.stopped && this.rows < this.wanted) {
        const { value, done } = await this.reader.read();
        if (done) {
          ended = "the port closed";
          break;
        }
        pending += decoder.decode(value, { stream: true });
        const last = pending.lastIndexOf("\n");
        if (last < 0) {
          // A line that never ends is not a sample either.
          if (pending.length > 4096) pending = "";
          continue;
        }
        const a = JSON.parse(callIn(this.m, "board_feed", pending.slice(0, last + 1)));
        pending = pending.slice(last + 1);
        this.rows = a.header.rows;
        this.skipped = a.header.skipped;
        this.drawSoon();
      }
    } catch (e) {
      ended = `the port failed (${e.message})`;
    } finally {
      if (this.reader) {
        await this.reader.cancel().catch(() => {});
        this.reader.releaseLock();
      }
      await this.port.close().catch(() => {});
    }
    clearTimeout(this.timer);
    this.timer = null;
    // Read out again now that it says how the recording ended.
    this.status.removeAttribute("aria-live");
    this.draw(this.stopped ? "stopped" : ended);
    // The last record recorded, filtered, before the run is done.
    if (this.filtering) await this.filtering;
    this.filterLatest();
    if (this.filtering) await this.filtering;
  }

  // The latest whole record through the program's filter, one at a time.
  filterLatest() {
    if (this.filtering || this.rows < Math.ceil(this.rate * RECORD_S)) return;
    const a = JSON.parse(callIn(this.m, "board_window", this.options()));
    if (!a.ok) return;
    const bytes = this.m.HEAPU8.slice(this.m._import_bytes(), this.m._import_bytes() + this.m._import_size());
    this.filtered = performance.now();
    this.filtering = this.filter(bytes).finally(() => { this.filtering = null; });
  }

  // Draws now, or once DRAW_MS have passed since the last drawing; the last
  // lines are always drawn.
  drawSoon() {
    if (this.timer) return;
    const wait = Math.max(0, DRAW_MS - (performance.now() - this.drawn));
    this.timer = setTimeout(() => {
      this.timer = null;
      this.draw("");
    }, wait);
  }

  // The trace of the last seconds and what has come so far.
  draw(ended) {
    this.drawn = performance.now();
    const g = this.canvas.getContext("2d");
    drawPaper(g, this.canvas);
    const n = withString(this.m, this.options(), (at) => this.m._board_trace(at, Math.round(TRACE_S * this.rate)));
    const got = Math.min(this.rows, this.wanted) / this.rate;
    let level = "";
    if (n > 0) {
      const at = this.m._board_trace_values() / 4;
      const v = this.m.HEAPF32.slice(at, at + n);
      const step = PX_PER_S / this.rate;
      const mean = trace(g, this.canvas, v, step, this.canvas.width - (n - 1) * step, "#102040");
      let peak = 0;
      for (const x of v) peak = Math.max(peak, Math.abs(x - mean));
      level = `, level ${peak.toFixed(2)} mV`;
    } else if (n < 0) {
      level = ", the conversion's fields are not complete";
    }
    const total = this.wanted / this.rate;
    if (!ended && performance.now() - this.filtered >= FILTER_MS) this.filterLatest();
    this.status.textContent = `${got.toFixed(1)} s of ${total} s${level}, ${this.skipped} line` +
      `${this.skipped === 1 ? "" : "s"} skipped` + (ended ? `; ${ended}. Keep makes the record file.` :
      this.rows >= this.wanted ? ". Keep makes the record file." : "");
  }
}

let importer = null;

// The files panel's one importer.
export function importerFor(files, filtered) {
  if (!importer) importer = new Importer(files, filtered);
  return importer;
}
