// The lab module (ecglab.wasm, lab/ built for the browser) in its worker
// (bench_worker.js), asked one question at a time: the bench's figures and
// record lists, the table of a run's options, and the record-file check the working folder makes of an
// upload. Questions asked before the module's files are in hand wait for
// them; if they cannot be had, every question fails with why.
"use strict";

// The files the worker runs, fetched by the bench with its own.
export const LAB_FILES = ["bench_worker.js", "wasm_call.js", "ecglab.js", "ecglab.wasm"];
// The Rhythm view's module, fetched when the view is first opened.
export const RHYTHM_FILES = ["ecgrhythm.js", "ecgrhythm.wasm"];

export class Lab {
  constructor() {
    this.worker = null;
    this.asked = 0;
    this.waiting = new Map();
    this.ready = new Promise((resolve, reject) => { this.begin = resolve; this.refuse = reject; });
    this.ready.catch(() => {});
  }

  // files: the bytes of LAB_FILES by name; typeOf(name): a file's MIME type.
  start(files, typeOf) {
    if (this.worker) return;
    const url = (name) => URL.createObjectURL(new Blob([files[name]], { type: typeOf(name) }));
    this.worker = new Worker(url("bench_worker.js"));
    this.worker.postMessage({ op: "start", glue: url("ecglab.js"), call: url("wasm_call.js"), wasm: files["ecglab.wasm"] });
    this.begin();
    this.worker.onmessage = (e) => {
      const w = this.waiting.get(e.data.id);
      if (!w) return;
      this.waiting.delete(e.data.id);
      if (e.data.error !== undefined) w.reject(new Error(e.data.error));
      else w.resolve(e.data.result);
    };
    this.worker.onerror = (e) => {
      for (const w of this.waiting.values()) w.reject(new Error(e.message || "the bench's worker failed"));
      this.waiting.clear();
    };
  }

  // The module's files could not be had: `error` says why.
  fail(error) { this.refuse(error); }

  async ask(question) {
    await this.ready;
    const id = ++this.asked;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      // A copy of the bytes goes over; the page keeps its own.
      this.worker.postMessage({ id, ...question });
    });
  }

  // The Rhythm view's figures of { bytes, file, truth, lead } (truth: the
  // file's own, or null): its module's files (RHYTHM_FILES) fetched and
  // handed over the first time.
  async rhythm(q, fetchFiles, typeOf) {
    if (!this.rhythmFiles) this.rhythmFiles = fetchFiles(RHYTHM_FILES);
    let files;
    try {
      files = await this.rhythmFiles;
    } catch (e) {
      this.rhythmFiles = null;  // asked again next time
      throw e;
    }
    const first = !this.rhythmSent;
    this.rhythmSent = true;
    return this.ask(first ? { op: "rhythm", ...q,
      glue: URL.createObjectURL(new Blob([files["ecgrhythm.js"]], { type: typeOf("ecgrhythm.js") })),
      wasm: files["ecgrhythm.wasm"] } : { op: "rhythm", ...q });
  }

  // The rows of the one table of a run's options beyond the codes (lab/options.h):
  // [{ key, flag, flag_means, must, needs, says }], asked once.
  options() {
    if (!this.table) this.table = this.ask({ op: "options" });
    return this.table;
  }

  // Why `bytes` are refused as a record file, as ecg-tool info says it, or "".
  async recordFileOddity(bytes) {
    return (await this.ask({ op: "check", bytes })).oddity;
  }
}
