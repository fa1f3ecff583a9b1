// The guided lesson beside the screen: a shipped lesson done by a student's
// own key presses marks every step done in order and ends on the screen and
// the state ecg-tool's replay of it ends on; "Show me" reaches the same;
// progress survives a reload and can be replayed; Skip and Start over; a
// teacher's lesson from a relative address brings its record file to a
// fresh browser, asking before it replaces one; the panel by touch; the list
// of lessons with a link to copy; a bad lesson named with its line.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { spawnSync } from "node:child_process";

import * as web from "../../testkit/browser.mjs";
import { askingLines } from "./lesson_fixtures.mjs";

const why = web.missing();
const h = web.harness(assert);
before(async () => { if (!why) await h.start(); });
after(() => h.stop());

const lessonDir = (name) => path.join(web.root, "lessons", name);

// The lesson's steps as the page parsed them, once it shows them.
async function steps(page) {
  await page.waitForFunction(() => document.querySelectorAll("#lesson-steps li").length > 0, null, { timeout: 15000 });
  return page.evaluate(() => window.ecgsim.lessons.steps);
}

// Which steps are done, and which one is current.
function marks(page) {
  return page.evaluate(() => Array.from(document.querySelectorAll("#lesson-steps li"), (li) => ({
    done: li.dataset.done === "true",
    skipped: li.dataset.skipped === "true",
    current: li.getAttribute("aria-current") === "step",
  })));
}

async function waitDone(page, k) {
  await page.waitForFunction((k) => document.querySelector(`#lesson-steps li[data-step="${k}"]`)?.dataset.done === "true",
    k, { timeout: 30000, polling: 50 });
}

function programState(page) {
  return page.evaluate(() => window.ecgsim.programState);
}

// The state line and the last picture of the lesson as ecg-tool replays it
// (lessons/NAME/output.txt and its last snapshot).
function replayed(name, snap) {
  const lines = fs.readFileSync(path.join(lessonDir(name), "output.txt"), "utf8").trim().split("\n");
  return { state: lines[lines.length - 1], screen: web.readIndexedPng(path.join(lessonDir(name), snap)).pixels };
}

// The keys of one input line of a step, pressed as a student presses them.
async function press(page, c) {
  if (c.op === "key") await page.keyboard.press(c.dom || c.text);
  else if (c.op === "type") {
    await page.keyboard.type(c.text, { delay: 20 });
    await page.keyboard.press("Enter");
  } else throw new Error(`no key for ${c.op}`);
  await page.waitForFunction(() => window.ecgsim.input.waiting() && window.ecgsim.input.queue.length === 0);
}

test("a shipped lesson done by the student's own keys: every step done in order, ending where ecg-tool's replay ends", { skip: why || false }, async () => {
  await h.open({}, "?lesson=3-power-line", async (page) => {
    const all = await steps(page);
    assert.equal(all.length, 5);
    assert.equal(await page.locator("#lesson-title").textContent(), "Power-line interference and the band-reject filter");
    await page.locator("#screen").focus();
    for (let k = 0; k < all.length; ++k) {
      const before = await marks(page);
      assert.deepEqual(before.map((m) => m.done), all.map((_, i) => i < k), `done before step ${k + 1}`);
      assert.deepEqual(before.map((m) => m.current), all.map((_, i) => i === k), `current is step ${k + 1}`);
      // Its text is there in full.
      const current = await page.locator(`#lesson-steps li[data-step="${k}"]`).textContent();
      for (const p of all[k].paragraphs) assert.ok(current.includes(p), p);
      for (const c of all[k].input) await press(page, c);
      await waitDone(page, k);
    }
    assert.deepEqual((await marks(page)).map((m) => m.done), all.map(() => true));
    const expected = replayed("3-power-line", "3-qrs.png");
    assert.equal(await programState(page), expected.state);
    assert.equal(await web.waitForScreen(page, "web_lesson_by_keys", expected.screen), 0);
  });
});

