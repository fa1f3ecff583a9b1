// The lesson in a learning platform: `ecg-tool lesson pack` makes the SCORM
// packages (1.2 and 2004) of a small lesson, each served unzipped beside a
// host page that plays the platform's side with scorm-again's API of that
// version (window.API, window.API_1484_11) and frames the package's launch
// page. A student does a step and answers; the API then holds the status,
// the score the lesson module gave, the interactions and the place; a
// relaunch from that place in a fresh browser resumes at the same step with
// the answer, finishing the lesson completes it, and an answer revealed in
// one session counts against the score in every later one. Outside a
// platform the page never imports scorm.js.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { spawnSync } from "node:child_process";

import * as web from "../../testkit/browser.mjs";

const scormAgain = path.join(web.root, "node_modules/scorm-again/dist");
const why = web.missing() || (!fs.existsSync(web.tool) && `${web.tool}: not built`) ||
  (!fs.existsSync(path.join(scormAgain, "scorm12.js")) && "scorm-again: not installed (npm ci)") || null;

const LAUNCH = "index.html?lesson=lesson/lesson.txt";
const LESSON = `title Two steps for the platform
needs mit100_normal.dat
seed 1000
step Choose the record file
key f
type mit100_normal.dat
expect file=mit100_normal.dat screen="main menu"
ask number s 0.05 How long is one record?
answer 1.84 s, 230 samples at 125 a second.
step Open the next menu
key n
expect screen="next menu"
ask Which items does this menu hold?
answer Simulate, Lead Selection, Noise, Filter, Main Menu and Detect QRS.
`;

// Each version's platform side: scorm-again's API, the names of its calls
// and of the data the lesson reports, read back from its data model.
const VERSIONS = {
  "1.2": {
    script: "scorm12.js", make: "Scorm12API", api: "API", calls: ["LMSInitialize", "LMSCommit", "LMSFinish", "LMSSetValue"],
    status: (c) => c.core.lesson_status, raw: (c) => c.core.score.raw, scaled: () => undefined, location: (c) => c.core.lesson_location,
    exit: (c) => c.core.exit, time: (c) => c.core.session_time, timeName: "cmi.core.session_time",
    sentTime: /^\d{4}:\d{2}:\d{2}\.\d{2}$/, heldTime: /^\d{2,4}:\d{2}:\d{2}(\.\d{1,2})?$/,
    response: "student_response", text: "fill-in", wrong: "wrong", stayed: "", responseMax: 255,
    resume: (c) => ({ core: { entry: "resume", lesson_location: c.core.lesson_location }, suspend_data: c.suspend_data }),
  },
  "2004": {
    script: "scorm2004.js", make: "Scorm2004API", api: "API_1484_11", calls: ["Initialize", "Commit", "Terminate", "SetValue"],
    status: (c) => c.completion_status, raw: (c) => c.score.raw, scaled: (c) => Number(c.score.scaled), location: (c) => c.location,
    exit: (c) => c.exit, time: (c) => c.session_time, timeName: "cmi.session_time",
    sentTime: /^PT\d+H\d+M\d+(\.\d{1,2})?S$/, heldTime: /^P/,
    response: "learner_response", text: "long-fill-in", wrong: "incorrect", stayed: "normal", responseMax: 4000,
    resume: (c) => ({ entry: "resume", location: c.location, suspend_data: c.suspend_data }),
  },
};

// The platform: the version's API, seeded from ?seed= (what an earlier
// session left) before the package's page is framed; its calls counted and
// the values set kept as sent.
const host = (v, pkg) => `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>platform</title>
<script src="${v.script}"></script></head><body>
<script>
const api = window.${v.api} = new ${v.make}({ autocommit: false, lmsCommitUrl: false, logLevel: 5 });
const seed = new URLSearchParams(location.search).get("seed");
if (seed) api.loadFromJSON(JSON.parse(seed), "cmi");
window.calls = [];
window.sent = {};
for (const name of ${JSON.stringify(v.calls)}) {
  const f = api[name].bind(api);
  api[name] = (a, b) => {
    window.calls.push(name);
    if (name === "${v.calls[3]}") window.sent[a] = b;
    return f(a, b);
  };
}
window.held = () => ({ ...JSON.parse(JSON.stringify(api.cmi)), sent: window.sent });
</script>
<iframe id="sco" title="lesson" src="${pkg}/${LAUNCH}" width="1300" height="1000"></iframe>
</body></html>`;

let dir, served, browser;

