// The site as a host serves it: loading on a slow network (progress shown,
// the panel disabled until it works, keys typed meanwhile kept), a missing
// file or a sandboxed frame named with how to host, offline after one visit
// and installable, compressed files, and long work that leaves the page
// alive with the same result.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { after, before, test } from "node:test";
import { spawn } from "node:child_process";
import { pathToFileURL } from "node:url";

import * as web from "../../testkit/browser.mjs";

const why = web.missing();
const h = web.harness(assert);
before(async () => { if (!why) await h.start(); });
after(() => h.stop());

const golden = (name) => web.readIndexedPng(path.join(web.golden, `${name}.png`)).pixels;

// A copy of the site to change: the folder, served on its own.
async function siteCopy(change) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "ecg-site-"));
  fs.cpSync(web.site, dir, { recursive: true });
  change(dir);
  const served = await web.serve(dir);
  return { dir, ...served, close: () => { served.server.close(); fs.rmSync(dir, { recursive: true, force: true }); } };
}

test("a slow network: a loading line with progress, the panel disabled until it works, keys typed meanwhile kept", { skip: why || false }, async () => {
  const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 }, serviceWorkers: "block" });
  try {
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Network.enable");
    await cdp.send("Network.emulateNetworkConditions",
      { offline: false, latency: 100, downloadThroughput: 120 * 1024, uploadThroughput: 60 * 1024 });
    await page.goto(h.url, { waitUntil: "commit" });
    await page.waitForFunction(() => /Loading the simulator: \d+%/.test(document.getElementById("loading-text")?.textContent));
    assert.equal(await page.locator("#loading").isVisible(), true);
    const early = await page.evaluate(() => ({
      bar: document.getElementById("loading-bar").value,
      upload: document.getElementById("upload-button").disabled,
      reset: document.getElementById("reset").disabled,
    }));
    assert.ok(early.bar < 1, "progress below 100 %");
    assert.deepEqual([early.upload, early.reset], [true, true]);
    await page.waitForFunction(() => document.getElementById("loading-bar").value > 0.2);
    // Keys typed while it loads reach the program once it runs.
    await page.locator("#screen").focus();
    await page.keyboard.press("n");
    await page.waitForFunction(() => window.ecgsim.video.presents.length >= 2, null, { timeout: 20000 });
    assert.equal(await web.waitForScreen(page, "web_slow_next", golden("next_menu")), 0);
    assert.equal(await page.locator("#loading").isVisible(), false);
    assert.equal(await page.locator("#upload-button").isDisabled(), false);
  } finally {
    await context.close();
  }
});

test("a missing file or a sandboxed frame: what failed and how to host; in a frame the keyboard is taken on a click", { skip: why || false }, async () => {
  const copy = await siteCopy((dir) => {
    fs.mkdirSync(path.join(dir, "broken"));
    for (const f of fs.readdirSync(dir)) {
      if (f === "broken" || f.startsWith("ecgsim.wasm") || fs.statSync(path.join(dir, f)).isDirectory()) continue;
      fs.copyFileSync(path.join(dir, f), path.join(dir, "broken", f));
    }
    fs.writeFileSync(path.join(dir, "framed.html"), '<!DOCTYPE html><title>Course page</title><iframe src="index.html" width="900" height="700"></iframe>');
    fs.writeFileSync(path.join(dir, "sandboxed.html"), '<!DOCTYPE html><title>Course page</title><iframe sandbox="allow-scripts" src="index.html" width="900" height="700"></iframe>');
  });
  const context = await h.browser.newContext({ serviceWorkers: "block" });
  try {
    const page = await context.newPage();
    await page.goto(copy.url + "broken/");
    await page.waitForFunction(() => /ecgsim\.wasm could not be loaded \(HTTP 404/.test(document.getElementById("loading").textContent));
    assert.match(await page.locator("#loading").textContent(), /Serve the whole site folder/);

    await page.goto(copy.url + "sandboxed.html");
    const sandboxed = page.frames()[1];
    await sandboxed.waitForFunction(() => /could not be loaded/.test(document.getElementById("loading").textContent), null, { timeout: 15000 });
    assert.match(await sandboxed.locator("#loading").textContent(), /sandboxed frame/);

    await page.goto(copy.url + "framed.html");
    const frame = page.frames()[1];
    await frame.waitForFunction(() => window.ecgsim && window.ecgsim.video.presents.length >= 2);
    assert.notEqual(await frame.evaluate(() => document.activeElement.id), "screen", "the frame took the focus");
    await frame.locator("#screen").click({ position: { x: 300, y: 300 } });
    assert.equal(await frame.evaluate(() => document.activeElement.id), "screen");
  } finally {
    await context.close();
    copy.close();
  }
});

async function offlineReady(page) {
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((r) => navigator.serviceWorker.addEventListener("controllerchange", r, { once: true }));
    }
  });
}

