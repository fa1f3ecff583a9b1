// The web edition in headless Chromium: the page served from 127.0.0.1 must
// show the program's screens pixel for pixel, take keys, mouse and touch as
// the window does, keep its record files across a reload and say when the
// program has ended. One browser for the whole file; a fresh context (fresh
// storage) per test.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { execFileSync } from "node:child_process";

import * as web from "../../testkit/browser.mjs";

const why = web.missing();
const RECORD_BYTES = 1881;
let browser, server, url;

before(async () => {
  if (why) return;
  ({ server, url } = await web.serve(web.site));
  browser = await web.launch();
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
});

function goldenScreen(name) {
  return web.readIndexedPng(path.join(web.golden, `${name}.png`)).pixels;
}

// The screen ecg-tool renders after Simulate with these settings.
function renderedScreen(args) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "ecg-web-"));
  try {
    const out = path.join(dir, "sim.png");
    execFileSync(web.tool, ["render", path.join(web.root, "samples/ptb_mi.dat"), ...args, "-o", out]);
    return web.readIndexedPng(out).pixels;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function withPage(options, query, fn) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1100 }, ...options });
  try {
    const page = await web.openSimulator(context, url + query);
    await fn(page, context);
    assert.deepEqual(page.errors, [], "errors on the page");
  } finally {
    await context.close();
  }
}

// N, noise 3 (composite), filter 4, Simulate, with the clock at 2000 s.
const lessonSettings = ["--noise", "3", "--filter", "4", "--seed", "2000"];

test("the first screen is the main menu", { skip: why || false }, async () => {
  await withPage({}, "", async (page) => {
    assert.equal(await web.waitForScreen(page, "web_main_menu", goldenScreen("main_menu")), 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), "screen", "the screen has the focus");
    // Idle, once its idle work is done, the program waits for input with no
    // timer: nothing but input runs it again (its idle load is measured by
    // bench/web_figures.mjs).
    await page.waitForFunction(() => typeof window.ecgsim.idleDoneAt === "number", null, { timeout: 10000 });
    // (A wait with a timeout or an idle turn that never ends fails the guard.)
    await page.waitForFunction(() => window.ecgsim.input.waiting() && window.ecgsim.input.ends === "input", null,
      { timeout: 10000 });
  });
});

test("a lesson typed at the keyboard gives ecg-tool's picture", { skip: why || false }, async () => {
  const expected = renderedScreen(lessonSettings);
  await withPage({}, "?seed=2000", async (page) => {
    await page.keyboard.press("n");
    await page.keyboard.press("n");
    await page.keyboard.type("39");
    await page.keyboard.press("Backspace");  // a slip corrected at the prompt
    await page.keyboard.press("Enter");
    await page.keyboard.press("f");
    await page.keyboard.type("4");
    await page.keyboard.press("NumpadEnter");
    await page.keyboard.press("s");
    assert.equal(await web.waitForScreen(page, "web_lesson_keys", expected), 0);
  });
});

test("the readout follows the mouse over the plot", { skip: why || false }, async () => {
  await withPage({}, "", async (page) => {
    await page.keyboard.press("n");
    assert.equal(await web.waitForScreen(page, "web_next_menu", goldenScreen("next_menu")), 0);
    // Pixels, not page points: the canvas is shown at twice its size here.
    const at = await web.screenPoint(page, 175, 200);
    await page.mouse.move(at.x, at.y);
    assert.equal(await web.waitForScreen(page, "web_readout_origin", goldenScreen("readout_origin")), 0);
  });
});

test("the same lesson by taps on the screen and the on-screen keys", { skip: why || false }, async () => {
  const expected = renderedScreen(lessonSettings);
  await withPage({ hasTouch: true, isMobile: false }, "?seed=2000", async (page) => {
    assert.equal(await page.locator("#keys").isVisible(), true, "the on-screen keys are shown");
    const tap = async (x, y) => {
      const at = await web.screenPoint(page, x, y);
      await page.touchscreen.tap(at.x, at.y);
      await web.settle(page);
    };
    const key = async (selector) => {
      await page.locator(`#keys button[${selector}]`).tap();
      await web.settle(page);
    };
    await tap(60, 200);  // Next Menu
    await tap(60, 250);  // Noise
    await key('data-key="3"');
    await key('data-key="9"');
    await key('data-code="Backspace"');
    await key('data-code="Enter"');
    await tap(60, 300);  // Filter
    await key('data-key="4"');
    await key('data-code="Enter"');
    await tap(60, 150);  // Simulate
    // The pointer stays where the last tap was; leave it off the menu so no
    // tip covers the picture, as with the keys.
    await tap(10, 470);
    assert.equal(await web.waitForScreen(page, "web_lesson_touch", expected), 0);
  });
});

