// Figures of the web edition in headless Chromium on this machine (a
// measurement, not a test):
//   - the first Simulate of a fresh page, with the settings typed a second
//     after the first frame and at once;
//   - Simulate's key press to the new frame on the canvas in the heaviest
//     case (composite noise, filter 4), on a 3-record working file and on the
//     5-record default.dat the folder starts with: the time from the key
//     event to the canvas update and to the frame that shows it; the
//     3-record case at 4x CPU throttling too;
//   - the first frame of the main menu after navigation from 127.0.0.1, and
//     offline after one visit; the bytes a first visit transfers;
//   - wasm + JS + data gzipped (and the page's own files);
//   - when the program's idle work is done, and then the main thread's busy
//     share and the program's waits a second while the main menu sits idle.
//
// The key latencies come from a hook this script installs in the page.
//
//   node bench/web_figures.mjs     (after make build web)
//   node bench/web_figures.mjs --against OTHER_SITE
//     the first frame only, this build's site against another's (the build
//     before a change, say), both from gzip-only servers, runs interleaved:
//     on a shared machine the ratio holds when the times do not.
import fs from "node:fs";
import path from "node:path";
import zlib from "node:zlib";

import * as web from "../testkit/browser.mjs";
import { answer, fmt, median, withSite } from "./figures.mjs";

const RECORD_BYTES = 1881;
const SIMULATE_RUNS = 10;
const FIRST_FRAME_RUNS = 9;  // >= 7, the median reported
// The main menu on a slow laptop's pace.
const FIRST_FRAME_GOAL_4X_MS = 200;

// The first frame of the main menu at `rate` times CPU throttling: a fresh
// context, so nothing is cached; the throttling set before the navigation.
async function firstFrame(browser, url, rate) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1100 } });
  try {
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate });
    await page.goto(url);
    await page.waitForFunction(() => window.ecgsim && window.ecgsim.video.presents.length >= 2, null, { timeout: 30000 });
    // performance.now() counts from the navigation's start; presents[0] is
    // the black screen of open(), presents[1] the main menu.
    return await page.evaluate(() => window.ecgsim.video.presents[1]);
  } finally {
    await context.close();
  }
}

// This build's first frame against another build's site, interleaved.
async function firstFrameAgainst(other) {
  const theirs = await web.serve(other, {}, ["gzip"]);
  try {
    await withSite(async ({ browser, url }) => {
      for (const rate of [1, 4]) {
        const got = { ours: [], theirs: [] };
        for (let i = 0; i < FIRST_FRAME_RUNS; ++i) {
          for (const who of i % 2 ? ["theirs", "ours"] : ["ours", "theirs"])
            got[who].push(await firstFrame(browser, who === "ours" ? url : theirs.url, rate));
        }
        console.log(`first frame of the main menu, ${rate}x CPU throttling: ${fmt(median(got.ours))} median against ` +
          `${fmt(median(got.theirs))} (${other}): ${(median(got.ours) / median(got.theirs)).toFixed(2)}x, ` +
          `over ${FIRST_FRAME_RUNS} runs each`);
      }
    }, ["gzip"]);
  } finally {
    theirs.server.close();
  }
}

// A first visit is done once the service worker controls the page and the
// bench has fetched what it fetches after the first frame.
async function firstVisitDone(page) {
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller)
      await new Promise((r) => navigator.serviceWorker.addEventListener("controllerchange", r, { once: true }));
    await window.ecgsim.bench.fetched;
  });
  await page.waitForTimeout(300);
}

// Five first visits in fresh browsers: the bytes of each; `then(page,
// context)` before each closes.
async function firstVisits(browser, url, log, then = async () => {}) {
  const bytes = [];
  for (let i = 0; i < 5; ++i) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 1100 } });
    const start = log.length;
    const page = await web.openSimulator(context, url);
    await firstVisitDone(page);
    bytes.push(web.firstVisitBytes(log.slice(start)));
    await then(page, context);
    await context.close();
  }
  return bytes;
}

// A first visit from a server that sends gzip and no brotli, as most school
// servers and static hosts: its bytes against the limit.
async function gzipFirstVisit() {
  await withSite(async ({ browser, url, log }) => {
    const bytes = await firstVisits(browser, url, log);
    const sent = median(bytes);
    console.log(`a first visit transfers ${sent} bytes (${(sent / 1024).toFixed(1)} KB) median from a gzip-only server ` +
      `(limit ${web.FIRST_VISIT_BYTES} bytes: ${(sent / web.FIRST_VISIT_BYTES).toFixed(2)}x)`);
  }, ["gzip"]);
}