test("offline after one visit, installable, and a new build replaces the cached one", { skip: why || false }, async () => {
  const copy = await siteCopy(() => {});
  const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 } });
  try {
    const page = await web.openSimulator(context, copy.url + "?seed=2000");
    await offlineReady(page);
    const cdp = await context.newCDPSession(page);
    const manifest = await cdp.send("Page.getAppManifest");
    assert.deepEqual(manifest.errors, []);
    const parsed = JSON.parse(manifest.data);
    assert.equal(parsed.name, "ECG Simulator");
    assert.ok(parsed.icons.some((i) => i.sizes === "512x512"));
    assert.equal(parsed.id, "./");
    assert.ok(parsed.icons.some((i) => i.purpose === "maskable"), "an icon for masked launchers");
    const installable = await cdp.send("Page.getInstallabilityErrors");
    // A test browser's contexts are incognito; that is the browser's, not the page's.
    assert.deepEqual(installable.installabilityErrors.filter((e) => e.errorId !== "in-incognito"), []);

    await context.setOffline(true);
    await page.reload();
    await page.waitForFunction(() => window.ecgsim && window.ecgsim.video.presents.length >= 2);
    assert.equal(await web.waitForScreen(page, "web_offline", golden("main_menu")), 0);
    await page.keyboard.press("n");
    assert.equal(await web.waitForScreen(page, "web_offline_next", golden("next_menu")), 0);

    // A new build on the server: the next visit online caches it and drops
    // the old files.
    await context.setOffline(false);
    const old = await page.evaluate(() => caches.keys());
    const sw = fs.readFileSync(path.join(copy.dir, "sw.js"), "utf8");
    fs.writeFileSync(path.join(copy.dir, "sw.js"), sw.replace(/const VERSION = "[^"]*"/, 'const VERSION = "next-build"'));
    for (const f of ["sw.js.gz", "sw.js.br"]) fs.rmSync(path.join(copy.dir, f), { force: true });
    const siteJs = fs.readFileSync(path.join(copy.dir, "site.js"), "utf8");
    fs.writeFileSync(path.join(copy.dir, "site.js"), siteJs.replace(/version = "[^"]*"/, 'version = "next-build"'));
    fs.appendFileSync(path.join(copy.dir, "style.css"), "\n/* next build */\n");
    for (const f of ["site.js.gz", "site.js.br"]) fs.rmSync(path.join(copy.dir, f), { force: true });
    for (const f of ["style.css.gz", "style.css.br"]) fs.rmSync(path.join(copy.dir, f), { force: true });
    await page.reload();
    await page.waitForFunction(async () => {
      const keys = await caches.keys();
      if (keys.join() !== "ecgsim-next-build") return false;
      const css = await (await caches.open("ecgsim-next-build")).match("style.css");
      return css && /next build/.test(await css.text());
    }, null, { timeout: 20000, polling: 200 });
    assert.notDeepEqual(old, ["ecgsim-next-build"]);
    assert.deepEqual(page.errors, []);
  } finally {
    await context.close();
    copy.close();
  }
});

