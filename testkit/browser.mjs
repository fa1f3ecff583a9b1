// Driving the web edition in headless Chromium, for the page tests and the
// web figures alike: a static server for the built site, the browser,
// indexed PNG reading and canvas readback.
import fs from "node:fs";
import os from "node:os";
import http from "node:http";
import path from "node:path";
import zlib from "node:zlib";
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, "..");
export const site = process.env.ECG_WEB_SITE || path.join(root, "build-web/site");
export const golden = process.env.ECG_GOLDEN || path.join(root, "tests/golden");
export const tool = process.env.ECG_TOOL || path.join(root, "build/tools/ecg-tool/ecg-tool");
export const outDir = process.env.ECG_WEB_OUT || path.join(root, "build/tests/web");

// The file types every server of the site sends (web/file_types.json).
export const fileTypes = JSON.parse(fs.readFileSync(path.join(root, "web/file_types.json"), "utf8"));

// Serves `dir` on 127.0.0.1 at a free port, as make web-serve does: a file's
// .br or .gz beside it when the request accepts that encoding. Resolves to
// { server, url, log }, log holding { path, status, encoding, bytes } per
// response. `routes` maps a path to a handler (req, res) of its own, for a
// test's redirect or a response of its making; `encodings`, what the server
// can send (["gzip"]: a server without brotli, as many static hosts).
export function serve(dir, routes = {}, encodings = ["br", "gzip"]) {
  const log = [];
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, "http://x").pathname);
    if (routes[rel]) {
      log.push({ path: rel, status: 0, encoding: null, bytes: 0 });
      routes[rel](req, res);
      return;
    }
    const file = path.join(dir, path.normalize(rel).replace(/^(\.\.[/\\])+/, ""));
    const target = rel.endsWith("/") ? path.join(file, "index.html") : file;
    const accepts = String(req.headers["accept-encoding"] || "");
    const offered = [["br", ".br"], ["gzip", ".gz"]].filter(([name]) => encodings.includes(name) && accepts.includes(name));
    let body = null, encoding = null;
    for (const [name, ext] of offered) {
      if (fs.existsSync(target + ext)) {
        body = fs.readFileSync(target + ext);
        encoding = name;
        break;
      }
    }
    try {
      if (!body) body = fs.readFileSync(target);
    } catch (e) {
      log.push({ path: rel, status: 404, encoding: null, bytes: 0 });
      res.writeHead(404);
      res.end();
      return;
    }
    const headers = { "content-type": (fileTypes[path.extname(target)] || { type: "application/octet-stream" }).type, "vary": "Accept-Encoding" };
    if (encoding) headers["content-encoding"] = encoding;
    log.push({ path: rel, status: 200, encoding, bytes: body.length });
    res.writeHead(200, headers);
    res.end(body);
  });
  return new Promise((resolve) => {
    server.listen(0, "127.0.0.1", () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/`, log }));
  });
}

// A list of the site's service worker (sw.js), as paths from the root.
function workerList(dir, name) {
  const sw = fs.readFileSync(path.join(dir, "sw.js"), "utf8");
  const list = new RegExp(`^const ${name} = (\\[.*\\]);$`, "m").exec(sw);
  if (!list) throw new Error(`${dir}/sw.js: no ${name} list`);
  return JSON.parse(list[1]).map((f) => "/" + f);
}

// The files the site's service worker fetches once the first screen is up
// (LATER in sw.js: the lessons, the install icon).
export function lessonFiles(dir = site) { return workerList(dir, "LATER"); }
// Those it keeps only once a page has fetched them (ON_USE: the import of
// a device's recording, too large for every visitor to fetch).
export function onUseFiles(dir = site) { return workerList(dir, "ON_USE"); }

function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
    try {
      return execFileSync("sh", ["-c", `command -v ${name}`]).toString().trim();
    } catch (e) {
      // not this one
    }
  }
  return null;
}

// What the tests need, or the reason they cannot run here.
export function missing() {
  if (!fs.existsSync(path.join(site, "ecgsim.wasm"))) return `${site}: not built (make web)`;
  if (!fs.existsSync(path.join(root, "node_modules/playwright-core"))) return "playwright-core: not installed (npm ci)";
  if (!chromiumPath()) return "no chromium on PATH (or CHROMIUM)";
  return null;
}

export async function launch() {
  const { chromium } = await import(path.join(root, "node_modules/playwright-core/index.mjs"));
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync"],
  });
}

// The palette indices of an 8-bit indexed PNG, as our snapshots write them.
export function readIndexedPng(file) {
  const buf = fs.readFileSync(file);
  let at = 8, width = 0, height = 0;
  const idat = [];
  while (at < buf.length) {
    const len = buf.readUInt32BE(at);
    const type = buf.toString("latin1", at + 4, at + 8);
    const data = buf.subarray(at + 8, at + 8 + len);
    if (type === "IHDR") {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || data[9] !== 3 || data[12] !== 0) throw new Error(`${file}: not an 8-bit indexed PNG`);
    } else if (type === "IDAT") {
      idat.push(data);
    }
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const out = Buffer.alloc(width * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)];
    const line = raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1));
    for (let x = 0; x < width; ++x) {
      const a = x > 0 ? out[y * width + x - 1] : 0;
      const b = y > 0 ? out[(y - 1) * width + x] : 0;
      const c = x > 0 && y > 0 ? out[(y - 1) * width + x - 1] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      out[y * width + x] = v & 255;
    }
  }
  return { width, height, pixels: out };
}

// The canvas as palette indices (255 for a colour outside the palette).
export async function canvasIndices(page) {
  const b64 = await page.evaluate(() => {
    const canvas = document.getElementById("screen");
    const rgba = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    const palette = [0x000000, 0x0000aa, 0x00aa00, 0x00aaaa, 0xaa0000, 0xaa00aa, 0xaa5500, 0xaaaaaa,
      0x555555, 0x5555ff, 0x55ff55, 0x55ffff, 0xff5555, 0xff55ff, 0xffff55, 0xffffff];
    const index = new Map(palette.map((c, i) => [c, i]));
    let s = "";
    for (let i = 0; i < rgba.length; i += 4) {
      const k = index.get((rgba[i] << 16) | (rgba[i + 1] << 8) | rgba[i + 2]);
      s += String.fromCharCode(k === undefined ? 255 : k);
    }
    return btoa(s);
  });
  return Buffer.from(b64, "base64");
}

function differing(a, b) {
  let n = 0;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) ++n;
  return n;
}

// Waits until the canvas shows `expected` (palette indices); on a timeout
// writes NAME.actual.pgm and returns the number of differing pixels.
// The canvas is read again after each present of the program, the page's
// own event, never on a timer; the timeout is only a guard.
export async function waitForScreen(page, name, expected, timeoutMs = 5000) {
  const until = Date.now() + timeoutMs;
  let shown;
  for (;;) {
    const presented = await page.evaluate(() => window.ecgsim?.video?.lastPresent ?? null);
    shown = await canvasIndices(page);
    if (shown.length === expected.length && differing(shown, expected) === 0) return 0;
    const left = until - Date.now();
    if (left <= 0) break;
    try {
      if (presented === null) {
        await page.waitForFunction(() => window.ecgsim?.video, null, { timeout: left, polling: "raf" });
      } else {
        await page.waitForFunction((t) => window.ecgsim.video.lastPresent !== t, presented, { timeout: left, polling: "raf" });
      }
    } catch (e) {
      if (e.name !== "TimeoutError") throw e;
    }
  }
  fs.mkdirSync(outDir, { recursive: true });
  fs.writeFileSync(path.join(outDir, `${name}.actual.pgm`), Buffer.concat([Buffer.from("P5\n640 480\n15\n"), shown]));
  return differing(shown, expected);
}

// Waits until the program has taken all input and sits in a wait that
// only input or its idle work ends, or has ended (the page's own state,
// never a quiet time); the timeout is only a guard.
export async function settle(page, timeoutMs = 20000) {
  await page.waitForFunction(() => {
    const e = window.ecgsim;
    return e && (e.endedStatus !== null || (e.input.waiting() && e.input.queue.length === 0 && e.input.ends !== "timeout"));
  }, null, { timeout: timeoutMs, polling: "raf" });
}

// The page position of a screen pixel's centre.
export async function screenPoint(page, x, y) {
  const r = await page.evaluate(() => {
    const b = document.getElementById("screen").getBoundingClientRect();
    return { left: b.left, top: b.top, width: b.width, height: b.height };
  });
  return { x: r.left + (x + 0.5) * r.width / 640, y: r.top + (y + 0.5) * r.height / 480 };
}

export async function openSimulator(context, url) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  await page.goto(url);
  await page.waitForFunction(() => window.ecgsim && window.ecgsim.video.presents.length >= 2);
  page.errors = errors;
  // Questions the page asks (replace a file? reset?) are answered yes
  // unless a test answers them itself.
  page.on("dialog", (d) => { if (!page.answersDialogs) d.accept(); });
  return page;
}

// One browser and the site served for a whole test file; open(options,
// query, fn) runs fn(page, context) in a fresh context (fresh storage) and
// checks that the page threw nothing.
export function harness(assert, dir = site) {
  const h = { browser: null, server: null, url: null, log: null };
  h.start = async () => {
    ({ server: h.server, url: h.url, log: h.log } = await serve(dir));
    h.browser = await launch();
  };
  h.stop = async () => {
    if (h.browser) await h.browser.close();
    if (h.server) h.server.close();
  };
  h.open = async (options, query, fn) => {
    const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 }, ...options });
    try {
      const page = await openSimulator(context, h.url + query);
      await fn(page, context);
      assert.deepEqual(page.errors, [], "errors on the page");
    } finally {
      await context.close();
    }
  };
  return h;
}

// The screen's text as the page mirrors it, one line each.
export function screenLines(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll("#screen-lines li"), (li) => li.textContent));
}

// Waits until a mirrored line matches `re`.
export async function waitForLine(page, re, timeoutMs = 5000) {
  await page.waitForFunction((src) => {
    const r = new RegExp(src);
    return Array.from(document.querySelectorAll("#screen-lines li")).some((li) => r.test(li.textContent));
  }, re.source, { timeout: timeoutMs, polling: 25 });
}

// A record file of `records` records, the samples' records over and over.
export function recordFile(records) {
  const sample = fs.readFileSync(path.join(root, "samples/ptb_mi.dat"));
  const one = 1881, have = Math.floor(sample.length / one);
  const out = Buffer.alloc(records * one);
  for (let k = 0; k < records; ++k) sample.copy(out, k * one, (k % have) * one, (k % have + 1) * one);
  return out;
}

// The screen ecg-tool renders after Simulate of `file` with these settings.
export function renderedScreen(file, args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "ecg-web-"));
  try {
    const out = path.join(dir, "sim.png");
    execFileSync(tool, ["render", file, ...args, "-o", out]);
    return readIndexedPng(out).pixels;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}
