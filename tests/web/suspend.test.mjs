// No compiled code of the program runs while the program is suspended in a
// wait: the page reaches it only through its input queue, and the program
// runs its idle work itself. Every exported function of the module is
// wrapped from the start, and a call made between the program's unwinding
// and its rewinding (Asyncify) is recorded, through start-up, the idle work,
// typing, Simulate, an upload and the bench's record choice. Once the idle
// work is done the page does nothing until input comes.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";

import * as web from "../../testkit/browser.mjs";

const why = web.missing();
const h = web.harness(assert);
before(async () => { if (!why) await h.start(); });
after(() => h.stop());

// Runs in the page before ecgsim.js: wraps createEcgsim so that each module
// it makes has its exports wrapped as soon as the instance is received, and
// marks the program suspended from the end of an unwind (the glue's
// _asyncify_stop_unwind) to the start of the rewind (_asyncify_start_rewind).
function probe() {
  const seen = { suspended: false, suspensions: 0, calls: 0, during: [], module: null };
  window.exportProbe = seen;
  let made;
  Object.defineProperty(window, "createEcgsim", {
    configurable: true,
    get: () => made,
    set(original) {
      made = (options) => {
        const check = (name, f) => function (...args) {
          ++seen.calls;
          if (seen.suspended && seen.during.length < 10) seen.during.push(`export ${name} ${new Error().stack}`);
          return f.apply(this, args);
        };
        const instantiate = options.instantiateWasm;
        options.instantiateWasm = (imports, receive) => instantiate(imports, (instance, module) => {
          receive(instance, module);
          for (const [name, f] of Object.entries(options.asm)) if (typeof f === "function") options.asm[name] = check(name, f);
        });
        const ready = original(options);
        // The module object is `options`; the glue looks these two up by
        // name at every use, and replaces them once (the setter).
        const mark = (name, before, after) => {
          let f = options[name];
          Object.defineProperty(options, name, {
            configurable: true,
            get: () => (...args) => {
              before();
              try {
                return f(...args);
              } finally {
                after();
              }
            },
            set: (g) => { f = g; },
          });
        };
        mark("_asyncify_stop_unwind", () => {}, () => { seen.suspended = true; ++seen.suspensions; });
        mark("_asyncify_start_rewind", () => { seen.suspended = false; }, () => {});
        seen.module = options;
        return ready;
      };
    },
  });
}

const probed = (page) => page.evaluate(() => {
  const p = window.exportProbe;
  return { suspended: p.suspended, suspensions: p.suspensions, calls: p.calls, during: p.during };
});

test("no export runs while the program is suspended, and the page is idle once the idle work is done", { skip: why || false }, async () => {
  const ptb = path.join(web.root, "samples/ptb_mi.dat");
  const expected = web.renderedScreen(ptb, ["--noise", "3", "--filter", "4", "--seed", "2000"]);
  const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 } });
  try {
    await context.addInitScript(probe);
    const page = await web.openSimulator(context, h.url + "?seed=2000");
    // Typed at once, so the keys come while the idle work goes on.
    await page.keyboard.press("n");
    await page.keyboard.press("n");
    await page.keyboard.type("3");
    await page.keyboard.press("Enter");
    await page.keyboard.press("f");
    await page.keyboard.type("4");
    await page.keyboard.press("Enter");
    await page.keyboard.press("s");
    assert.equal(await web.waitForScreen(page, "web_suspend_simulate", expected), 0);
    await page.waitForFunction(() => typeof window.ecgsim.idleDoneAt === "number", null, { timeout: 10000 });

    // An upload into the working folder, then the bench's record choice
    // (a request the program serves) and Simulate again.
    await page.setInputFiles("#upload", { name: "two.dat", mimeType: "application/octet-stream", buffer: web.recordFile(2) });
    await page.waitForFunction(() => document.getElementById("file-list").textContent.includes("two.dat"));
    await page.waitForFunction(() => !document.getElementById("bench-record").disabled, null, { timeout: 10000 });
    await page.selectOption("#bench-record", "3");
    await page.waitForFunction(() => /record 3 of ptb_mi.dat/.test(document.getElementById("bench-message").textContent));
    await page.locator("#screen").focus();
    const drawn = await page.evaluate(() => window.ecgsim.bench.drawnCount);
    await page.keyboard.press("s");
    await page.waitForFunction((n) => window.ecgsim.bench.drawnCount > n, drawn, { timeout: 10000 });

    const seen = await probed(page);
    assert.deepEqual(seen.during, [], "exports called while the program was suspended");
    assert.ok(seen.suspensions > 10, `the program was suspended ${seen.suspensions} times`);
    assert.equal(seen.suspended, true, "the program waits for input");

    // Idle: the program sleeps in a wait that only input ends, and no
    // compiled code has run since it began (the main thread's idle load is
    // a measurement of bench/web_figures.mjs).
    // (A wait with a timeout or an idle turn that never ends fails the guard.)
    await page.waitForFunction(() => window.ecgsim.input.waiting() && window.ecgsim.input.ends === "input", null,
      { timeout: 10000 });
    assert.equal((await probed(page)).calls, seen.calls, "compiled code ran in the idle page");

    // The probe sees a call made now, with the program asleep in its wait.
    const caught = await page.evaluate(() => {
      const p = window.exportProbe;
      p.module._free(0);
      return p.during.length;
    });
    assert.equal(caught, 1, "the probe missed a call made while the program was suspended");
    assert.deepEqual(page.errors, [], "errors on the page");
  } finally {
    await context.close();
  }
});

test("with a lesson beside the screen, still no export runs while the program is suspended", { skip: why || false }, async () => {
  const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 } });
  try {
    await context.addInitScript(probe);
    const page = await web.openSimulator(context, h.url + "?lesson=3-power-line");
    await page.waitForFunction(() => document.querySelectorAll("#lesson-steps li").length === 5, null, { timeout: 15000 });
    for (let k = 0; k < 5; ++k) {
      await page.click("#lesson-show");
      await page.waitForFunction((k) => document.querySelector(`#lesson-steps li[data-step="${k}"]`)?.dataset.done === "true",
        k, { timeout: 30000 });
    }
    const seen = await probed(page);
    assert.deepEqual(seen.during, [], "exports called while the program was suspended");
    assert.ok(seen.suspensions > 10, `the program was suspended ${seen.suspensions} times`);
    assert.deepEqual(page.errors, [], "errors on the page");
  } finally {
    await context.close();
  }
});
