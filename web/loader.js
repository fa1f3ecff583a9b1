// Loading the program: ecgsim.js (the Emscripten glue), ecgsim.wasm and
// ecgsim.data fetched side by side with their progress shown, the compiled
// module kept for a restart, and a failure named with how to host the site.
"use strict";

import { sizes, types, version } from "./site.js";

const HOSTING = "Serve the whole site folder (index.html, the .js, .wasm and .data files beside it) from a web " +
  "server, even locally (python3 -m http.server in the folder); a page opened from file:// or in a sandboxed " +
  "frame cannot load them.";

export class LoadError extends Error {
  constructor(what, why) {
    super(`${what} could not be loaded (${why}). ${HOSTING}`);
  }
}

// The response to `name`, or a LoadError.
async function request(name) {
  let response;
  try {
    response = await fetch(name, { credentials: "same-origin" });
  } catch (e) {
    throw new LoadError(name, "the request failed: offline, blocked or not served");
  }
  if (!response.ok) throw new LoadError(name, `HTTP ${response.status}${response.statusText ? " " + response.statusText : ""}`);
  return response;
}

// A response's body, calling progress(bytes) as it arrives.
async function bodyBytes(response, progress) {
  if (!response.body || !response.body.getReader) {
    const buf = await response.arrayBuffer();
    progress(buf.byteLength);
    return new Uint8Array(buf);
  }
  const reader = response.body.getReader();
  const parts = [];
  let got = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    got += value.length;
    progress(got);
  }
  const out = new Uint8Array(got);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// Fetches `name`: its body, as above.
async function fetchBytes(name, progress) {
  return bodyBytes(await request(name), progress);
}

// The module compiled while it downloads, from a copy of the response (the
// other copy gives the bytes and the progress); compiled from the bytes where
// the browser cannot stream (a server that sends another type than
// application/wasm, an older browser).
async function compileWhileFetched(name, progress) {
  const response = await request(name);
  const bytes = bodyBytes(response.clone(), progress);
  let module = null;
  if (typeof WebAssembly.compileStreaming === "function") module = await WebAssembly.compileStreaming(response).catch(() => null);
  const got = await bytes;
  if (!module) {
    module = await WebAssembly.compile(got).catch((e) => {
      throw new LoadError(name, "this browser cannot run it: " + e.message);
    });
  }
  return { module, bytes: got };
}

// Runs script bytes as a classic script (the program's glue, the plotting
// library): the one way the page runs a script it downloaded itself.
export function runScript(name, bytes) {
  return new Promise((resolve, reject) => {
    const s = document.createElement("script");
    s.src = URL.createObjectURL(new Blob([bytes], { type: typeOf(name) }));
    s.onload = () => {
      URL.revokeObjectURL(s.src);
      resolve();
    };
    s.onerror = () => reject(new Error(`${name} could not be run`));
    document.head.appendChild(s);
  });
}

// A file's MIME type by its extension, as every server of the site sends it
// (web/file_types.json).
export function typeOf(name) {
  const ext = /\.[^./]+$/.exec(name);
  return (ext && types[ext[0]]) || "application/octet-stream";
}

export const CACHE = "ecgsim-" + version;

export class Loader {
  // onProgress(fraction 0..1) while the files arrive.
  constructor(onProgress) {
    this.onProgress = onProgress;
    this.got = { wasm: 0, data: 0, js: 0 };
    const total = sizes["ecgsim.wasm"] + sizes["ecgsim.data"] + sizes["ecgsim.js"];
    const report = () => onProgress(Math.min(1, (this.got.wasm + this.got.data + this.got.js) / total));
    this.bytes = {};
    this.wasm = compileWhileFetched("ecgsim.wasm", (n) => { this.got.wasm = n; report(); }).then(({ module, bytes }) => {
      this.bytes["ecgsim.wasm"] = bytes;
      return module;
    });
    this.data = fetchBytes("ecgsim.data", (n) => { this.got.data = n; report(); }).then((bytes) => {
      this.bytes["ecgsim.data"] = bytes;
      return bytes;
    });
    this.glue = fetchBytes("ecgsim.js", (n) => { this.got.js = n; report(); }).then(async (bytes) => {
      this.bytes["ecgsim.js"] = bytes;
      await runScript("ecgsim.js", bytes).catch(() => { throw new LoadError("ecgsim.js", "the script did not run"); });
      if (typeof window.createEcgsim !== "function") throw new LoadError("ecgsim.js", "it defines no program");
    });
    // Settled at once, so a failure is not reported as unhandled before
    // start() looks at it.
    for (const p of [this.wasm, this.data, this.glue]) p.catch(() => {});
  }

  // Starts a program run; `options` as createEcgsim takes them. Resolves
  // when it runs, rejects with a LoadError.
  async start(options) {
    const [module, data] = await Promise.all([this.wasm, this.data, this.glue]);
    return window.createEcgsim({
      ...options,
      // The data package is in hand before the program starts.
      getPreloadedPackage: () => data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength),
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
        return {};
      },
    });
  }
}

// Puts the program's files, as downloaded, into this version's offline
// cache, and the page's own (the page, its styles and modules) as the
// browser holds them, so the service worker need not download them again.
export async function keepOffline(loader) {
  if (typeof caches === "undefined") return;
  const cache = await caches.open(CACHE);
  const at = (name) => new URL(name, location.href).href;
  await Promise.all(Object.entries(loader.bytes).map(([name, bytes]) =>
    cache.put(at(name), new Response(bytes, { headers: { "content-type": typeOf(name) } }))));
  const page = ["./", ...Array.from(document.querySelectorAll(
    'link[rel="modulepreload"], link[rel="stylesheet"], link[rel="icon"], script[type="module"][src]'), (el) => el.getAttribute("href") || el.getAttribute("src"))];
  await Promise.all(page.map(async (name) => {
    const r = await fetch(name, { cache: "force-cache", credentials: "same-origin" });
    if (!r.ok) return;
    if (name === "./") await cache.put(at("index.html"), r.clone());
    await cache.put(at(name), r);
  }));
}

export function hostingHelp() { return HOSTING; }
