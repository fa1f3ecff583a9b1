// The bench's worker: the lab module (ecglab.js and ecglab.wasm, lab/ built
// alone for the browser) answering the page's questions off the main thread,
// so that the program and the page never wait on it. The page hands it the
// module's files as it downloaded them. Messages:
//   { op: "start", glue: a URL of ecglab.js, call: a URL of wasm_call.js, wasm: ecglab.wasm's bytes }
//   { id, op: "figures", bytes, lead, noise, filter, seeds, first, options, texts }
//   { id, op: "records", bytes }
//   { id, op: "check", bytes }: { oddity: why they are no record file, or "" }
//   { id, op: "options" }: the table of a run's options beyond the codes
//   { id, op: "rhythm", bytes, file, truth, lead, glue, wasm }: the Rhythm view's figures, from
//     the module of its own (ecgrhythm.js's URL and ecgrhythm.wasm's bytes,
//     the first time)
// each answered { id, result } (the module's JSON, parsed) or { id, error }.
"use strict";

let ready = null;
let rhythm = null;

function answer(lab, callIn, m) {
  const bytes = m.bytes;
  switch (m.op) {
    case "figures": {
      const seeds = Uint32Array.from(m.seeds);
      return JSON.parse(callIn(lab, "bench_figures", bytes, bytes.length, m.lead, m.noise, m.filter, seeds, seeds.length,
        m.first, m.options || "", m.texts ? 1 : 0));
    }
    case "records": return JSON.parse(callIn(lab, "bench_records", bytes, bytes.length));
    case "check": return { oddity: callIn(lab, "bench_check", bytes, bytes.length) };
    case "options": return JSON.parse(callIn(lab, "bench_options")).options;
    default: throw new Error(`no such question: ${m.op}`);
  }
}

self.onmessage = async (e) => {
  const m = e.data;
  if (m.op === "start") {
    importScripts(m.glue);
    ready = Promise.all([createEcglab({ wasmBinary: m.wasm }), import(m.call)]);
    return;
  }
  try {
    if (m.op === "rhythm") {
      if (!rhythm) {
        importScripts(m.glue);
        rhythm = createEcgrhythm({ wasmBinary: m.wasm });
      }
      const [module, [, { callIn: call }]] = await Promise.all([rhythm, ready]);
      const t = m.truth || { bytes: 0, name: "" };
      self.postMessage({ id: m.id, result: JSON.parse(call(module, "bench_rhythm", m.bytes, m.bytes.length, m.file,
        t.bytes, m.truth ? t.bytes.length : -1, t.name, m.lead)) });
      return;
    }
    const [lab, { callIn }] = await ready;
    self.postMessage({ id: m.id, result: answer(lab, callIn, m) });
  } catch (err) {
    self.postMessage({ id: m.id, error: String(err && err.message ? err.message : err) });
  }
};
