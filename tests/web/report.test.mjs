// The lesson's lab report: answers typed on a phone survive a reload and
// appear in the report, a revealed one marked; the student's name and group
// are asked once; the report fits a phone and prints to A4 pages holding
// each step's screen and each answer; "Download report" saves the same as
// one HTML file with its images inside and report.json, whose checksum the
// lesson module verifies and any changed byte breaks; no axe-core
// violations; ecg-tool lesson collect reads the downloaded report.json.
import assert from "node:assert/strict";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { execFileSync, spawnSync } from "node:child_process";

import * as web from "../../testkit/browser.mjs";
import { askingLines } from "./lesson_fixtures.mjs";

const why = web.missing();
const h = web.harness(assert);
before(async () => { if (!why) await h.start(); });
after(() => h.stop());

// Three steps, the first with a question in words and one for a number,
// the last ending in the QRS report.
const lessonText = [
  "title A lesson to report on",
  ...askingLines.slice(1),
  "ask Which lead is drawn?",
  "answer II, code 1.",
  "step Detect the QRS complex",
  "key d",
  "expect screen=\"qrs report\"",
  "",
].join("\n");

// The site with the lesson in a teacher's folder beside the page.
async function withLessonSite(fn) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "ecg-report-site-"));
  try {
    fs.cpSync(web.site, dir, { recursive: true });
    fs.mkdirSync(path.join(dir, "teacher"));
    fs.writeFileSync(path.join(dir, "teacher", "lesson.txt"), lessonText);
    fs.writeFileSync(path.join(dir, "teacher", "class_a.dat"), web.recordFile(2));
    const served = await web.serve(dir);
    try {
      await fn(served.url + "?lesson=teacher/lesson.txt");
    } finally {
      served.server.close();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function steps(page) {
  await page.waitForFunction(() => document.querySelectorAll("#lesson-steps li").length > 0, null, { timeout: 15000 });
  return page.evaluate(() => window.ecgsim.lessons.steps);
}

async function waitDone(page, k) {
  await page.waitForFunction((k) => document.querySelector(`#lesson-steps li[data-step="${k}"]`)?.dataset.done === "true",
    k, { timeout: 30000, polling: 50 });
}

async function openReport(page, how = "click") {
  await page.locator("#lesson-report")[how]();
  await page.waitForFunction(() => document.getElementById("report")?.hidden === false &&
    document.getElementById("report-doc") !== null, null, { timeout: 15000 });
}

// The report's questions as shown: question, answer label, answer.
function reportAnswers(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll("#report-doc .report-question"), (q) => ({
    ask: q.querySelector(".report-ask").textContent,
    revealed: q.querySelector(".report-revealed") !== null,
    answer: q.querySelector(".report-answer").textContent,
  })));
}

function tempDir() { return fs.mkdtempSync(path.join(os.tmpdir(), "ecg-report-")); }