before(async () => {
  if (why) return;
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "ecg-scorm-"));
  const lesson = path.join(dir, "two-steps");
  fs.mkdirSync(lesson);
  fs.writeFileSync(path.join(lesson, "lesson.txt"), LESSON);
  fs.copyFileSync(path.join(web.root, "lessons/1-grid/mit100_normal.dat"), path.join(lesson, "mit100_normal.dat"));
  const root = path.join(dir, "root");
  for (const [version, v] of Object.entries(VERSIONS)) {
    const zip = path.join(dir, `two-steps-${version}.zip`);
    const pack = spawnSync(web.tool, ["lesson", "pack", lesson, "-o", zip, "--scorm", version, "--site", web.site], { encoding: "utf8" });
    assert.equal(pack.status, 0, pack.stderr);
    const unzip = spawnSync("python3", ["-m", "zipfile", "-e", zip, path.join(root, `pkg${version}`)], { encoding: "utf8" });
    assert.equal(unzip.status, 0, unzip.stderr);
    fs.copyFileSync(path.join(scormAgain, v.script), path.join(root, v.script));
    fs.writeFileSync(path.join(root, `host${version}.html`), host(v, `pkg${version}`));
  }
  fs.writeFileSync(path.join(root, "blank.html"), '<!doctype html><html lang="en"><title>blank</title></html>');
  served = await web.serve(root);
  browser = await web.launch();
});