test("Show me plays each step to the same state and screen; progress survives a reload and is replayed", { skip: why || false }, async () => {
  await h.open({}, "?lesson=3-power-line", async (page) => {
    const all = await steps(page);
    for (let k = 0; k < 2; ++k) {
      await page.click("#lesson-show");
      await waitDone(page, k);
    }
    await page.reload();
    await page.waitForFunction(() => window.ecgsim && window.ecgsim.video.presents.length >= 2);
    await steps(page);
    const kept = await marks(page);
    assert.deepEqual(kept.map((m) => m.done), [true, true, false, false, false]);
    assert.deepEqual(kept.map((m) => m.current), [false, false, true, false, false]);
    // The program starts afresh: the steps done are replayed to go on.
    const replay = page.locator("#lesson-catch-up");
    assert.equal(await replay.isVisible(), true);
    await replay.click();
    await page.waitForFunction(() => document.getElementById("lesson-catch-up").hidden &&
      !document.getElementById("lesson-show").disabled, null, { timeout: 30000 });
    for (let k = 2; k < all.length; ++k) {
      await page.click("#lesson-show");
      await waitDone(page, k);
    }
    const expected = replayed("3-power-line", "3-qrs.png");
    assert.equal(await programState(page), expected.state);
    assert.equal(await web.waitForScreen(page, "web_lesson_show_me", expected.screen), 0);
    assert.equal(await page.locator("#lesson-show").isDisabled(), true, "nothing left to show");
  });
});

test("Skip goes on without the step; Start over undoes every step and runs the program afresh", { skip: why || false }, async () => {
  await h.open({}, "?lesson=1-grid", async (page) => {
    const all = await steps(page);
    await page.click("#lesson-show");
    await waitDone(page, 0);
    await page.click("#lesson-skip");
    let now = await marks(page);
    assert.deepEqual(now.map((m) => m.skipped), [false, true, false, false]);
    assert.deepEqual(now.map((m) => m.current), [false, false, true, false]);
    assert.equal(all.length, 4);
    await page.click("#lesson-restart");
    await page.waitForFunction(() => window.ecgsim.lessons.lastState !== null &&
      JSON.parse(window.ecgsim.lessons.lastState).file === "", null, { timeout: 15000 });
    now = await marks(page);
    assert.deepEqual(now.map((m) => m.done || m.skipped), [false, false, false, false]);
    assert.deepEqual(now.map((m) => m.current), [true, false, false, false]);
    // The fresh program is guided as the first was.
    await page.click("#lesson-show");
    await waitDone(page, 0);
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("ecgsim-lesson:1-grid")).done), [0]);
  });
});