// make web-serve's server on the built site: { server, url }.
async function serveWeb() {
  const server = spawn("python3", [path.join(web.root, "scripts/serve_web.py"), web.site, "0"], { stdio: ["ignore", "pipe", "inherit"] });
  const url = await new Promise((resolve, reject) => {
    server.stdout.on("data", (d) => {
      const m = /http:\/\/127\.0\.0\.1:\d+\//.exec(String(d));
      if (m) resolve(m[0]);
    });
    server.on("exit", () => reject(new Error("serve_web.py ended")));
  });
  return { server, url };
}

// Every file of the site, as paths relative to it, without the compressed copies.
function siteFiles(dir = web.site, under = "") {
  return fs.readdirSync(path.join(dir, under), { withFileTypes: true }).flatMap((e) => {
    const rel = under ? `${under}/${e.name}` : e.name;
    if (e.isDirectory()) return siteFiles(dir, rel);
    return /\.(gz|br)$/.test(e.name) ? [] : [rel];
  });
}

test("file types: one table says what every server sends, what the loader caches with and what is compressed", { skip: why || false }, async () => {
  const table = web.fileTypes;
  const { types } = await import(pathToFileURL(path.join(web.site, "site.js")).href);
  assert.deepEqual(types, Object.fromEntries(Object.entries(table).map(([ext, row]) => [ext, row.type])),
    "site.js's types are the table's");
  const files = siteFiles();
  for (const f of files) {
    const row = table[path.extname(f)];
    assert.ok(row, `${f}: its type is not in web/file_types.json`);
    assert.equal(fs.existsSync(path.join(web.site, f + ".gz")), row.compress, `${f}.gz written as the table says`);
  }
  const python = await serveWeb();
  try {
    for (const [who, url] of [["serve_web.py", python.url], ["the test server", h.url]]) {
      for (const f of files) {
        const res = await fetch(url + f, { headers: { "accept-encoding": "identity" } });
        assert.equal(res.status, 200, `${who}: ${f}`);
        assert.equal(res.headers.get("content-type"), table[path.extname(f)].type, `${who}: ${f}`);
        await res.arrayBuffer();
      }
    }
  } finally {
    python.server.kill();
  }
});