after(async () => {
  if (browser) await browser.close();
  if (served) served.server.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// The platform's page and the lesson's frame, once the lesson shows its steps.
async function launch(context, version, seed) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("dialog", (d) => d.accept());
  await page.goto(served.url + `host${version}.html` + (seed ? `?seed=${encodeURIComponent(JSON.stringify(seed))}` : ""));
  const frame = page.frameLocator("#sco");
  await frame.locator("#lesson-steps li").first().waitFor({ timeout: 20000 });
  const sco = page.frames().find((f) => f.url().includes(`/pkg${version}/index.html`));
  await sco.waitForFunction(() => window.ecgsim && window.ecgsim.video.presents.length >= 2 && window.ecgsim.lessons);
  // The session has begun once the platform was asked.
  await page.waitForFunction((name) => window.calls.includes(name), VERSIONS[version].calls[0]);
  return { page, frame, sco, errors };
}

// What the platform holds, as the LMS side reads its data model.
function held(page) {
  return page.evaluate(() => window.held());
}

// The student leaves: the lesson's page goes (pagehide) and the platform's
// stays, holding what it was told.
async function leave(page, version) {
  await page.evaluate(() => { document.getElementById("sco").src = "about:blank"; });
  await page.waitForFunction((name) => window.calls.includes(name), VERSIONS[version].calls[2]);
}

async function keys(sco, list) {
  await sco.locator("#screen").focus();
  for (const k of list) {
    if (k.length === 1 || k === "Enter") await sco.page().keyboard.press(k);
    else await sco.page().keyboard.type(k, { delay: 20 });
    await sco.waitForFunction(() => window.ecgsim.input.waiting() && window.ecgsim.input.queue.length === 0);
  }
}

async function waitDone(sco, k) {
  await sco.waitForFunction((k) => document.querySelector(`#lesson-steps li[data-step="${k}"]`)?.dataset.done === "true",
    k, { timeout: 30000, polling: 50 });
}

const interaction = (cmi, n) => cmi.interactions[String(n)];

for (const [version, v] of Object.entries(VERSIONS))
test(`in a SCORM ${version} platform: status, score, answers and place told; a relaunch resumes there and completes the lesson`, { skip: why || false }, async () => {
  // The first session: step 1 by the student's keys, a wrong number answer.
  let first;
  {
    const context = await browser.newContext({ viewport: { width: 1400, height: 1100 } });
    const { page, sco, errors } = await launch(context, version);
    await keys(sco, ["f", "mit100_normal.dat", "Enter"]);
    await waitDone(sco, 0);
    await sco.locator("#lesson-answer-0-0").fill("2.5");
    await leave(page, version);
    first = await held(page);
    assert.deepEqual(errors, [], "errors on the page");
    await context.close();
  }
  assert.equal(v.status(first), "incomplete");
  // One step of two by the student, the number answer wrong: 1 of 3.
  assert.equal(String(v.raw(first)), "33");
  if (version === "2004") assert.equal(v.scaled(first), 0.33);
  assert.equal(v.location(first), "step 2");
  assert.equal(v.exit(first), "suspend");
  // Session time as the version writes it (HHHH:MM:SS.SS, PT#H#M#S), taken by the platform.
  assert.match(first.sent[v.timeName], v.sentTime);
  assert.match(v.time(first), v.heldTime);
  assert.ok(first.suspend_data.length > 0 && first.suspend_data.length <= 4096, first.suspend_data);
  assert.equal(interaction(first, 0).id, "step1-question1");
  assert.equal(interaction(first, 0).type, "numeric");
  assert.equal(interaction(first, 0)[v.response], "2.5");
  assert.equal(interaction(first, 0).result, v.wrong);
  assert.equal(interaction(first, 1).type, v.text);
  assert.equal(interaction(first, 1)[v.response], "");

  // The relaunch, in a fresh browser: only the platform knows the place.
  const context = await browser.newContext({ viewport: { width: 1400, height: 1100 } });
  const { page, frame, sco, errors } = await launch(context, version, v.resume(first));
  await sco.waitForFunction(() => window.ecgsim.lessons.current === 1);
  assert.equal(await frame.locator('#lesson-steps li[data-step="0"]').getAttribute("data-done"), "true");
  assert.equal(await frame.locator('#lesson-steps li[data-step="1"]').getAttribute("aria-current"), "step");
  assert.equal(await frame.locator("#lesson-answer-0-0").inputValue(), "2.5");
  // The fresh program is brought to the place, then step 2 by Show me and
  // the answers put right.
  await frame.locator("#lesson-catch-up").click();
  await sco.waitForFunction(() => document.getElementById("lesson-catch-up").hidden && !window.ecgsim.lessons.playing);
  await frame.locator("#lesson-show").click();
  await waitDone(sco, 1);
  await frame.locator('#lesson-steps li[data-step="0"] summary').click();  // a done step folds
  await frame.locator("#lesson-answer-0-0").fill("1.84");
  const long = "Simulate, Lead Selection, Noise,\nFilter, Main Menu and Detect QRS. ".repeat(8);
  await frame.locator("#lesson-answer-1-0").fill(long);
  await leave(page, version);
  const second = await held(page);
  assert.deepEqual(errors, [], "errors on the page");
  await context.close();
  assert.equal(v.status(second), "completed");
  // Step 1 by the student, step 2 by Show me, the number right: 2 of 3.
  assert.equal(String(v.raw(second)), "66");
  if (version === "2004") assert.equal(v.scaled(second), 0.66);
  assert.equal(v.exit(second), v.stayed);
  assert.equal(interaction(second, 0).result, "correct");
  assert.equal(interaction(second, 0)[v.response], "1.84");
  // A long answer on one line, cut to what the version holds.
  const response = interaction(second, 1)[v.response];
  assert.equal(response.length, Math.min(v.responseMax, long.trim().replace(/\s*\n\s*/g, " ").length));
  assert.ok(!/[\r\n]/.test(response), response);
  assert.ok(long.trim().replace(/\s*\n\s*/g, " ").startsWith(response), response);
  const place = JSON.parse(second.suspend_data);
  assert.equal(place.c, 2);

  // A third session reveals the number question's answer: right as it is,
  // it no longer counts, here and in every session after.
  let third;
  {
    const context = await browser.newContext({ viewport: { width: 1400, height: 1100 } });
    const { page, frame, sco, errors } = await launch(context, version, v.resume(second));
    await sco.waitForFunction(() => window.ecgsim.lessons.current === 2);
    await frame.locator('#lesson-steps li[data-step="0"] summary').click();
    assert.equal(await frame.locator("#lesson-answer-0-0").inputValue(), "1.84");
    await frame.locator('#lesson-steps li[data-step="0"] button', { hasText: "Reveal" }).click();
    await frame.locator('#lesson-steps li[data-step="0"] .revealed-answer').waitFor();
    await leave(page, version);
    third = await held(page);
    assert.deepEqual(errors, [], "errors on the page");
    await context.close();
  }
  assert.equal(interaction(third, 0).result, v.wrong);
  // Step 1 by the student of 3: 1 of 3.
  assert.equal(String(v.raw(third)), "33");
  const context4 = await browser.newContext({ viewport: { width: 1400, height: 1100 } });
  try {
    const { page, frame, sco, errors } = await launch(context4, version, v.resume(third));
    await sco.waitForFunction(() => window.ecgsim.lessons.current === 2);
    await frame.locator('#lesson-steps li[data-step="0"] summary').click();
    assert.ok(await frame.locator('#lesson-steps li[data-step="0"] .revealed-answer').isVisible());
    await leave(page, version);
    assert.equal(String(v.raw(await held(page))), "33");
    assert.deepEqual(errors, [], "errors on the page");
  } finally {
    await context4.close();
  }
});

test("outside a platform the packaged page runs as the site does and never imports scorm.js", { skip: why || false }, async () => {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1100 } });
  try {
    const page = await web.openSimulator(context, served.url + "pkg1.2/" + LAUNCH);
    await page.waitForFunction(() => document.querySelectorAll("#lesson-steps li").length === 2, null, { timeout: 20000 });
    await keys(page.mainFrame(), ["f", "mit100_normal.dat", "Enter"]);
    await waitDone(page.mainFrame(), 0);
    assert.equal(await page.evaluate(() => window.ecgsim.lessons.platform ?? null), null);
    // The page's own requests (the service worker may keep it for later).
    const fetched = await page.evaluate(() => performance.getEntriesByType("resource").map((e) => e.name));
    assert.ok(fetched.some((u) => u.endsWith("/lessons.js")), "the page's resource list holds its lesson module");
    assert.ok(!fetched.some((u) => u.endsWith("/scorm.js")), "scorm.js fetched outside a platform");
    assert.deepEqual(page.errors, [], "errors on the page");
  } finally {
    await context.close();
  }
});