// A site copy with a teacher's folder beside the page (and `routes` of the
// test's own, as web.serve takes them).
async function withTeacherSite(files, fn, routes = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "ecg-lesson-site-"));
  try {
    fs.cpSync(web.site, dir, { recursive: true });
    fs.mkdirSync(path.join(dir, "teacher"));
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, "teacher", name), bytes);
    const served = await web.serve(dir, routes);
    try {
      await fn(served.url);
    } finally {
      served.server.close();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const teacherLesson = [
  "title A teacher's own lesson",
  "needs class_a.dat",
  "needs ptb_mi.dat",
  "say Two records of the PTB file under a name of the class's own.",
  "step Choose the class's file",
  "key f",
  "type class_a.dat",
  "expect file=class_a.dat screen=\"main menu\"",
  "step Detect the QRS complex",
  "key n",
  "key d",
  "expect screen=\"qrs report\"",
  "",
].join("\n");

test("a teacher's lesson at a relative address brings its record files to a fresh browser, asking before one replaces", { skip: why || false }, async () => {
  const ptb = fs.readFileSync(path.join(web.root, "samples/ptb_mi.dat"));
  const twoRecords = web.recordFile(2);
  await withTeacherSite({ "lesson.txt": teacherLesson, "class_a.dat": twoRecords, "ptb_mi.dat": ptb.subarray(0, 3 * 1881) }, async (url) => {
    const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 } });
    try {
      const page = await context.newPage();
      const errors = [];
      page.on("pageerror", (e) => errors.push(e.message));
      const asked = [];
      page.on("dialog", (d) => {
        asked.push(d.message());
        d.dismiss();
      });
      await page.goto(url + "?lesson=teacher/lesson.txt");
      await page.waitForFunction(() => window.ecgsim && window.ecgsim.files.names().includes("class_a.dat"), null, { timeout: 15000 });
      // class_a.dat is new; the lesson's ptb_mi.dat differs from the sample,
      // and the student kept the sample.
      assert.deepEqual(asked, ["This lesson brings its own ptb_mi.dat. Replace the sample ptb_mi.dat with the lesson's copy?"]);
      const folder = await page.evaluate(() => ({
        a: Array.from(window.ecgsim.files.FS.readFile("/work/class_a.dat")).length,
        ptb: window.ecgsim.files.FS.readFile("/work/ptb_mi.dat").length,
        said: document.getElementById("file-message").textContent,
      }));
      assert.deepEqual([folder.a, folder.ptb], [2 * 1881, 5 * 1881]);
      assert.match(folder.said, /added class_a\.dat.*Kept your own ptb_mi\.dat/);
      const all = await steps(page);
      for (let k = 0; k < all.length; ++k) {
        await page.click("#lesson-show");
        await waitDone(page, k);
      }
      assert.equal(JSON.parse(await programState(page)).file, "class_a.dat");
      assert.deepEqual(errors, []);
    } finally {
      await context.close();
    }
  });
});

// A teacher's lesson as a teacher writes it: its first expect already
// holds when the lesson starts, and so does the second once the first is done.
const naturalLesson = [
  "title A teacher's natural lesson",
  "needs class_a.dat",
  "step Choose the class's file",
  "say Press F, type class_a.dat and press Enter.",
  "key f",
  "type class_a.dat",
  "expect screen=\"main menu\"",
  "ask Which file does the program read now?",
  "answer default.dat, a copy of class_a.dat.",
  "step Choose it once more",
  "key f",
  "type class_a.dat",
  "expect screen=\"main menu\" file=class_a.dat",
  "",
].join("\n");

// The program waits with nothing queued, and the lesson has looked at what
// it last took.
function settled(page) {
  return page.waitForFunction(() => {
    const { input, lessons } = window.ecgsim;
    return input.waiting() && input.queue.length === 0 && !lessons.queued && lessons.lastActs === input.acts;
  }, null, { timeout: 15000, polling: 50 });
}

test("a step is done by the student: not before an input of theirs, one step an input; done steps keep their words", { skip: why || false }, async () => {
  await withTeacherSite({ "lesson.txt": naturalLesson, "class_a.dat": web.recordFile(2) }, async (url) => {
    const context = await h.browser.newContext({ hasTouch: true, isMobile: true, viewport: { width: 360, height: 640 } });
    try {
      const page = await web.openSimulator(context, url + "?lesson=teacher/lesson.txt");
      const all = await steps(page);
      assert.equal(all.length, 2);
      await page.waitForFunction(() => window.ecgsim.files.names().includes("class_a.dat"), null, { timeout: 15000 });
      await settled(page);
      // The main menu holds the first expect: still the student's to do.
      assert.deepEqual((await marks(page)).map((m) => m.done), [false, false]);
      await page.locator("#screen").focus();
      for (const c of all[0].input) await press(page, c);
      await waitDone(page, 0);
      await settled(page);
      // The same input does not also complete the next step, whose expect
      // now holds as well.
      assert.deepEqual((await marks(page)).map((m) => m.done), [true, false]);
      const step = (k) => page.locator(`#lesson-steps li[data-step="${k}"] details`);
      // The step just done stays open beside the picture it asked about.
      assert.equal(await step(0).evaluate((d) => d.open), true);
      assert.equal(await step(0).locator(".question").isVisible(), true);
      await page.locator("#screen").focus();
      for (const c of all[1].input) await press(page, c);
      await waitDone(page, 1);
      // Folded now, its words still there, and opened again with one tap.
      assert.equal(await step(0).evaluate((d) => d.open), false);
      assert.equal(await step(0).locator(".question").textContent(), "Question: Which file does the program read now?");
      await step(0).locator("summary").tap();
      assert.equal(await step(0).locator(".question").isVisible(), true);
      for (const p of all[0].paragraphs) assert.ok((await step(0).textContent()).includes(p), p);
      assert.deepEqual(page.errors, []);
    } finally {
      await context.close();
    }
  });
});

