// Figures of the web page's lab bench in headless Chromium on this machine
// (a measurement, not a test):
//   - Simulate's key press to the bench's plots drawn, in the heaviest case
//     (composite noise, filter 4, the 5-record default.dat), the program's
//     run alone and with a design of one's own and extra noises beside it;
//     at 1x and at 4x CPU throttling; medians;
//   - the main thread's busy share while the page sits idle with the plots
//     up (the bench must add nothing);
//   - the bytes a first visit transfers, compressed as make web-serve sends
//     them, the bench's worker, lab module and plotting library included.
//
//   node bench/bench_figures.mjs     (after make build web)
import * as web from "../testkit/browser.mjs";
import { answer, fmt, median, withSite } from "./figures.mjs";

const RUNS = 9;  // >= 7, the median reported

// A page whose key presses are time-stamped into window.benchKeyAt, and
// whose frames while the plots update are timed: window.benchFrames holds
// the gaps between animation frames since the last key.
async function open(context, url) {
  const page = await web.openSimulator(context, url);
  await page.evaluate(() => {
    const screen = window.ecgsim.screen;
    const pushKey = screen.pushKey.bind(screen);
    let last = 0, timing = false;
    const tick = (t) => {
      if (last > 0) window.benchFrames.push(t - last);
      last = t;
      if (window.benchTiming) requestAnimationFrame(tick);
      else timing = false;
    };
    screen.pushKey = (e) => {
      window.benchKeyAt = e.timeStamp;
      window.benchFrames = [];
      window.benchTiming = true;
      if (!timing) {
        timing = true;
        last = 0;
        requestAnimationFrame(tick);
      }
      pushKey(e);
    };
    // The plots' drawing alone.
    const plots = window.ecgsim.bench.plots;
    const draw = plots.draw.bind(plots);
    plots.draw = async (fig) => {
      const t0 = performance.now();
      await draw(fig);
      window.benchPlotsMs = performance.now() - t0;
    };
  });
  return page;
}

function line(what, xs) {
  return `${what} ${fmt(median(xs))} median (min ${fmt(Math.min(...xs))}, max ${fmt(Math.max(...xs))})`;
}

// Simulate pressed RUNS times, each in a new clock second (new noise): the
// time from the key event to the bench's plots drawn, the bench's own part
// of it (from its taking the program's note, after the screen's frame, to the
// plots drawn) and the longest frame from the key to a frame after the plots.
// `goalMs`: what the key to the plots should stay under, reported beside it.
async function simulateToPlots(page, label, goalMs = null) {
  const times = [], own = [], plots = [], frames = [];
  for (let i = 0; i < RUNS; ++i) {
    const before = await page.evaluate(() => window.ecgsim.bench.drawnCount);
    await page.keyboard.press("s");
    await page.waitForFunction((n) => window.ecgsim.bench.drawnCount > n, before, { timeout: 20000 });
    const got = await page.evaluate(async () => {
      const b = window.ecgsim.bench;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      window.benchTiming = false;
      return { key: b.drawnAt - window.benchKeyAt, own: b.drawnAt - b.noted, plots: window.benchPlotsMs,
        frame: Math.max(...window.benchFrames) };
    });
    times.push(got.key);
    own.push(got.own);
    plots.push(got.plots);
    frames.push(got.frame);
    await page.waitForTimeout(1050);
  }
  const goal = goalMs ? ` (goal under ${goalMs} ms: ${(median(times) / goalMs).toFixed(2)}x)` : "";
  console.log(`${label}, over ${RUNS} presses:\n  ${line("Simulate key to the bench's plots drawn", times)}${goal}\n` +
    `  ${line("the bench's own part (its note taken after the frame, to the plots drawn)", own)}\n` +
    `  ${line("of which the plots' drawing", plots)}\n` +
    `  ${line("longest frame from the key to the plots shown", frames)}`);
}

async function main() {
  await withSite(async ({ browser, url, log }) => {
    // A first visit: everything the page fetches until the bench is ready
    // and the service worker has cached the site.
    {
      const bytes = [];
      for (let i = 0; i < 3; ++i) {
        const context = await browser.newContext({ viewport: { width: 1920, height: 969 } });
        const start = log.length;
        const page = await web.openSimulator(context, url);
        await page.evaluate(async () => {
          await navigator.serviceWorker.ready;
          await window.ecgsim.bench.lab.ask({ op: "records", bytes: new Uint8Array(0) });
          while (!window.Chartist) await new Promise((r) => setTimeout(r, 20));
        });
        await page.waitForTimeout(500);
        const got = log.slice(start);
        bytes.push(got.reduce((n, r) => n + r.bytes, 0));
        if (i === 0) {
          const bench = got.filter((r) => /ecglab|chartist|bench|plots/.test(r.path));
          console.log("the bench's files as sent: " +
            bench.map((r) => `${r.path.slice(1)} ${(r.bytes / 1024).toFixed(1)} KB${r.encoding ? ` (${r.encoding})` : ""}`).join(", "));
        }
        await context.close();
      }
      console.log(`a first visit transfers ${(median(bytes) / 1024).toFixed(1)} KB median (compressed, the offline cache included)`);
    }

    const context = await browser.newContext({ viewport: { width: 1920, height: 969 } });
    const page = await open(context, url);
    const cdp = await context.newCDPSession(page);
    await cdp.send("Performance.enable");
    await page.keyboard.press("n");
    await answer(page, "n", "3");
    await answer(page, "f", "4");
    await web.settle(page);

    await simulateToPlots(page, "composite noise, filter 4, 5 records", 12);

    // Idle with the plots up.
    await web.settle(page);
    const metric = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
    const m0 = await metric();
    await page.waitForTimeout(5000);
    const m1 = await metric();
    const wall = m1.Timestamp - m0.Timestamp;
    console.log(`idle with the bench's plots up: main thread busy ${(100 * (m1.TaskDuration - m0.TaskDuration) / wall).toFixed(2)}% ` +
      `(scripts ${(100 * (m1.ScriptDuration - m0.ScriptDuration) / wall).toFixed(3)}%) over ${wall.toFixed(1)} s`);

    // A design and extra noises beside the program's run: two runs a press.
    await page.evaluate(() => {
      const set = (id, v) => { document.getElementById(id).value = v; };
      set("design-type", "bandstop");
      set("design-f1", "49");
      set("design-f2", "51");
      set("design-taps", "51");
      set("design-window", "hamming");
      set("design-mains", "60");
      set("design-white", "20");
      document.getElementById("design-apply").click();
    });
    await page.locator("#screen").focus();
    await simulateToPlots(page, "the same with a design and two extra noises beside it");

    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
    await simulateToPlots(page, "the same, 4x CPU throttling");
    await page.evaluate(() => document.getElementById("design-clear").click());
    await page.locator("#screen").focus();
    await simulateToPlots(page, "composite noise, filter 4, 5 records, 4x CPU throttling", 35);
    await cdp.send("Emulation.setCPUThrottlingRate", { rate: 1 });
    await context.close();
  });
}

await main();