test("answers typed on a phone survive a reload and appear in the report, a revealed one marked; name and group asked once", { skip: why || false }, async () => {
  await withLessonSite(async (address) => {
    const context = await h.browser.newContext({ hasTouch: true, isMobile: true, viewport: { width: 360, height: 640 } });
    try {
      const page = await web.openSimulator(context, address);
      await steps(page);
      // A Reveal under each question.
      assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll("#lesson-steps .answer button"),
        (b) => [b.textContent, b.getAttribute("aria-describedby")])),
      [["Reveal", "lesson-question-0-0"], ["Reveal", "lesson-question-0-1"], ["Reveal", "lesson-question-1-0"]]);
      // A second tab of the lesson, to see the reveal there too.
      const other = await web.openSimulator(context, address);
      await steps(other);
      await page.bringToFront();
      await page.locator("#lesson-answer-0-0").tap();
      await page.keyboard.type("Its amplitude\nand its time.");
      await page.locator("#lesson-answer-0-1").fill("1.47");
      // Revealing asks first; a student who declines sees nothing.
      page.answersDialogs = true;
      const declined = page.waitForEvent("dialog").then((d) => d.dismiss());
      await page.locator("#lesson-steps li[data-step='0'] button", { hasText: "Reveal" }).nth(1).tap();
      await declined;
      assert.equal(await page.locator("#lesson-steps .revealed-answer:visible").count(), 0);
      const accepted = page.waitForEvent("dialog").then((d) => d.accept());
      await page.locator("#lesson-steps li[data-step='0'] button", { hasText: "Reveal" }).nth(1).tap();
      await accepted;
      page.answersDialogs = false;
      assert.equal(await page.locator("#lesson-steps .revealed-answer:visible").textContent(), "Answer (revealed): 1.48 mV.");
      await other.waitForFunction(() => document.querySelectorAll("#lesson-steps .answer")[1].querySelector("button").hidden,
        null, { timeout: 5000 });
      assert.deepEqual(other.errors, []);
      await other.close();
      await page.locator("#lesson-show").tap();
      await waitDone(page, 0);

      await page.reload();
      await steps(page);
      assert.equal(await page.locator("#lesson-answer-0-0").inputValue(), "Its amplitude\nand its time.");
      assert.equal(await page.locator("#lesson-answer-0-1").inputValue(), "1.47");
      // The revealed answer stays shown, its button gone.
      assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll("#lesson-steps li[data-step='0'] .answer"),
        (a) => [a.querySelector("button").hidden, a.querySelector(".revealed-answer").hidden])), [[false, true], [true, false]]);

      await openReport(page, "tap");
      // The name is asked for first, and a report without one is not saved.
      assert.equal(await page.evaluate(() => document.activeElement.id), "report-name");
      let downloads = 0;
      page.on("download", () => ++downloads);
      await page.locator("#report-download").tap();
      assert.match(await page.locator("#report-status").textContent(), /Write your name first/);
      assert.equal(downloads, 0);
      assert.deepEqual(await reportAnswers(page), [
        { ask: "Question 1.1: What does the report give?", revealed: false, answer: "Its amplitude\nand its time." },
        { ask: "Question 1.2: How tall is the R wave?", revealed: true, answer: "1.47" },
        { ask: "Question 2.1: Which lead is drawn?", revealed: false, answer: "(no answer)" },
      ]);
      await page.locator("#report-name").fill("Ada Lovelace");
      await page.locator("#report-group").fill("Lab B");
      const facts = await page.evaluate(() => Object.fromEntries(Array.from(document.querySelectorAll("#report-doc .report-facts dt"),
        (dt) => [dt.textContent, dt.nextElementSibling.textContent])));
      assert.equal(facts.Student, "Ada Lovelace");
      assert.equal(facts.Group, "Lab B");
      assert.equal(facts.Steps, "1 of 3 done: 0 by the student, 1 with Show me.");
      assert.match(await page.locator("#report-doc .report-step").first().textContent(), /Done with Show me/);
      assert.equal(await page.locator("#report-doc .report-screen img").count(), 1);
      // One column on the phone: nothing wider than its screen.
      assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth),
        "the report is wider than the phone");
      // The simulator is out of the way while the report is shown, and back after.
      assert.equal(await page.locator("#screen").isVisible(), false);
      fs.mkdirSync(web.outDir, { recursive: true });
      await page.screenshot({ path: path.join(web.outDir, "report-phone.png"), fullPage: true });
      await page.locator("#report-back").tap();
      assert.equal(await page.locator("#report").isVisible(), false);
      assert.equal(await page.locator("#screen").isVisible(), true);

      // Asked once: kept for the next report, and after a reload.
      await page.reload();
      await steps(page);
      await openReport(page, "tap");
      assert.equal(await page.locator("#report-name").inputValue(), "Ada Lovelace");
      assert.equal(await page.locator("#report-group").inputValue(), "Lab B");
      assert.equal(await page.locator("#report-status").textContent(), "");
      assert.deepEqual(page.errors, []);
    } finally {
      await context.close();
    }
  });
});

// `tool`'s output, lines of text.
function run(tool, args) {
  return execFileSync(tool, args, { encoding: "utf8" });
}