// A lesson with a question in words and one answered with a number.
const askingLesson = [...askingLines, ""].join("\n");

test("answers typed on a phone are kept as typed: a number field read by the module, a reload and a second tab", { skip: why || false }, async () => {
  await withTeacherSite({ "lesson.txt": askingLesson, "class_a.dat": web.recordFile(2) }, async (url) => {
    const context = await h.browser.newContext({ hasTouch: true, isMobile: true, viewport: { width: 360, height: 640 } });
    try {
      const address = url + "?lesson=teacher/lesson.txt";
      const page = await web.openSimulator(context, address);
      await steps(page);
      const words = page.getByLabel("Your answer", { exact: true });
      const number = page.getByLabel("Your answer, in mV");
      // Each question's field sits under it.
      assert.equal(await words.getAttribute("aria-describedby"), "lesson-question-0-0");
      assert.equal(await page.locator("#lesson-question-0-1").textContent(), "Question: How tall is the R wave?");
      await words.tap();
      await page.keyboard.type("Its amplitude\nand its time.");
      // What the module cannot read as a number is said under the field.
      const hint = page.locator("#lesson-steps .answer-hint").nth(1);
      for (const [typed, said] of [["about 1.5", /Not read as a number/], ["1,47 mV", /^$/], ["1.5 volts", /Not read as a number/]]) {
        await number.fill(typed);
        assert.match(await hint.textContent(), said, typed);
      }
      await number.fill("1.47");
      // Nothing the student typed went to the program.
      assert.equal(await page.evaluate(() => window.ecgsim.screen.input.acts), 0);

      const other = await web.openSimulator(context, address);
      await steps(other);
      assert.equal(await other.getByLabel("Your answer, in mV").inputValue(), "1.47");
      // Typed in the first tab, seen in the second without a reload.
      await number.fill("1.49");
      await other.waitForFunction(() => document.getElementById("lesson-answer-0-1").value === "1.49", null, { timeout: 5000 });

      await page.reload();
      await steps(page);
      assert.equal(await page.getByLabel("Your answer", { exact: true }).inputValue(), "Its amplitude\nand its time.");
      assert.equal(await page.getByLabel("Your answer, in mV").inputValue(), "1.49");
      // Doing the step keeps the field and its words.
      await page.locator("#lesson-show").tap();
      await waitDone(page, 0);
      assert.equal(await page.getByLabel("Your answer, in mV").inputValue(), "1.49");
      assert.deepEqual(page.errors, []);
      assert.deepEqual(other.errors, []);
    } finally {
      await context.close();
    }
  });
});