test("the file panel: an upload chosen in File and kept across a reload, download, drop, reset", { skip: why || false }, async () => {
  // Two records and a torn third: only the complete ones count.
  const sample = fs.readFileSync(path.join(web.root, "samples/mit100_normal.dat"));
  const upload = Buffer.concat([sample.subarray(0, 2 * RECORD_BYTES), Buffer.alloc(500, 7)]);
  await withPage({}, "", async (page) => {
    await page.setInputFiles("#upload", { name: "class.dat", mimeType: "application/octet-stream", buffer: upload });
    await page.waitForFunction(() => document.getElementById("file-list").textContent.includes("class.dat"));
    await page.keyboard.press("f");
    await page.keyboard.type("class.dat");
    await page.keyboard.press("Enter");
    // The panel follows the program's own rename of the working file.
    await page.waitForFunction(() => /default\.dat\s*2 records/.test(document.getElementById("file-list").innerText));
    assert.equal(await web.waitForScreen(page, "web_after_file", goldenScreen("main_menu")), 0);
    await page.evaluate(() => window.ecgsim.files.settled());

    // A file over 64 MiB is refused with a message; the folder keeps its files.
    const message = await page.evaluate(async () => {
      const big = new File([new ArrayBuffer(64 * 1024 * 1024 + 1)], "huge.dat");
      await window.ecgsim.files.upload([big]);
      return document.getElementById("file-message").textContent;
    });
    assert.match(message, /huge\.dat: refused, larger than 64 MiB/);

    await page.reload();
    await page.waitForFunction(() => window.ecgsim && window.ecgsim.video.presents.length >= 2);
    const kept = await page.evaluate(() => {
      const FS = window.ecgsim.files.FS;
      return {
        names: window.ecgsim.files.names(),
        working: Array.from(FS.readFile("/work/default.dat")),
        uploaded: FS.stat("/work/class.dat").size,
      };
    });
    const samples = fs.readdirSync(path.join(web.root, "samples")).filter((n) => n.endsWith(".dat"));
    assert.deepEqual(kept.names, ["class.dat", "default.dat", ...samples].sort());
    assert.equal(kept.uploaded, upload.length, "the upload is kept as it was given");
    assert.deepEqual(Buffer.from(kept.working), sample.subarray(0, 2 * RECORD_BYTES),
      "the working file holds the chosen file's complete records");
    assert.equal(await web.waitForScreen(page, "web_reloaded", goldenScreen("main_menu")), 0);

    // A student takes the working file home.
    const [download] = await Promise.all([
      page.waitForEvent("download"),
      page.locator("#file-list tr", { hasText: "default.dat" }).getByText("download").click(),
    ]);
    assert.equal(download.suggestedFilename(), "default.dat");
    assert.deepEqual(fs.readFileSync(await download.path()), sample.subarray(0, 2 * RECORD_BYTES));

    // A file dropped on the page is added like an upload.
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File([new Uint8Array(1881)], "dropped.dat"));
      document.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
    });
    await page.waitForFunction(() => document.getElementById("file-list").textContent.includes("dropped.dat"));

    // Reset: the samples again, default.dat as at the start.
    await page.locator("#reset").click();
    const reset = await page.evaluate(() => ({
      names: window.ecgsim.files.names(),
      working: window.ecgsim.files.FS.stat("/work/default.dat").size,
    }));
    assert.deepEqual(reset.names, ["default.dat", ...samples].sort());
    assert.equal(reset.working, fs.statSync(path.join(web.root, "samples/ptb_mi.dat")).size);
  });
});

test("Exit: the end is announced, the browser's keys work again, Start again runs the program again on the same folder", { skip: why || false }, async () => {
  await withPage({}, "", async (page) => {
    await page.setInputFiles("#upload", { name: "kept.dat", mimeType: "application/octet-stream",
      buffer: fs.readFileSync(path.join(web.root, "samples/vt_alarm.dat")) });
    await page.waitForFunction(() => document.getElementById("file-list").textContent.includes("kept.dat"));
    await page.keyboard.press("e");
    await page.waitForFunction(() => window.ecgsim.endedStatus !== null);
    assert.equal(await page.evaluate(() => window.ecgsim.endedStatus), 255);
    const ended = page.locator("#ended");
    assert.equal(await ended.isVisible(), true);
    assert.match(await ended.textContent(), /The simulator has ended\./);
    await page.waitForFunction(() => /has ended/.test(document.getElementById("announce").textContent));
    assert.equal(await page.getAttribute("#announce", "aria-live"), "assertive");

    // Nothing is swallowed any more: the browser's own keys work.
    const prevented = await page.evaluate(() => ["F5", "r"].map((key) => {
      const e = new KeyboardEvent("keydown", { key, code: key === "r" ? "KeyR" : key, ctrlKey: key === "r",
        bubbles: true, cancelable: true });
      document.getElementById("screen").dispatchEvent(e);
      return e.defaultPrevented;
    }));
    assert.deepEqual(prevented, [false, false]);

    // Start again: the main menu, the folder as it was.
    await page.locator("#restart").click();
    assert.equal(await web.waitForScreen(page, "web_restarted", goldenScreen("main_menu")), 0);
    assert.equal(await ended.isVisible(), false);
    assert.ok((await page.evaluate(() => window.ecgsim.files.names())).includes("kept.dat"));
    await page.keyboard.press("n");
    assert.equal(await web.waitForScreen(page, "web_restarted_next", goldenScreen("next_menu")), 0);

  });
});