test("the report prints to A4 pages with each step's screen and each answer; Download report saves it as HTML and a sealed report.json", { skip: why || false }, async () => {
  const dir = tempDir();
  try {
    await withLessonSite(async (address) => {
      const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 }, acceptDownloads: true });
      try {
        const page = await web.openSimulator(context, address);
        const all = await steps(page);
        await page.locator("#lesson-answer-0-0").fill("Amplitude & time <of R>.");
        await page.locator("#lesson-answer-0-1").fill("1.47");
        await page.locator("#lesson-steps li[data-step='0'] button", { hasText: "Reveal" }).first().click();
        await page.click("#lesson-show");
        await waitDone(page, 0);
        // The next step opens as it becomes the current one.
        await page.locator("#lesson-answer-1-0").fill("Lead II, code 1.");
        // The others by the student's own keys.
        await page.locator("#screen").focus();
        for (const k of [1, 2]) {
          for (const c of all[k].input) {
            await page.keyboard.press(c.text);
            await page.waitForFunction(() => window.ecgsim.input.waiting() && window.ecgsim.input.queue.length === 0);
          }
          await waitDone(page, k);
        }
        // Opened at once, as a student may: the report waits for the figures on their way.
        await openReport(page);
        await page.locator("#report-name").fill("Grace Hopper");
        await page.locator("#report-group").fill("Lab A");

        // No axe-core violations on the report.
        await page.addScriptTag({ content: fs.readFileSync(path.join(web.root, "node_modules/axe-core/axe.min.js"), "utf8") });
        assert.deepEqual(await page.evaluate(async () => (await window.axe.run(document)).violations.map(
          (v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`)), []);

        // Printed: A4 pages; each screen on a page that names it, and every answer.
        // Kept in the build folder to be looked at (pdftoppm makes pages of it).
        fs.mkdirSync(web.outDir, { recursive: true });
        const pdf = path.join(web.outDir, "report.pdf");
        await page.pdf({ path: pdf, format: "A4" });
        const sizes = run("pdfinfo", ["-f", "1", "-l", "999", pdf]).split("\n").filter((l) => /^Page\s+\d+ size:/.test(l));
        assert.ok(sizes.length >= 2, "more than one page");
        for (const line of sizes) assert.match(line, /size:\s+595\.\d+ x 84[12]\.\d+ pts \(A4\)/);
        const images = run("pdfimages", ["-list", pdf]).split("\n").slice(2).filter((l) => l.trim() !== "")
          .map((l) => l.trim().split(/\s+/)).filter((f) => f[2] === "image" && f[3] === "640" && f[4] === "480");
        assert.equal(images.length, 3, "a screen per step done");
        images.forEach(([pageNo], k) => {
          const text = run("pdftotext", ["-layout", "-f", pageNo, "-l", pageNo, pdf, "-"]);
          assert.match(text, new RegExp(`The screen as step ${k + 1} ended`), `page ${pageNo}`);
        });
        const printed = run("pdftotext", [pdf, "-"]).replace(/\s+/g, " ");
        for (const words of ["A lesson to report on", "Grace Hopper", "Lab A", "Step 1: Choose the class's file",
          "Step 2: Simulate", "Step 3: Detect the QRS complex", "Amplitude & time <of R>.", "1.47", "Lead II, code 1.", "revealed"])
          assert.ok(printed.includes(words), `printed: ${words}`);
        assert.equal(printed.match(/\brevealed\b/g).length, 1, "only the revealed answer is marked");
        // The QRS report's figures, as the bench words them.
        assert.match(printed, /QRS report Detect QRS \(lead II, last record\): R amplitude -?\d+\.\d+ mV/);

        // Download report: report.html and report.json.
        const saved = {};
        const got = new Promise((resolve) => page.on("download", async (d) => {
          const to = path.join(dir, d.suggestedFilename());
          await d.saveAs(to);
          saved[d.suggestedFilename()] = to;
          if (Object.keys(saved).length === 2) resolve();
        }));
        await page.click("#report-download");
        await got;
        assert.deepEqual(Object.keys(saved).sort(), ["report.html", "report.json"]);
        const text = fs.readFileSync(saved["report.json"], "utf8");
        const report = JSON.parse(text);
        assert.equal(report.format, "ecg-simulator lab report");
        assert.deepEqual(report.lesson, { id: "teacher/lesson.txt", title: "A lesson to report on",
          sha256: crypto.createHash("sha256").update(lessonText).digest("hex") });
        assert.deepEqual(report.student, { name: "Grace Hopper", group: "Lab A" });
        assert.deepEqual(report.steps.map((s) => [s.step, s.done, s.by]), [[1, true, "show me"], [2, true, "student"], [3, true, "student"]]);
        assert.deepEqual(report.steps.map((s) => s.questions.map((q) => [q.answer, q.revealed])),
          [[["Amplitude & time <of R>.", true], ["1.47", false]], [["Lead II, code 1.", false]], []]);
        assert.equal(report.steps[0].questions[1].right, true, "1.47 mV is within 0.05 of 1.48");
        assert.equal(report.finished, report.steps[2].at);
        assert.match(report.steps[2].figures.detect, /R amplitude -?\d+\.\d+ mV/);
        assert.ok(Date.parse(report.started) <= Date.parse(report.steps[0].at));
        assert.deepEqual([report.steps[1].figures.codes.lead, report.steps[1].figures.codes.noise], [1, 4]);

        // The HTML holds everything itself, the same report with the checksum.
        const html = fs.readFileSync(saved["report.html"], "utf8");
        assert.deepEqual([...html.matchAll(/\s(?:src|href)="([^"]*)"/g)].map((m) => m[1]).filter((u) => !u.startsWith("data:")), []);
        assert.equal([...html.matchAll(/src="data:image\/png;base64,/g)].length, 3);
        assert.ok(/src="data:image\/svg\+xml/.test(html), "the plots inside");
        assert.ok(!/<script|<link/.test(html));
        assert.ok(html.includes(report.checksum));
        assert.ok(html.includes("Amplitude &amp; time &lt;of R&gt;."));
        const shown = await context.newPage();
        await shown.goto(`file://${saved["report.html"]}`);
        assert.equal(await shown.locator("#report-heading").textContent(), "A lesson to report on");
        assert.ok(await shown.evaluate(() => Array.from(document.images).every((img) => img.complete && img.naturalWidth > 0)));
        await shown.close();

        // The module verifies the seal; any one changed byte breaks it.
        const verify = (t) => page.evaluate(async (t) => {
          const { callIn } = await import("./wasm_call.js");
          return JSON.parse(callIn(window.ecgsim.lessons.module, "report_verify", t));
        }, t);
        assert.deepEqual(await verify(text), { ok: true, lesson_id: "teacher/lesson.txt", lesson_sha256: report.lesson.sha256 });
        const at = (s) => text.indexOf(s);
        for (const [where, k] of [["the name", at("Grace") + 1], ["an answer", at("1.47") + 2], ["a time", at(report.made) + 3],
          ["the checksum", at(report.checksum) + 10]]) {
          const changed = text.slice(0, k) + (text[k] === "1" ? "2" : "1") + text.slice(k + 1);
          const r = await verify(changed);
          assert.equal(r.ok, false, where);
        }

        // The teacher collects it, and names a copy changed after it was made.
        const lesson = path.join(dir, "lesson.txt");
        fs.writeFileSync(lesson, lessonText);
        const changed = path.join(dir, "changed.json");
        fs.writeFileSync(changed, text.replace("Grace Hopper", "Grace Hoppen"));
        const table = path.join(dir, "class.json");
        const collect = spawnSync(web.tool, ["lesson", "collect", saved["report.json"], changed, "--lesson", lesson,
          "--format", "json", "-o", table], { encoding: "utf8" });
        assert.equal(collect.status, 2, collect.stderr);
        assert.match(collect.stderr, /changed\.json: changed after it was made/);
        const rows = JSON.parse(fs.readFileSync(table, "utf8")).reports;
        assert.deepEqual(rows.map((r) => [path.basename(r.file), r.name, r.group, r.steps, r.by_student, r.by_show_me, r.checksum_ok]),
          [["report.json", "Grace Hopper", "Lab A", 3, 2, 1, true], ["changed.json", "Grace Hoppen", "Lab A", 3, 2, 1, false]]);
        assert.deepEqual(rows[0].answers.map((a) => [a.step, a.answer, a.revealed]),
          [[1, "Amplitude & time <of R>.", true], [1, "1.47", false], [2, "Lead II, code 1.", false]]);

        assert.deepEqual(page.errors, []);
      } finally {
        await context.close();
      }
    });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