test("each step done keeps its screen, the bench's figures and who did it, through a reload", { skip: why || false }, async () => {
  await withTeacherSite({ "lesson.txt": askingLesson, "class_a.dat": web.recordFile(2) }, async (url) => {
    const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 } });
    try {
      const page = await web.openSimulator(context, url + "?lesson=teacher/lesson.txt");
      const all = await steps(page);
      await page.click("#lesson-show");
      await waitDone(page, 0);
      await page.locator("#screen").focus();
      for (const c of all[1].input) await press(page, c);
      await waitDone(page, 1);
      await page.waitForFunction(() => window.ecgsim.lessons.moments[1]?.bench !== null, null, { timeout: 15000 });
      // The kept picture is the canvas as the step ended, pixel for pixel.
      const same = await page.evaluate(async () => {
        const img = new Image();
        img.src = window.ecgsim.lessons.moments[1].screen;
        await img.decode();
        const c = document.createElement("canvas");
        [c.width, c.height] = [img.width, img.height];
        c.getContext("2d").drawImage(img, 0, 0);
        const kept = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
        const live = window.ecgsim.screen.canvas.getContext("2d").getImageData(0, 0, 640, 480).data;
        return { size: [img.width, img.height], equal: kept.length === live.length && kept.every((v, i) => v === live[i]) };
      });
      assert.deepEqual(same, { size: [640, 480], equal: true });
      await page.reload();
      await steps(page);
      const kept = await page.evaluate(() => window.ecgsim.lessons.moments);
      assert.deepEqual([kept[0].by, kept[1].by], ["show me", "student"]);
      assert.ok(kept[0].screen.startsWith("data:image/png;base64,"));
      // The first step chose the file, before any Simulate: no plots yet.
      assert.deepEqual(kept[0].bench.plots, {});
      const bench = kept[1].bench;
      assert.match(bench.plots.trace, /^<svg/);
      assert.deepEqual(bench.words.find(([name]) => name === "Noise"), ["Noise", "none (code 4)"]);
      assert.deepEqual([bench.codes.lead, bench.codes.noise], [1, 4]);
      assert.ok(Array.isArray(bench.seeds));
      assert.ok(Date.parse(kept[0].at) <= Date.parse(kept[1].at));
      assert.deepEqual(page.errors, []);
    } finally {
      await context.close();
    }
  });
});

test("a lesson's record file that is no record file is refused by the lab module's check, in ecg-tool's words", { skip: why || false }, async () => {
  const odd = Buffer.from(web.recordFile(2));
  odd.writeInt16LE(-1, 1881 + 957);  // record 1's V4 count
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "ecg-lesson-odd-"));
  fs.writeFileSync(path.join(dir, "odd.dat"), odd);
  const info = spawnSync(web.tool, ["info", path.join(dir, "odd.dat")], { encoding: "utf8" });
  fs.rmSync(dir, { recursive: true, force: true });
  assert.equal(info.status, 2);
  const reason = /does not look like a record file \((.*)\); --force/.exec(info.stderr)[1];
  const lesson = teacherLesson.replace("needs ptb_mi.dat", "needs odd.dat");
  await withTeacherSite({ "lesson.txt": lesson, "class_a.dat": web.recordFile(2), "odd.dat": odd }, async (url) => {
    const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 } });
    try {
      // Every text the lesson's status line shows, however soon the next replaces it.
      await context.addInitScript(() => {
        window.statusSeen = [];
        new MutationObserver(() => {
          const el = document.getElementById("lesson-status");
          if (el && el.textContent) window.statusSeen.push(el.textContent);
        }).observe(document, { subtree: true, childList: true, characterData: true });
      });
      const page = await web.openSimulator(context, url + "?lesson=teacher/lesson.txt");
      await page.waitForFunction(() => window.ecgsim.files.names().includes("class_a.dat"), null, { timeout: 15000 });
      await page.waitForFunction(() => window.statusSeen.some((t) => /odd\.dat is refused/.test(t)), null, { timeout: 15000 });
      const seen = await page.evaluate(() => window.statusSeen);
      assert.ok(seen.includes(`The lesson's odd.dat is refused: it does not look like a record file (${reason}).`), seen.join("\n"));
      assert.equal(await page.evaluate(() => window.ecgsim.files.names().includes("odd.dat")), false);
      assert.deepEqual(page.errors, []);
    } finally {
      await context.close();
    }
  });
});

