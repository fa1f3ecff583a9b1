// The page on the devices students bring, with a lesson open: the screen,
// the step being worked on (and the question about the picture) in view
// together, every on-screen key reachable in full screen, the bench's first
// plot beside the screen on a monitor or a laptop; a bad link's message and
// a mouse's Continue beside the screen; the screen's text read as whole
// names, one sentence, and a readout that waits for the pointer to rest.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import * as web from "../../testkit/browser.mjs";

const why = web.missing();
const h = web.harness(assert);
before(async () => { if (!why) await h.start(); });
after(() => h.stop());

const touch = (width, height, dpr) => ({ viewport: { width, height }, deviceScaleFactor: dpr, isMobile: true, hasTouch: true });
const devices = [
  { name: "phone 360x640", options: touch(360, 640, 3), step: true },
  // Turned, the lesson shares the column beside the screen with the keys.
  { name: "phone 640x360", options: touch(640, 360, 3), step: true, axe: true },
  { name: "phone 740x360", options: touch(740, 360, 3), step: true, axe: true },
  { name: "phone 412x915", options: touch(412, 915, 2.625), step: true },
  { name: "tablet 768x1024", options: touch(768, 1024, 2), step: true },
  { name: "laptop 1366x768", options: { viewport: { width: 1366, height: 768 } }, step: true, plot: true },
  { name: "monitor 1920x969", options: { viewport: { width: 1920, height: 969 } }, step: true, plot: true },
];

async function nextFrames(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// Where an element is: its box in the viewport, or why not.
async function outside(page, selector) {
  return page.evaluate((s) => {
    const el = document.querySelector(s);
    if (!el) return `${s}: missing`;
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return `${s}: not shown`;
    const w = document.documentElement.clientWidth, h = window.innerHeight;
    let off = r.left < -0.5 || r.top < -0.5 || r.right > w + 0.5 || r.bottom > h + 0.5;
    // Nor cut off by a box it scrolls in (the lesson's, the keys').
    for (let box = el.parentElement; box && box !== document.body; box = box.parentElement) {
      if (getComputedStyle(box).overflowY === "visible") continue;
      const b = box.getBoundingClientRect();
      if (r.top < b.top - 0.5 || r.bottom > b.bottom + 0.5) off = true;
    }
    // Not covered by something kept on top (the screen as the page scrolls).
    const hit = document.elementFromPoint((Math.max(r.left, 0) + Math.min(r.right, w)) / 2,
      (Math.max(r.top, 0) + Math.min(r.bottom, h)) / 2);
    const covered = hit && !el.contains(hit) && !hit.contains(el);
    return off || covered ? `${s}: ${Math.round(r.width)} x ${Math.round(r.height)} at (${Math.round(r.left)}, ` +
      `${Math.round(r.top)})${covered ? ` under #${hit.id || hit.tagName}` : ""} in ${w} x ${h}` : "";
  }, selector);
}

async function assertInView(page, where, selectors) {
  await nextFrames(page);
  for (const s of selectors) assert.equal(await outside(page, s), "", where);
  assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= document.documentElement.clientWidth),
    `${where}: the page is wider than the window`);
}

// The lesson's first step by keys, then the second (Simulate), as a
// student would: the second step asks about the record now drawn.
async function firstTwoSteps(page) {
  await page.waitForSelector('#lesson-steps li[aria-current="step"][data-step="0"]');
  await page.locator("#screen").focus();
  await page.keyboard.press("f");
  await web.waitForLine(page, /^Enter A File Name :$/);
  await page.keyboard.type("mit100_normal.dat");
  await page.keyboard.press("Enter");
  await page.waitForSelector('#lesson-steps li[aria-current="step"][data-step="1"]');
  await page.keyboard.press("n");
  await web.waitForLine(page, /^Detect QRS$/);
  await page.keyboard.press("s");
  await page.waitForSelector('#lesson-steps li[aria-current="step"][data-step="2"]');
  await web.settle(page);
}