test("what the run-time's strings hold: its timespans, a response on one line cut to 255, the place within 4,096", { skip: why || false }, async () => {
  const context = await browser.newContext();
  try {
    const page = await context.newPage();
    await page.goto(served.url + "blank.html");
    // The package's own module, asked in the page.
    const got = await page.evaluate(async () => {
      const { timespan, duration, cut, suspendData, readSuspendData } = await import("./pkg1.2/scorm.js");
      const moments = { 0: { by: "student", at: "2027-01-04T10:00:00.000Z" }, 1: { by: "show me", at: "2027-01-04T10:05:00.000Z" } };
      const place = { steps: 4, current: 3, done: [0, 1], skipped: [2], revealed: ["1.0"], moments, answers: { "0.0": "1.84", "1.0": "" } };
      const kept = suspendData(place);
      const long = suspendData({ ...place, answers: { "0.0": "1.84", "3.0": "y".repeat(5000) } });
      // A lesson of many steps keeps which were done and how, without when.
      const many = Array.from({ length: 150 }, (_, k) => k);
      const manyAt = Object.fromEntries(many.map((k) => [k, { by: "student", at: "2027-01-04T10:00:00.000Z" }]));
      const crowded = suspendData({ steps: 150, current: 150, done: many, skipped: [], moments: manyAt, answers: {} });
      return {
        spans: [0, 3723456, 59999, -5, 1e12].map(timespan),
        durations: [0, 3723456, 59999, 90061000].map(duration),
        lines: cut("two\r\nlines \n\n and more"),
        cutLength: cut("x".repeat(300)).length,
        faces: cut("\u{1F600}".repeat(300)) === "\u{1F600}".repeat(255),
        kept: readSuspendData(kept, 4),
        longLength: long.length,
        crowdedLength: crowded.length,
        crowded: readSuspendData(crowded, 150),
        long: readSuspendData(long, 4),
        others: [readSuspendData(kept, 5), readSuspendData("", 4), readSuspendData("step 3", 4),
          readSuspendData('{"v":1,"n":4,"c":9}', 4)],
        filtered: readSuspendData('{"v":1,"n":4,"c":1,"d":[[0,"s",null],[7,"s",null],"x"],"s":[5,1],"r":[3,"x.1"]}', 4),
        at: moments,
      };
    });
    assert.deepEqual(got.spans, ["0000:00:00.00", "0001:02:03.46", "0000:01:00.00", "0000:00:00.00", "9999:59:59.99"]);
    assert.deepEqual(got.durations, ["PT0H0M0S", "PT1H2M3.46S", "PT0H1M0S", "PT25H1M1S"]);
    assert.equal(got.lines, "two lines and more");
    assert.equal(got.cutLength, 255);
    // A character outside the BMP counts once and is never split.
    assert.ok(got.faces);
    assert.deepEqual(got.kept, {
      current: 3, skipped: [2], answers: { "0.0": "1.84" }, revealed: ["1.0"],
      done: [{ step: 0, by: "student", at: got.at[0].at }, { step: 1, by: "show me", at: got.at[1].at }],
    });
    // Answers that do not fit are left out; the place stays.
    assert.ok(got.longLength <= 4096, `${got.longLength} characters`);
    assert.deepEqual(got.long.answers, {});
    assert.equal(got.long.current, 3);
    assert.ok(got.crowdedLength <= 4096, `${got.crowdedLength} characters`);
    assert.equal(got.crowded.current, 150);
    assert.equal(got.crowded.done.length, 150);
    assert.deepEqual(got.crowded.done[149], { step: 149, by: "student", at: null });
    // Another lesson's place (another count of steps), or none, resumes
    // nothing; steps beyond the lesson are dropped.
    assert.deepEqual(got.others, [null, null, null, null]);
    assert.deepEqual(got.filtered, { current: 1, done: [{ step: 0, by: "student", at: null }], skipped: [1], answers: {}, revealed: [] });
  } finally {
    await context.close();
  }
});