test("a lesson that cannot run says why, with the line; an address elsewhere is refused", { skip: why || false }, async () => {
  await withTeacherSite({ "bad.txt": "title Bad\nstep One\nkee f\n" }, async (url) => {
    const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 } });
    try {
      const page = await web.openSimulator(context, url + "?lesson=teacher/bad.txt");
      await page.waitForFunction(() => document.querySelector(".lesson-errors li"), null, { timeout: 15000 });
      assert.equal(await page.locator(".lesson-errors li").textContent(),
        "teacher/bad.txt:3: unknown command 'kee'; did you mean key?");
      assert.equal(await page.locator("#lesson-show").isVisible(), false);
      await page.goto(url + "?lesson=https://elsewhere.example/lesson.txt");
      await page.waitForFunction(() => document.querySelector(".lesson-errors li"));
      assert.match(await page.locator(".lesson-errors li").textContent(), /relative address of a lesson file on this site/);
      await page.goto(url + "?lesson=no-such-lesson");
      await page.waitForFunction(() => document.querySelector(".lesson-errors li"));
      assert.match(await page.locator(".lesson-errors li").textContent(), /no-such-lesson\/lesson\.txt could not be loaded: HTTP 404/);
      assert.deepEqual(page.errors, []);
    } finally {
      await context.close();
    }
  });
});

test("a lesson's address that leads to another site is refused; a lesson as large as ecg-tool takes loads, a larger one is refused before its body", { skip: why || false }, async () => {
  // Another origin (another port) that would serve a lesson to anyone.
  const foreignLesson = "title Not this site's\nstep Press\nkey n\nexpect screen=\"next menu\"\n";
  const foreignDir = fs.mkdtempSync(path.join(os.tmpdir(), "ecg-foreign-"));
  const foreign = await web.serve(foreignDir, {
    "/lesson.txt": (req, res) => {
      res.writeHead(200, { "content-type": "text/plain", "access-control-allow-origin": "*" });
      res.end(foreignLesson);
    },
  });
  // 300 KB: more than the page once took, within ecg-tool's 1 MiB.
  const large = "title A long lesson\n" + "say " + "words ".repeat(50000) + "\nstep Press\nkey n\nexpect screen=\"next menu\"\n";
  let bodySent = 0;
  const routes = {
    "/teacher/away.txt": (req, res) => {
      res.writeHead(302, { location: foreign.url + "lesson.txt" });
      res.end();
    },
    // Announces 100 MB, sends a little and never ends: read no further.
    "/teacher/huge.txt": (req, res) => {
      res.writeHead(200, { "content-type": "text/plain", "content-length": String(100 << 20) });
      res.write("title Huge\n");
      bodySent += 11;
    },
  };
  try {
    await withTeacherSite({ "large.txt": large }, async (url) => {
      const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 } });
      try {
        const page = await web.openSimulator(context, url + "?lesson=teacher/away.txt");
        await page.waitForFunction(() => document.querySelector(".lesson-errors li"), null, { timeout: 15000 });
        assert.match(await page.locator(".lesson-errors li").textContent(),
          /teacher\/away\.txt could not be loaded: its address led to another site \(http:\/\/127\.0\.0\.1:\d+\/lesson\.txt\)/);
        assert.notEqual(await page.locator("#lesson-title").textContent(), "Not this site's");
        assert.equal(await page.locator("#lesson-show").isVisible(), false);

        await page.goto(url + "?lesson=teacher/large.txt");
        assert.equal((await steps(page)).length, 1);

        await page.goto(url + "?lesson=teacher/huge.txt");
        await page.waitForFunction(() => document.querySelector(".lesson-errors li"), null, { timeout: 15000 });
        assert.match(await page.locator(".lesson-errors li").textContent(),
          /teacher\/huge\.txt could not be loaded: larger than 1048576 bytes, the most a lesson's file may be/);
        assert.equal(bodySent, 11);
        assert.deepEqual(page.errors, []);
      } finally {
        await context.close();
      }
    }, routes);
  } finally {
    foreign.server.close();
    fs.rmSync(foreignDir, { recursive: true, force: true });
  }
});