// From the main menu: composite noise and filter 4, the heaviest Simulate.
async function heaviestSettings(page) {
  await page.keyboard.press("n");
  await answer(page, "n", "3");
  await answer(page, "f", "4");
  await web.settle(page);
}

// The simulator in a fresh page, with a hook that times each key the page
// takes to the canvas update that follows it and to the frame that shows
// it (the frame that paints the canvas runs its animation callbacks first),
// into window.keyLatencies.
async function openTimed(context, url) {
  const page = await web.openSimulator(context, url);
  await page.evaluate(() => {
    const sim = window.ecgsim;
    const screen = sim.screen;
    const pushKey = screen.pushKey.bind(screen);
    const present = sim.present.bind(sim);
    let keyAt = -1;
    window.keyLatencies = [];
    screen.pushKey = (e) => {
      if (keyAt < 0) keyAt = e.timeStamp;
      pushKey(e);
    };
    sim.present = (rgba, top, rows) => {
      present(rgba, top, rows);
      if (keyAt < 0) return;
      const from = keyAt;
      const shown = performance.now();
      keyAt = -1;
      requestAnimationFrame(() => window.keyLatencies.push({ present: shown - from, frame: performance.now() - from }));
    };
  });
  return page;
}

// Presses Simulate; the latencies of that press.
async function pressSimulate(page) {
  const before = await page.evaluate(() => window.keyLatencies.length);
  await page.keyboard.press("s");
  await page.waitForFunction((n) => window.keyLatencies.length > n, before);
  return page.evaluate(() => window.keyLatencies[window.keyLatencies.length - 1]);
}

function report(what, present, frame, count) {
  console.log(`${what}: updated after ${fmt(median(present))} median (max ${fmt(Math.max(...present))}), ` +
    `shown in the frame at ${fmt(median(frame))} median (max ${fmt(Math.max(...frame))}) over ${count}`);
}

async function simulateLatency(page, label) {
  const present = [], frame = [];
  for (let i = 0; i < SIMULATE_RUNS; ++i) {
    const last = await pressSimulate(page);
    // The noise is seeded from the clock's seconds: the next press must fall
    // in another second to draw a different picture (an unchanged screen
    // sends nothing to the canvas).
    await page.waitForTimeout(1050);
    present.push(last.present);
    frame.push(last.frame);
  }
  report(`Simulate key to canvas, ${label}`, present, frame, `${SIMULATE_RUNS} presses`);
}

// The first Simulate of a fresh page (nothing cached, no code run yet), in
// the heaviest case on default.dat: the settings typed `pauseMs` after the
// first frame, as a reader would after a look at the menu.
async function firstPress(browser, url, pauseMs) {
  const present = [], frame = [];
  for (let i = 0; i < SIMULATE_RUNS / 2; ++i) {
    const context = await browser.newContext({ viewport: { width: 1400, height: 1100 } });
    const page = await openTimed(context, url);
    await page.waitForTimeout(pauseMs);
    await heaviestSettings(page);
    const last = await pressSimulate(page);
    present.push(last.present);
    frame.push(last.frame);
    await context.close();
  }
  report(`first Simulate of a fresh page, settings typed ${pauseMs} ms after the first frame`, present, frame,
    `${present.length} pages`);
}

