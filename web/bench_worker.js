// The bench's worker: the lab module (ecglab.js and ecglab.wasm, lab/ built
// alone for the browser) answering the page's questions off the main thread,
// so that the program and the page never wait on it. The page hands it the
// module's files as it downloaded them. Messages:
//   { op: "start", glue: a URL of ecglab.js, wasm: ecglab.wasm's bytes }
//   { id, op: "figures", bytes, lead, noise, filter, seeds, first, options, texts }
//   { id, op: "records", bytes }
//   { id, op: "check", bytes }: { oddity: why they are no record file, or "" }
// each answered { id, result } (the module's JSON, parsed) or { id, error }.
"use strict";

let ready = null;

function withBytes(lab, bytes, fn) {
  const at = lab._malloc(Math.max(1, bytes.length));
  try {
    lab.HEAPU8.set(bytes, at);
    return fn(at);
  } finally {
    lab._free(at);
  }
}

function figures(lab, m) {
  const seeds = Uint32Array.from(m.seeds);
  const options = m.options || "";
  const textBytes = lab.lengthBytesUTF8(options) + 1;
  const seedAt = lab._malloc(Math.max(4, seeds.length * 4));
  const textAt = lab._malloc(textBytes);
  try {
    lab.HEAPU32.set(seeds, seedAt >> 2);
    lab.stringToUTF8(options, textAt, textBytes);
    return withBytes(lab, m.bytes, (at) => JSON.parse(lab.UTF8ToString(
      lab._bench_figures(at, m.bytes.length, m.lead, m.noise, m.filter, seedAt, seeds.length, m.first, textAt,
        m.texts ? 1 : 0))));
  } finally {
    lab._free(seedAt);
    lab._free(textAt);
  }
}

self.onmessage = async (e) => {
  const m = e.data;
  if (m.op === "start") {
    importScripts(m.glue);
    ready = createEcglab({ wasmBinary: m.wasm });
    return;
  }
  try {
    const lab = await ready;
    let result;
    if (m.op === "figures") result = figures(lab, m);
    else if (m.op === "records") result = withBytes(lab, m.bytes, (at) => JSON.parse(lab.UTF8ToString(lab._bench_records(at, m.bytes.length))));
    else if (m.op === "check") result = { oddity: withBytes(lab, m.bytes, (at) => lab.UTF8ToString(lab._bench_check(at, m.bytes.length))) };
    else throw new Error(`no such question: ${m.op}`);
    self.postMessage({ id: m.id, result });
  } catch (err) {
    self.postMessage({ id: m.id, error: String(err && err.message ? err.message : err) });
  }
};
