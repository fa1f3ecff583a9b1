// The web edition on the devices students bring: a phone and a tablet by
// touch alone (the screen always in view, files chosen by tap or the
// device's keyboard, the menu as big buttons, the keys kept in full screen)
// and the screen's size on common windows and pixel ratios.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, test } from "node:test";

import * as web from "../../testkit/browser.mjs";

const why = web.missing();
const h = web.harness(assert);
before(async () => { if (!why) await h.start(); });
after(() => h.stop());

const phone = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true };
const tablet = { viewport: { width: 820, height: 1180 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

function goldenScreen(name) {
  return web.readIndexedPng(path.join(web.golden, `${name}.png`)).pixels;
}

async function nextFrames(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

// The canvas lies wholly inside the viewport.
async function assertInView(page, where) {
  await nextFrames(page);
  const box = await page.locator("#screen").boundingBox();
  const vp = page.viewportSize();
  assert.ok(box.x >= 0 && box.y >= 0, `${where}: starts off-screen (${box.x}, ${box.y})`);
  assert.ok(box.x + box.width <= vp.width + 0.5 && box.y + box.height <= vp.height + 0.5,
    `${where}: ${box.width} x ${box.height} at (${box.x}, ${box.y}) leaves the ${vp.width} x ${vp.height} viewport`);
  assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.005, `${where}: 4:3`);
  const wide = await page.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(wide <= vp.width, `${where}: the page is ${wide} px wide`);
  return box;
}

async function tapScreen(page, x, y) {
  const at = await web.screenPoint(page, x, y);
  await page.touchscreen.tap(at.x, at.y);
  await web.settle(page);
}

async function tapButton(page, locator) {
  await page.locator(locator).tap();
  await web.settle(page);
}

test("phone and tablet: the whole screen in view at first, after a rotation and back; its items tappable", { skip: why || false }, async () => {
  for (const [name, device] of [["phone", phone], ["tablet", tablet]]) {
    await h.open(device, "", async (page) => {
      await assertInView(page, `${name} first layout`);
      const { width, height } = device.viewport;
      await page.setViewportSize({ width: height, height: width });
      await assertInView(page, `${name} turned`);
      await page.setViewportSize({ width, height });
      await assertInView(page, `${name} turned back`);
      // File, Next Menu and Exit are on the screen where a finger finds them.
      await tapScreen(page, 60, 200);
      await web.waitForLine(page, /^Next Menu$/);
      await tapScreen(page, 60, 350);
      await web.waitForLine(page, /^Main Menu$/);
      await tapScreen(page, 60, 250);
      await page.waitForFunction(() => window.ecgsim.endedStatus === 255);
    });
  }
});

test("a whole lesson by touch alone, File included: a file tapped in the list, a name typed on the device's keyboard", { skip: why || false }, async () => {
  const expected = web.renderedScreen(path.join(web.root, "samples/mit100_normal.dat"),
    ["--noise", "3", "--filter", "4", "--seed", "2000"]);
  await h.open(phone, "?seed=2000", async (page) => {
    assert.equal(await page.locator("#keys").isVisible(), true, "the on-screen keys are shown");
    // The device's keyboard: a name the list does not hold.
    await tapButton(page, '#menu-buttons button:text-is("File")');
    assert.equal(await page.locator("#file-choices").isVisible(), true, "the files to choose from");
    await page.locator("#typed").tap();
    await page.keyboard.type("nosuch.dat");
    await web.waitForLine(page, /^>>nosuch\.dat$/);
    await page.keyboard.press("Enter");
    await web.waitForLine(page, /^Cannot open nosuch\.dat$/);
    await tapButton(page, "#continue");
    // A file tapped in the list answers the prompt.
    await tapButton(page, '#menu-buttons button:text-is("File")');
    await tapButton(page, '#file-choice-list button:text-is("mit100_normal.dat")');
    await web.waitForLine(page, /^Main Menu$/);
    assert.equal(await page.locator("#file-choices").isVisible(), false);
    await tapButton(page, '#menu-buttons button:text-is("Next Menu")');
    await tapButton(page, '#menu-buttons button:text-is("Noise")');
    await tapButton(page, '#keys button[data-key="3"]');
    await tapButton(page, '#keys button[data-code="Enter"]');
    await tapButton(page, '#menu-buttons button:text-is("Filter")');
    await tapButton(page, '#keys button[data-key="4"]');
    await tapButton(page, '#keys button[data-code="Enter"]');
    await tapButton(page, '#menu-buttons button:text-is("Simulate")');
    assert.equal(await web.waitForScreen(page, "web_touch_file_lesson", expected), 0);
  });
});

test("the menu as big buttons, a tap on the QRS report returns like a key, the keys go full screen too", { skip: why || false }, async () => {
  let afterReport;
  await h.open({}, "", async (page) => {
    await page.keyboard.press("n");
    await page.keyboard.press("d");
    await web.waitForLine(page, /^QRS COMPLEX DETECTION$/);
    await page.keyboard.press("Enter");
    await web.waitForLine(page, /^Next Menu$/);
    await web.settle(page);
    afterReport = await web.canvasIndices(page);
  });
  await h.open(tablet, "", async (page) => {
    const names = () => page.locator("#menu-buttons button").allTextContents();
    assert.deepEqual(await names(), ["File", "Next Menu", "Exit"]);
    for (const b of await page.locator("#menu-buttons button").all()) {
      const box = await b.boundingBox();
      assert.ok(box.height >= 44 && box.width >= 44, `a ${box.width} x ${box.height} target`);
    }
    await tapButton(page, '#menu-buttons button:text-is("Next Menu")');
    assert.deepEqual(await names(), ["Simulate", "Lead Selection", "Noise", "Filter", "Main Menu", "Detect QRS"]);
    await tapButton(page, '#menu-buttons button:text-is("Detect QRS")');
    await web.waitForLine(page, /^QRS COMPLEX DETECTION$/);
    assert.equal(await page.locator("#menu-buttons").isVisible(), false, "no menu while the report is up");
    // A tap where Simulate's item lies: the report goes as it does for a
    // key, and Simulate is not run.
    await tapScreen(page, 60, 152);
    assert.equal(await web.waitForScreen(page, "web_report_tapped", afterReport), 0);

    await page.locator("#fullscreen").click();
    await page.waitForFunction(() => document.fullscreenElement !== null);
    const inside = await page.evaluate(() => ["#keys", "#menu-buttons", "#file-choices", "#screen"].map(
      (s) => document.fullscreenElement.contains(document.querySelector(s))));
    assert.deepEqual(inside, [true, true, true, true]);
    assert.equal(await page.locator("#keys").isVisible(), true);
    await page.evaluate(() => document.exitFullscreen());
  });
});

test("the screen's size: whole device pixels where they fit, the side column beside it on wide windows", { skip: why || false }, async () => {
  const cases = [
    // A 1080p monitor's browser window: 2x, the panel to the right.
    { width: 1920, height: 969, dpr: 1, layout: "right", css: 1280, crisp: true },
    { width: 1400, height: 1100, dpr: 1, layout: "below", css: 1280, crisp: true },
    { width: 2000, height: 1600, dpr: 1, layout: "below", css: 1920, crisp: true },
    // A laptop: the screen grows beyond 1x, smoothly since 2x does not fit.
    { width: 1366, height: 768, dpr: 1, layout: "right", css: 1013, crisp: false },
    // Windows at 125 % and 150 %: 2 whole device pixels per pixel where
    // that keeps most of the room, smooth where it would waste it.
    { width: 1300, height: 900, dpr: 1.25, layout: "below", css: 1024, crisp: true },
    { width: 1280, height: 649, dpr: 1.5, layout: "right", css: 1280 / 1.5, crisp: true },
    { width: 1536, height: 1100, dpr: 1.25, layout: "below", css: 1456, crisp: false },
    { width: 480, height: 400, dpr: 1, layout: "below", css: null, crisp: false },
  ];
  for (const c of cases) {
    const where = `${c.width} x ${c.height} at ${c.dpr}`;
    await h.open({ viewport: { width: c.width, height: c.height }, deviceScaleFactor: c.dpr }, "", async (page) => {
      const box = await assertInView(page, where);
      const got = await page.evaluate(() => ({
        layout: document.body.dataset.layout,
        smooth: document.getElementById("screen").classList.contains("smooth"),
        side: document.getElementById("side").getBoundingClientRect().toJSON(),
      }));
      assert.equal(got.layout, c.layout, where);
      assert.equal(!got.smooth, c.crisp, `${where}: crisp`);
      if (c.css !== null) assert.ok(Math.abs(box.width - c.css) < 0.5, `${where}: ${box.width} px wide`);
      else assert.ok(box.width < 640, where);
      if (c.crisp) {
        const device = box.width * c.dpr;
        assert.ok(Math.abs(device - 640 * Math.round(device / 640)) < 0.1, `${where}: ${device} device px`);
      }
      if (c.layout === "right") assert.ok(got.side.left >= box.x + box.width, `${where}: the side column overlaps`);
      else assert.ok(got.side.top >= box.y + box.height, `${where}: the side column overlaps`);
    });
  }
  // Full screen: the largest size that fits the screen, panel or not.
  await h.open({ viewport: { width: 1366, height: 768 } }, "", async (page) => {
    await page.locator("#fullscreen").click();
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await nextFrames(page);
    const box = await page.locator("#screen").boundingBox();
    const vp = await page.evaluate(() => ({ w: window.innerWidth, h: window.innerHeight }));
    assert.ok(box.height >= vp.h - 8 - 1 || box.width >= vp.w - 8 - 1, `full screen: ${box.width} x ${box.height} in ${vp.w} x ${vp.h}`);
    await page.evaluate(() => document.exitFullscreen());
  });
});