async function main() {
  await withSite(async ({ browser, url, log }) => {
    // Size as served compressed.
    let core = 0;
    for (const f of ["ecgsim.wasm", "ecgsim.js", "ecgsim.data"]) {
      const n = zlib.gzipSync(fs.readFileSync(path.join(web.site, f)), { level: 9 }).length;
      console.log(`gzipped ${f}: ${(n / 1024).toFixed(1)} KB`);
      core += n;
    }
    let pageFiles = 0;
    for (const f of fs.readdirSync(web.site).filter((f) => /\.(html|css|js|webmanifest|svg)$/.test(f) && !f.startsWith("ecgsim"))) {
      pageFiles += zlib.gzipSync(fs.readFileSync(path.join(web.site, f)), { level: 9 }).length;
    }
    console.log(`gzipped wasm + JS + data: ${(core / 1024).toFixed(1)} KB; with the page: ${((core + pageFiles) / 1024).toFixed(1)} KB`);

    for (const rate of [1, 4]) {
      const firsts = [];
      for (let i = 0; i < FIRST_FRAME_RUNS; ++i) firsts.push(await firstFrame(browser, url, rate));
      const goal = rate === 4 ? ` (goal under ${FIRST_FRAME_GOAL_4X_MS} ms: ${(median(firsts) / FIRST_FRAME_GOAL_4X_MS).toFixed(2)}x)` : "";
      console.log(`first frame of the main menu after navigation, ${rate}x CPU throttling: ${fmt(median(firsts))} median${goal} ` +
        `(${firsts.map((x) => x.toFixed(0)).join(", ")} ms)`);
    }

    // A first visit as served compressed (the service worker's caching
    // included), and the first frame offline after it.
    {
      const offline = [];
      const bytes = await firstVisits(browser, url, log, async (page, context) => {
        await context.setOffline(true);
        await page.reload();
        await page.waitForFunction(() => window.ecgsim && window.ecgsim.video.presents.length >= 2);
        offline.push(await page.evaluate(() => window.ecgsim.video.presents[1]));
      });
      console.log(`a first visit transfers ${(median(bytes) / 1024).toFixed(1)} KB median from a server with brotli and gzip ` +
        `(the offline cache included, the lessons' own files not)`);
      console.log(`first frame of the main menu offline after one visit: ${fmt(median(offline))} median ` +
        `(${offline.map((x) => x.toFixed(0)).join(", ")} ms)`);
    }

    await firstPress(browser, url, 1000);
    await firstPress(browser, url, 0);

    const context = await browser.newContext({ viewport: { width: 1400, height: 1100 } });
    const page = await openTimed(context, url);
    const cdp = await context.newCDPSession(page);
    await cdp.send("Performance.enable");

    // Idle: the main menu, nothing touched, once the program's idle work
    // is done.
    await page.waitForFunction(() => typeof window.ecgsim.idleDoneAt === "number", null, { timeout: 20000 });
    const idleWork = await page.evaluate(() => window.ecgsim.idleDoneAt - window.ecgsim.video.presents[1]);
    console.log(`the program's idle work done ${fmt(idleWork)} after the first frame of the main menu`);
    await web.settle(page);
    const metric = async () => {
      const { metrics } = await cdp.send("Performance.getMetrics");
      return Object.fromEntries(metrics.map((m) => [m.name, m.value]));
    };
    const m0 = await metric();
    const w0 = await page.evaluate(() => window.ecgsim.input.waits);
    await page.waitForTimeout(5000);
    const m1 = await metric();
    const w1 = await page.evaluate(() => window.ecgsim.input.waits);
    const wall = m1.Timestamp - m0.Timestamp;
    console.log(`idle main menu: main thread busy ${(100 * (m1.TaskDuration - m0.TaskDuration) / wall).toFixed(2)}% ` +
      `(scripts ${(100 * (m1.ScriptDuration - m0.ScriptDuration) / wall).toFixed(3)}%), ` +
      `${((w1 - w0) / wall).toFixed(1)} program waits a second, over ${wall.toFixed(1)} s`);

    await heaviestSettings(page);
    await simulateLatency(page, "5 records (default.dat as seeded)");

    // Three records: a file of ptb_mi's first three, chosen in File. The
    // selection starts unfiltered, so the filter is set again.
    const three = fs.readFileSync(path.join(web.root, "samples/ptb_mi.dat")).subarray(0, 3 * RECORD_BYTES);
    await page.setInputFiles("#upload", { name: "three.dat", mimeType: "application/octet-stream", buffer: three });
    await page.waitForFunction(() => document.getElementById("file-list").textContent.includes("three.dat"));
    await page.keyboard.press("m");
    await answer(page, "f", "three.dat");
    await page.keyboard.press("n");
    await answer(page, "f", "4");
    await web.settle(page);
    await simulateLatency(page, "3 records");
    // The same at 4x CPU throttling, a slow laptop's or a phone's pace.
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
    await simulateLatency(page, "3 records, 4x CPU throttling");
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
    await context.close();
  });
}

const against = process.argv.indexOf("--against");
if (against >= 0) {
  const other = process.argv[against + 1];
  if (!other || !fs.existsSync(path.join(other, "index.html"))) {
    console.error("web_figures: --against needs a built site folder (one with index.html)");
    process.exit(1);
  }
  await firstFrameAgainst(other);
} else {
  await main();
  await gzipFirstVisit();
}
