// Keyboard and screen-reader access: every control in order and no trap in
// the screen (F6, and Tab where the program has no use for it), the
// screen's text mirrored and announced from the program's own drawing, named
// controls, the attribution, and axe-core with no violations.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import * as web from "../../testkit/browser.mjs";

const why = web.missing();
const h = web.harness(assert);
before(async () => { if (!why) await h.start(); });
after(() => h.stop());

const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  return el.id || el.getAttribute("aria-label") || el.textContent.trim();
});

test("the keyboard reaches every control and comes back; keys go to the screen only when it has the focus", { skip: why || false }, async () => {
  await h.open({}, "", async (page) => {
    assert.equal(await focused(page), "screen");
    const ring = await page.evaluate(() => getComputedStyle(document.getElementById("screen")).boxShadow);
    assert.notEqual(ring, "none", "a visible focus ring on the screen");
    // Tab leaves the screen and walks the side column in order.
    // Each file of the working folder (the samples and default.dat) has its two buttons.
    const files = ["default.dat", ...fs.readdirSync(path.join(web.root, "samples")).filter((n) => n.endsWith(".dat"))].sort();
    const want = ["fullscreen", ...files.flatMap((f) => [`Download ${f}`, `Delete ${f}`]),
      "upload-button", "reset", "bench-prev", "bench-record", "bench-next", "Design", "bench-png", "bench-copy",
      "Open Data Commons Attribution License v1.0"];
    const order = [];
    // The bench's record choice is there once it knows default.dat's file.
    await page.waitForFunction(() => !document.getElementById("bench-record").disabled);
    for (let k = 0; k < want.length + 2; ++k) {
      await page.keyboard.press("Tab");
      order.push(await focused(page));
    }
    assert.deepEqual(order.slice(0, want.length), want);
    // Shift+Tab from the first control is the screen again.
    await page.locator("#fullscreen").focus();
    await page.keyboard.press("Shift+Tab");
    assert.equal(await focused(page), "screen");
    // The screen still has its main menu: no Tab reached the program.
    assert.equal(await web.waitForScreen(page, "web_tabbed", web.readIndexedPng(path.join(web.golden, "main_menu.png")).pixels), 0);

    // F6 always leaves the screen, and comes back.
    await page.keyboard.press("F6");
    assert.equal(await focused(page), "fullscreen");
    await page.keyboard.press("F6");
    assert.equal(await focused(page), "screen");

    // At a prompt Tab is the program's (a blank in the typed line); F6 still leaves.
    await page.keyboard.press("n");
    await page.keyboard.press("n");
    await page.keyboard.press("3");
    await page.keyboard.press("Tab");
    await page.keyboard.press("4");
    await web.waitForLine(page, /^>>3 4$/);
    assert.equal(await focused(page), "screen");
    await page.keyboard.press("F6");
    assert.equal(await focused(page), "fullscreen");
    await page.locator("#screen").focus();
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Enter");
    await web.waitForLine(page, /^Next Menu$/);

    // The upload control is a real button that opens the file chooser.
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.locator("#upload-button").press("Enter")]);
    assert.equal(chooser.isMultiple(), true);
    await chooser.setFiles([]);

    // After a download from the panel, typed keys are not the program's...
    const [download] = await Promise.all([page.waitForEvent("download"),
      page.getByRole("link", { name: "Download ptb_mi.dat" }).press("Enter")]);
    assert.equal(download.suggestedFilename(), "ptb_mi.dat");
    await page.keyboard.press("m");
    await web.settle(page);
    await web.waitForLine(page, /^Next Menu$/);
    // ...until the student clicks the screen.
    await page.locator("#screen").click({ position: { x: 1000, y: 900 } });
    await page.keyboard.press("m");
    await web.waitForLine(page, /^Main Menu$/);
  });
});

test("the screen's text reaches a screen reader: menus, tips, prompts and typing, messages, the readout, the report", { skip: why || false }, async () => {
  await h.open({}, "", async (page) => {
    const live = () => page.locator("#screen-live").textContent();
    assert.deepEqual(await web.screenLines(page), ["Main Menu", "File", "Next Menu", "Exit"]);
    assert.equal(await page.getAttribute("#screen-live", "aria-live"), "polite");
    await page.keyboard.press("n");
    await web.waitForLine(page, /^Detect QRS$/);
    assert.match(await live(), /Next Menu[^]*Simulate[^]*Detect QRS/);
    // The tip under the pointer, then the readout over the plot.
    let at = await web.screenPoint(page, 60, 152);
    await page.mouse.move(at.x, at.y);
    await web.waitForLine(page, /^Simulate The Selected ECG File$/);
    assert.match(await live(), /Simulate The Selected ECG File/);
    at = await web.screenPoint(page, 300, 200);
    await page.mouse.move(at.x, at.y);
    await web.waitForLine(page, /^Time : 0\.50$/);
    assert.ok((await web.screenLines(page)).includes("Amplitude : 0.0000"));
    // A prompt and what is typed there.
    await page.keyboard.press("l");
    await web.waitForLine(page, /^>>$/);
    await page.keyboard.type("7");
    await web.waitForLine(page, /^>>7$/);
    assert.equal(await live(), ">>7");
    await page.keyboard.press("Backspace");
    await page.keyboard.type("0");
    await page.keyboard.press("Enter");
    await web.waitForLine(page, /^Next Menu$/);
    await page.keyboard.press("m");
    // A message.
    await page.keyboard.press("f");
    await page.keyboard.type("nosuch.dat");
    await page.keyboard.press("Enter");
    await web.waitForLine(page, /^Cannot open nosuch\.dat$/);
    assert.match(await live(), /Cannot open nosuch\.dat/);
    await page.keyboard.press("Enter");
    // The QRS report.
    await page.keyboard.press("n");
    await page.keyboard.press("d");
    await web.waitForLine(page, /^QRS COMPLEX DETECTION$/);
    const report = await web.screenLines(page);
    assert.ok(report.some((l) => /^R Amplitude is -?\d+\.\d\d mv$/.test(l)), report.join(" | "));
    assert.ok(report.some((l) => /^ECG is (Normal|Abnormal)$/.test(l)), report.join(" | "));
  });
});

test("named controls, a heading, the attribution, and no axe-core violations (desktop and touch)", { skip: why || false }, async () => {
  const axe = fs.readFileSync(path.join(web.root, "node_modules/axe-core/axe.min.js"), "utf8");
  for (const options of [{}, { viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, isMobile: true, hasTouch: true }]) {
    await h.open(options, "", async (page) => {
      assert.equal(await page.locator("h1").textContent(), "ECG Simulator");
      const footer = await page.locator("footer").textContent();
      assert.match(footer, /Teaching aid, not for clinical use\./);
      assert.match(footer, /PhysioNet/);
      assert.match(footer, /Open Data Commons Attribution License v1\.0/);
      if (options.hasTouch) {
        assert.equal(await page.getByRole("button", { name: "Backspace" }).count(), 1);
        assert.equal(await page.getByRole("button", { name: "Enter" }).count(), 1);
        assert.equal(await page.getByRole("button", { name: "Next Menu" }).count(), 1);
      }
      await page.addScriptTag({ content: axe });
      const violations = await page.evaluate(async () => {
        const r = await window.axe.run(document);
        return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
      });
      assert.deepEqual(violations, []);
    });
  }
});