test("compressed files: make web writes them, the servers send them with their encoding, a first visit stays small", { skip: why || false }, async () => {
  for (const f of ["index.html", "main.js", "style.css", "ecgsim.js", "ecgsim.wasm", "ecgsim.data"]) {
    const plain = fs.readFileSync(path.join(web.site, f));
    assert.deepEqual(zlib.gunzipSync(fs.readFileSync(path.join(web.site, f + ".gz"))), plain, `${f}.gz`);
    if (fs.existsSync(path.join(web.site, f + ".br")))
      assert.deepEqual(zlib.brotliDecompressSync(fs.readFileSync(path.join(web.site, f + ".br"))), plain, `${f}.br`);
  }
  const { server, url } = await serveWeb();
  try {
    for (const [accept, encoding] of [["br, gzip", fs.existsSync(path.join(web.site, "ecgsim.wasm.br")) ? "br" : "gzip"],
      ["gzip", "gzip"], ["identity", null]]) {
      const res = await fetch(url + "ecgsim.wasm", { headers: { "accept-encoding": accept } });
      assert.equal(res.status, 200);
      assert.equal(res.headers.get("content-encoding"), encoding, accept);
      assert.equal(res.headers.get("content-type"), "application/wasm");
      assert.deepEqual(Buffer.from(await res.arrayBuffer()), fs.readFileSync(path.join(web.site, "ecgsim.wasm")));
    }
    const index = await fetch(url, { headers: { "accept-encoding": "gzip" } });
    assert.equal(index.headers.get("content-type"), "text/html; charset=utf-8");
    assert.equal(index.headers.get("content-encoding"), "gzip");
  } finally {
    server.kill();
  }
  // A first visit, the service worker's caching included.
  const context = await h.browser.newContext();
  try {
    const start = h.log.length;
    const page = await web.openSimulator(context, h.url);
    await offlineReady(page);
    // Everything the program fetches is in once its idle work is done.
    await page.waitForFunction(() => typeof window.ecgsim?.idleDoneAt === "number", null, { timeout: 20000 });
    const sent = h.log.slice(start);
    // The lessons the worker keeps for offline use are not the first screen's.
    const lessons = new Set(web.lessonFiles());
    const bytes = sent.filter((r) => !lessons.has(r.path)).reduce((n, r) => n + r.bytes, 0);
    assert.ok(sent.every((r) => r.status === 200), sent.filter((r) => r.status !== 200).map((r) => r.path).join(" "));
    assert.ok(sent.filter((r) => /\.(js|wasm|data|html|css)$|\/$/.test(r.path)).every((r) => r.encoding), "every file compressed");
    assert.ok(bytes < 250 * 1024, `a first visit sent ${bytes} bytes`);
    // Nor does any visitor fetch what only an import needs.
    const onUse = new Set(web.onUseFiles());
    assert.ok(onUse.size > 0);
    assert.deepEqual(sent.filter((r) => onUse.has(r.path)).map((r) => r.path), []);
    console.log(`# first visit: ${bytes} bytes in ${sent.length} responses`);
  } finally {
    await context.close();
  }
});

test("a long Simulate: the page stays alive and shows its progress, the result is the same", { skip: why || false }, async () => {
  const file = web.recordFile(3000);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "ecg-long-"));
  fs.writeFileSync(path.join(dir, "long.dat"), file);
  const expected = web.renderedScreen(path.join(dir, "long.dat"), ["--noise", "1", "--filter", "1", "--seed", "2000"]);
  fs.rmSync(dir, { recursive: true, force: true });
  await h.open({}, "?seed=2000", async (page) => {
    await page.setInputFiles("#upload", { name: "long.dat", mimeType: "application/octet-stream", buffer: file });
    await page.waitForFunction(() => window.ecgsim.files.names().includes("long.dat"));
    await page.locator("#screen").focus();
    await page.keyboard.press("f");
    await page.keyboard.type("long.dat");
    await page.keyboard.press("Enter");
    await web.waitForLine(page, /^Main Menu$/);
    await page.keyboard.press("n");
    for (const [key, answer] of [["n", "1"], ["f", "1"]]) {
      await page.keyboard.press(key);
      await page.keyboard.type(answer);
      await page.keyboard.press("Enter");
    }
    await web.settle(page);
    // Frames while it works: the longest gap between two of them.
    await page.evaluate(() => {
      window.frameGaps = { last: performance.now(), max: 0, progress: [] };
      const tick = () => {
        const now = performance.now();
        window.frameGaps.max = Math.max(window.frameGaps.max, now - window.frameGaps.last);
        window.frameGaps.last = now;
        const line = document.getElementById("progress");
        if (!line.hidden) window.frameGaps.progress.push(line.textContent);
        if (!window.frameGaps.done) requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    await page.keyboard.press("s");
    assert.equal(await web.waitForScreen(page, "web_long_simulate", expected, 60000), 0);
    const gaps = await page.evaluate(() => {
      window.frameGaps.done = true;
      return window.frameGaps;
    });
    assert.ok(gaps.progress.some((t) => /^Working: record \d+ of 3000$/.test(t)), gaps.progress.slice(0, 3).join(" | "));
    assert.ok(gaps.max < 250, `the page froze for ${gaps.max.toFixed(0)} ms`);
    assert.equal(await page.locator("#progress").isVisible(), false, "the progress line goes when the work is done");
  });
});
