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
    // The fold of the file list, then each file of the working folder (the
    // samples and default.dat) with its two buttons.
    const files = ["default.dat", ...fs.readdirSync(path.join(web.root, "samples")).filter((n) => n.endsWith(".dat"))].sort();
    const want = ["fullscreen", "Guided lessons", "The folder's files", ...files.flatMap((f) => [`Download ${f}`, `Delete ${f}`]),
      "upload-button", "reset", "import-button", "board-button",
      "bench-prev", "bench-record", "bench-next", "Rhythm", "Design", "bench-png", "bench-copy",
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

test("the screen's text read well: the File listing as whole names, Simulate and the report in words, the readout at rest", { skip: why || false }, async () => {
  await h.open({}, "", async (page) => {
    // The File prompt: the names the program listed, whole and in its
    // order, then the prompt (the screen cuts a long name in two).
    await page.keyboard.press("f");
    await web.waitForLine(page, /^Enter A File Name :$/);
    const said = (await page.locator("#screen-live").textContent()).split("\n");
    const names = said.slice(0, said.indexOf("Enter A File Name :"));
    assert.deepEqual(names, await page.evaluate(() => window.ecgsim.files.names()));
    assert.ok(names.some((n) => n.length > 18), names.join(" "));
    const pieces = (await web.screenLines(page)).filter((l) => !names.includes(l) && names.some((n) => n.includes(l)));
    assert.ok(pieces.length >= 2, "the screen shows pieces of a long name");
    await page.keyboard.type("mit100_normal.dat");
    await page.keyboard.press("Enter");
    await web.waitForLine(page, /^Main Menu$/);

    // Simulate: what was drawn, in the words the bench shows for the run.
    const programSaid = () => page.locator("#program-said").textContent();
    await page.keyboard.press("n");
    for (const key of ["l", "2", "Enter", "s"]) await page.keyboard.press(key);
    await page.waitForFunction(() => /^Simulated/.test(document.getElementById("program-said").textContent));
    await page.waitForFunction(() => /II/.test(document.getElementById("bench-lead").textContent) === false);
    const dd = (id) => page.locator(`#bench-${id}`).textContent();
    const records = /\((\d+) records?\)/.exec(await dd("file"))[1];
    assert.equal(await programSaid(),
      `Simulated ${records} records: lead ${await dd("lead")}, noise ${await dd("noise")}, filter ${await dd("filter")}; ` +
      `passes run: ${await dd("passes")}.`);

    // The readout: 100 pointer moves over the plot, each drawn by the
    // program, read out a handful of times, the last one where it rests.
    await page.evaluate(() => {
      window.readoutCounts = { drawn: 0, said: 0 };
      new MutationObserver(() => ++window.readoutCounts.said).observe(document.getElementById("readout-live"), { childList: true });
      new MutationObserver(() => ++window.readoutCounts.drawn).observe(document.getElementById("screen-words"), { childList: true });
    });
    for (let k = 0; k < 100; ++k) {
      const at = await web.screenPoint(page, 240 + 3 * k, 100 + k);
      await page.mouse.move(at.x, at.y);
    }
    await page.waitForFunction(() => {
      const shown = document.getElementById("screen-words").textContent;
      return /Time : /.test(shown) && document.getElementById("readout-live").textContent === shown;
    });
    const counts = await page.evaluate(() => window.readoutCounts);
    assert.ok(counts.drawn >= 20, `the program drew ${counts.drawn} readouts`);
    assert.ok(counts.said >= 1 && counts.said <= 10, `${counts.said} readouts read out for ${counts.drawn} drawn`);
    assert.equal(await page.getAttribute("#readout-live", "aria-live"), "polite");

    // The QRS report's figures: one sentence, the bench's, also in the
    // page's own type.
    await page.keyboard.press("d");
    await web.waitForLine(page, /^QRS COMPLEX DETECTION$/);
    await page.waitForFunction(() => /^Detect QRS/.test(document.getElementById("program-said").textContent));
    const sentence = await programSaid();
    assert.equal(sentence, await page.locator("#bench-qrs").textContent());
    assert.match(sentence, /^Detect QRS \(lead [^)]+\): R amplitude -?\d+\.\d\d mV at \d+\.\d\d s, QRS width \d+\.\d\d s [^\n]*\.$/);
    assert.equal(await page.locator("#screen-words").textContent(), sentence);
  });
});