test("the lesson panel by touch: taps on Show me and Skip, a step done with the on-screen keys", { skip: why || false }, async () => {
  await h.open({ hasTouch: true, isMobile: true, viewport: { width: 900, height: 1200 } }, "?lesson=2-muscle-noise", async (page) => {
    const all = await steps(page);
    await page.tap("#lesson-show");
    await waitDone(page, 0);
    // Step 2 by the on-screen keys: N, N, 0, Enter.
    for (const key of ["n", "n", "0"]) {
      await page.tap(`#keys button[data-key="${key}"]`);
      await page.waitForFunction(() => window.ecgsim.input.waiting() && window.ecgsim.input.queue.length === 0);
    }
    await page.tap('#keys button[data-code="Enter"]');
    await waitDone(page, 1);
    await page.tap("#lesson-skip");
    const now = await marks(page);
    assert.deepEqual(now.map((m) => m.done), [true, true, false, false, false]);
    assert.deepEqual(now.map((m) => m.current), [false, false, false, true, false]);
    assert.equal(all.length, 5);
  });
});

test("the list of lessons: each shipped lesson's title, goal and length, opened or copied as a link", { skip: why || false }, async () => {
  const context = await h.browser.newContext({ viewport: { width: 1200, height: 900 } });
  try {
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: h.url.replace(/\/$/, "") });
    const page = await context.newPage();
    const errors = [];
    page.on("pageerror", (e) => errors.push(e.message));
    const start = h.log.length;
    await page.goto(h.url + "lessons.html");
    await page.waitForFunction(() => document.getElementById("lesson-list").getAttribute("aria-busy") === "false");
    // The list is the build's index alone: no lesson file is read here.
    const fetched = h.log.slice(start).map((r) => r.path);
    assert.ok(fetched.includes("/lessons/index.json"), fetched.join(" "));
    assert.deepEqual(fetched.filter((p) => /lesson\.txt$/.test(p)), []);
    const shown = await page.evaluate(() => Array.from(document.querySelectorAll("#lesson-list > li"), (li) => ({
      name: li.dataset.lesson,
      title: li.querySelector("h2")?.textContent,
      goal: li.querySelector(".goal")?.textContent,
      length: li.querySelector(".length")?.textContent,
    })));
    const names = fs.readdirSync(path.join(web.root, "lessons")).filter((n) => fs.existsSync(path.join(lessonDir(n), "lesson.txt"))).sort();
    assert.deepEqual(shown.map((s) => s.name), names);
    assert.ok(names.length >= 6);
    for (const s of shown) {
      const text = fs.readFileSync(path.join(lessonDir(s.name), "lesson.txt"), "utf8");
      assert.equal(s.title, /^title (.*)$/m.exec(text)[1]);
      assert.equal(s.goal, /^say (.*)$/m.exec(text)[1]);
      const count = (re) => (text.match(re) || []).length;
      assert.equal(s.length, `${count(/^step /gm)} steps, ${count(/^ask /gm)} questions`);
    }
    await page.click('#lesson-list > li[data-lesson="6-qrs-detection"] button');
    await page.waitForFunction(() => /Copied/.test(document.getElementById("index-status").textContent));
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.equal(copied, h.url + "?lesson=6-qrs-detection");
    // The link opens that lesson beside the screen.
    await page.click('#lesson-list > li[data-lesson="6-qrs-detection"] h2 a');
    await page.waitForFunction(() => document.getElementById("lesson-title")?.textContent.startsWith("QRS detection"), null, { timeout: 15000 });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test("the lesson panel and the list of lessons for the keyboard and screen readers: in order, announced, no axe-core violations", { skip: why || false }, async () => {
  const axe = fs.readFileSync(path.join(web.root, "node_modules/axe-core/axe.min.js"), "utf8");
  const violations = (page) => page.evaluate(async () => {
    const r = await window.axe.run(document);
    return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
  });
  await h.open({}, "?lesson=4-base-line-drift", async (page) => {
    await steps(page);
    // The lesson is the first thing beside the screen.
    await page.locator("#screen").focus();
    await page.keyboard.press("F6");
    const focusedId = () => page.evaluate(() => document.activeElement.id);
    assert.equal(await focusedId(), "lesson-show");
    await page.keyboard.press("Tab");
    assert.equal(await focusedId(), "lesson-skip");
    // Show me by the keyboard; the step's end is announced and the keys
    // go back to the screen.
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    await waitDone(page, 0);
    await page.waitForFunction(() => /Step 1 done\. Now step 2/.test(document.getElementById("announce").textContent));
    await page.waitForFunction(() => document.activeElement.id === "screen");
    assert.equal(await page.locator('#lesson-steps li[aria-current="step"] .step-text').textContent(),
      "Add base-line drift and simulate");
    await page.addScriptTag({ content: axe });
    assert.deepEqual(await violations(page), []);
  });
  const context = await h.browser.newContext({ viewport: { width: 1200, height: 900 } });
  try {
    const page = await context.newPage();
    await page.goto(h.url + "lessons.html");
    await page.waitForFunction(() => document.getElementById("lesson-list").getAttribute("aria-busy") === "false");
    assert.equal(await page.locator("h1").textContent(), "Guided lessons");
    await page.addScriptTag({ content: axe });
    assert.deepEqual(await violations(page), []);
  } finally {
    await context.close();
  }
});

test("offline after one visit: every shipped lesson and the list of lessons, fetched by the worker after the first screen", { skip: why || false }, async () => {
  const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 } });
  try {
    // Who asked for each file: the page itself, or its service worker.
    const byPage = [], byWorker = new Set();
    context.on("request", (r) => {
      const p = new URL(r.url()).pathname;
      if (r.serviceWorker()) byWorker.add(p);
      else byPage.push(p);
    });
    await context.addInitScript(() => {
      const register = navigator.serviceWorker.register.bind(navigator.serviceWorker);
      navigator.serviceWorker.register = (...args) => {
        window.registeredAt = performance.now();
        return register(...args);
      };
    });
    const page = await web.openSimulator(context, h.url);
    await page.evaluate(async () => {
      await navigator.serviceWorker.ready;
      if (!navigator.serviceWorker.controller) {
        await new Promise((r) => navigator.serviceWorker.addEventListener("controllerchange", r, { once: true }));
      }
    });
    // The worker, registered after the first frame, fetched the lessons; the
    // page fetched none of them.
    const times = await page.evaluate(() => ({ registered: window.registeredAt, first: window.ecgsim.video.presents[0] }));
    assert.ok(times.registered > times.first, JSON.stringify(times));
    const lessons = web.lessonFiles();
    assert.deepEqual(lessons.filter((f) => !byWorker.has(f)), [], "kept for offline use");
    assert.deepEqual(byPage.filter((p) => lessons.includes(p)), []);
    await context.setOffline(true);
    const names = fs.readdirSync(path.join(web.root, "lessons")).filter((n) => fs.existsSync(path.join(lessonDir(n), "lesson.txt"))).sort();
    for (const name of names) {
      await page.goto(h.url + `?lesson=${name}`);
      await page.waitForFunction(() => window.ecgsim && window.ecgsim.video.presents.length >= 2);
      const all = await steps(page);
      assert.ok(all.length > 0, name);
      assert.equal(await page.locator(".lesson-errors").count(), 0, name);
    }
    // The last lesson opened offline goes on as online.
    await page.click("#lesson-show");
    await waitDone(page, 0);
    // The list of lessons is its own page offline too, not the simulator.
    await page.goto(h.url + "lessons.html");
    await page.waitForFunction(() => document.getElementById("lesson-list")?.getAttribute("aria-busy") === "false");
    assert.equal(await page.locator("#lesson-list > li").count(), names.length);
    assert.deepEqual(page.errors, []);
  } finally {
    await context.close();
  }
});