test("each device: the screen, the current step and the question about its picture in view together", { skip: why || false }, async () => {
  for (const d of devices) {
    await h.open(d.options, "?lesson=1-grid", async (page) => {
      await page.waitForSelector('#lesson-steps li[aria-current="step"]');
      const first = ["#screen", '#lesson-steps li[aria-current="step"] summary'];
      await assertInView(page, `${d.name}, at the start`, d.step ? first : ["#screen"]);
      await firstTwoSteps(page);
      const question = '#lesson-steps li[data-step="1"] .question';
      assert.match(await page.locator(question).textContent(), /How long is one record/);
      const now = ["#screen", '#lesson-steps li[aria-current="step"] summary', question];
      if (d.plot) {
        await page.waitForSelector("#bench-trace svg");
        now.push("#bench-trace");
        // The list of files gave way to the plots at the first choice.
        assert.equal(await page.locator("#file-fold").evaluate((e) => e.open), false, d.name);
      }
      await assertInView(page, `${d.name}, after Simulate`, d.step ? now : ["#screen"]);
      if (d.axe) {
        await page.addScriptTag({ content: fs.readFileSync(path.join(web.root, "node_modules/axe-core/axe.min.js"), "utf8") });
        const violations = await page.evaluate(async () => (await window.axe.run(document)).violations
          .map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`));
        assert.deepEqual(violations, [], d.name);
      }
      // On a phone held upright the rest is one tap away, the screen staying.
      if (await page.locator("#jump").isVisible()) {
        for (const [part, shown] of [["Keys", "#keys"], ["Bench", "#bench-title"], ["Files", "#files-title"], ["Lesson", "#lesson-title"]]) {
          await page.locator("#jump").getByRole("link", { name: part }).tap();
          await assertInView(page, `${d.name}, ${part}`, ["#screen", shown]);
        }
      }
      fs.mkdirSync(web.outDir, { recursive: true });
      await page.screenshot({ path: path.join(web.outDir, `layout-${d.name.replace(/\W+/g, "-")}.png`) });
    });
  }
});

test("full screen on a phone, upright and turned: the whole screen and every on-screen key reachable", { skip: why || false }, async () => {
  for (const options of [touch(360, 640, 3), touch(640, 360, 3)]) {
    await h.open(options, "", async (page) => {
      await page.locator("#fullscreen").tap();
      await page.waitForFunction(() => document.fullscreenElement !== null);
      await page.keyboard.press("n");
      await web.waitForLine(page, /^Detect QRS$/);
      const where = `full screen ${options.viewport.width}x${options.viewport.height}`;
      await assertInView(page, where, ["#screen", "#touch"]);
      const keys = await page.locator("#touch button:visible").count();
      assert.ok(keys >= 21, `${where}: ${keys} keys`);
      for (let k = 0; k < keys; ++k) {
        const key = page.locator("#touch button:visible").nth(k);
        // Scrolled to inside the key column, never the page.
        await key.evaluate((b) => b.scrollIntoView({ block: "nearest" }));
        await assertInView(page, `${where}, ${await key.textContent()}`, ["#screen"]);
        const id = await key.evaluate((b, n) => { b.dataset.probe = String(n); return `[data-probe="${n}"]`; }, k);
        assert.equal(await outside(page, id), "", where);
      }
      await page.evaluate(() => document.exitFullscreen());
    });
  }
});

test("a bad link's message is beside the screen, on a phone and on a monitor", { skip: why || false }, async () => {
  for (const options of [touch(360, 640, 3), { viewport: { width: 1920, height: 969 } }]) {
    await h.open(options, "?lead=abc", async (page) => {
      await page.waitForSelector("#screen-message:not([hidden])");
      assert.match(await page.locator("#screen-message").textContent(), /^This link cannot be opened: lead abc is not a lead code/);
      await assertInView(page, `${options.viewport.width}`, ["#screen", "#screen-message"]);
    });
  }
});

test("with a mouse, Continue beside the screen leaves a screen that waits for a key", { skip: why || false }, async () => {
  await h.open({ viewport: { width: 1366, height: 768 } }, "", async (page) => {
    assert.equal(await page.locator("#click-continue").isVisible(), false);
    await page.keyboard.press("n");
    await page.keyboard.press("d");
    await web.waitForLine(page, /^QRS COMPLEX DETECTION$/);
    await web.settle(page);
    const report = await web.canvasIndices(page);
    await assertInView(page, "the report", ["#screen", "#click-continue"]);
    await page.locator("#click-continue").click();
    await web.waitForLine(page, /^Next Menu$/);
    assert.equal(await page.locator("#click-continue").isVisible(), false);
    // The report's pixels were the program's own until the click.
    assert.equal(report.length, 640 * 480);
  });
});

test("zoom on a phone: the screen at least a CSS pixel a pixel, panned in a box inside the window", { skip: why || false }, async () => {
  await h.open(touch(360, 640, 3), "", async (page) => {
    const sizes = () => page.evaluate(() => {
      const box = document.getElementById("screen-box");
      return { canvas: document.getElementById("screen").getBoundingClientRect().width, box: box.clientWidth,
        scroll: box.scrollWidth, page: document.documentElement.scrollWidth };
    });
    const before = await sizes();
    assert.ok(before.canvas < 640, `${before.canvas} px before the zoom`);
    await page.locator("#zoom").tap();
    await nextFrames(page);
    const zoomed = await sizes();
    assert.ok(zoomed.canvas >= 640, `${zoomed.canvas} px zoomed`);
    assert.ok(zoomed.box < zoomed.scroll, "the box pans");
    assert.ok(zoomed.page <= 360, `the page is ${zoomed.page} px wide`);
    assert.equal(await page.getAttribute("#zoom", "aria-pressed"), "true");
    await assertInView(page, "zoomed", ["#screen-box", "#zoom"]);
    // Panned to its right edge, a tap on the screen's pixel is that pixel.
    await page.locator("#screen-box").evaluate((b) => { b.scrollLeft = b.scrollWidth; });
    const at = await web.screenPoint(page, 630, 10);
    assert.ok(at.x < 360, "the right edge is in view");
    await page.locator("#zoom").tap();
    await nextFrames(page);
    assert.deepEqual(await sizes(), before);
  });
});
