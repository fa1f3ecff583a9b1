// The working folder never loses a file: two tabs of one browser keep each
// other's uploads and selections, a full storage says so and later saves
// still work, a browser without IndexedDB runs from memory, and uploads say
// what they do (names the program uses, replacements asked first, files
// that are not record files refused with the reason).
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { spawnSync } from "node:child_process";

import * as web from "../../testkit/browser.mjs";

const why = web.missing();
const h = web.harness(assert);
before(async () => { if (!why) await h.start(); });
after(() => h.stop());

const sample = (name) => fs.readFileSync(path.join(web.root, "samples", name));
// The working folder as seeded, with `more` files: sorted names.
const samples = fs.readdirSync(path.join(web.root, "samples")).filter((n) => n.endsWith(".dat"));
const seeded = (...more) => ["default.dat", ...samples, ...more].sort();
const datFile = (name, buffer) => ({ name, mimeType: "application/octet-stream", buffer });

async function upload(page, ...files) {
  await page.setInputFiles("#upload", files);
}

async function listed(page, name) {
  await page.waitForFunction((n) => window.ecgsim.files.names().includes(n) &&
    document.getElementById("file-list").textContent.includes(n), name);
}

async function chooseFile(page, name) {
  await page.locator("#screen").focus();
  await page.keyboard.press("f");
  await page.keyboard.type(name);
  await page.keyboard.press("Enter");
  await web.waitForLine(page, /^Main Menu$/);
}

const folder = (page) => page.evaluate(() => window.ecgsim.files.names());
const fileBytes = (page, name) => page.evaluate((n) => Array.from(window.ecgsim.files.FS.readFile("/work/" + n)), name)
  .then((a) => Buffer.from(a));

test("two tabs: each one's uploads and selections reach the other, and nothing is lost on reload", { skip: why || false }, async () => {
  const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 } });
  try {
    const a = await web.openSimulator(context, h.url);
    const b = await web.openSimulator(context, h.url);
    // Uploads in both at once.
    await Promise.all([upload(a, datFile("from_a.dat", sample("vt_alarm.dat"))),
      upload(b, datFile("from_b.dat", sample("mit100_normal.dat")))]);
    for (const p of [a, b]) for (const n of ["from_a.dat", "from_b.dat"]) await listed(p, n);
    // A selection in one tab is the other's working file too.
    await chooseFile(a, "from_b.dat");
    await b.waitForFunction(() => {
      const FS = window.ecgsim.files.FS;
      return FS.readFile("/work/default.dat").join() === FS.readFile("/work/from_b.dat").join();
    });
    assert.deepEqual(await fileBytes(b, "default.dat"), sample("mit100_normal.dat"));
    // A delete too.
    a.answersDialogs = true;
    a.once("dialog", (d) => d.accept());
    await a.locator("#file-list tr", { hasText: "from_a.dat" }).getByRole("button", { name: "Delete from_a.dat" }).click();
    await b.waitForFunction(() => !window.ecgsim.files.names().includes("from_a.dat"));
    await Promise.all([a, b].map((p) => p.evaluate(() => window.ecgsim.files.settled())));
    await a.close();
    await b.reload();
    await b.waitForFunction(() => window.ecgsim && window.ecgsim.video.presents.length >= 2);
    assert.deepEqual(await folder(b), seeded("from_b.dat"));
    assert.deepEqual(await fileBytes(b, "default.dat"), sample("mit100_normal.dat"));
    assert.deepEqual(b.errors, []);
  } finally {
    await context.close();
  }
});

// Headless Chromium takes a CDP quota override (Storage.overrideQuotaForOrigin)
// but does not hold IndexedDB to it, so the full storage is the browser's
// own answer played here: a commit that would take the stored files past
// 200 KB aborts with QuotaExceededError.
async function storageOf200KB(context) {
  await context.addInitScript(() => {
    const budget = 200 * 1024, sizes = new Map();
    const put = IDBObjectStore.prototype.put;
    IDBObjectStore.prototype.put = function (value, key) {
      const req = put.call(this, value, key);
      if (this.name !== "files") return req;
      const tx = this.transaction, size = value.byteLength || 0;
      let total = size;
      for (const [k, n] of sizes) if (k !== key) total += n;
      if (total > budget) {
        Object.defineProperty(tx, "error", { value: new DOMException("The quota has been exceeded.", "QuotaExceededError") });
        tx.abort();
      } else {
        tx.addEventListener("complete", () => sizes.set(key, size));
      }
      return req;
    };
  });
}

test("a full storage: the panel says at once what was not saved, storage stays whole, later saves work", { skip: why || false }, async () => {
  const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 } });
  try {
    await storageOf200KB(context);
    const page = await web.openSimulator(context, h.url);
    await page.evaluate(() => window.ecgsim.files.settled());
    await upload(page, datFile("big2m.dat", web.recordFile(1115)));
    await page.waitForFunction(() => /big2m\.dat was not saved: the browser's storage is full/
      .test(document.getElementById("file-message").textContent));
    assert.match(await page.locator("#file-list tr", { hasText: "big2m.dat" }).textContent(), /not saved/);
    // The program still has it for this visit.
    await chooseFile(page, "big2m.dat");
    await page.waitForFunction(() => /default\.dat was not saved/.test(document.getElementById("file-message").textContent));
    await upload(page, datFile("small.dat", sample("vt_alarm.dat")));
    await listed(page, "small.dat");
    await page.evaluate(() => window.ecgsim.files.settled());
    assert.doesNotMatch(await page.locator("#file-list tr", { hasText: "small.dat" }).textContent(), /not saved/);
    await page.reload();
    await page.waitForFunction(() => window.ecgsim && window.ecgsim.video.presents.length >= 2);
    // Neither big file was stored: default.dat is the last one that was.
    const names = await folder(page);
    assert.ok(names.includes("small.dat") && !names.includes("big2m.dat"), names.join(" "));
    assert.deepEqual(await fileBytes(page, "default.dat"), sample("ptb_mi.dat"));
    assert.deepEqual(page.errors, []);
  } finally {
    await context.close();
  }
});

test("a browser without IndexedDB: the simulator runs from memory and says so", { skip: why || false }, async () => {
  const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 } });
  try {
    await context.addInitScript(() => {
      Object.defineProperty(window, "indexedDB", { value: undefined, configurable: true });
    });
    const page = await web.openSimulator(context, h.url);
    assert.equal(await web.waitForScreen(page, "web_no_idb",
      web.readIndexedPng(path.join(web.golden, "main_menu.png")).pixels), 0);
    assert.match(await page.locator("#file-message").textContent(), /does not keep files/);
    await upload(page, datFile("mem.dat", sample("vt_alarm.dat")));
    await listed(page, "mem.dat");
    await chooseFile(page, "mem.dat");
    assert.deepEqual(await fileBytes(page, "default.dat"), sample("vt_alarm.dat"));
    assert.deepEqual(page.errors, []);
  } finally {
    await context.close();
  }
});

test("uploads: the program's name announced, a replacement asked first, odd files refused with their reason, every refusal shown", { skip: why || false }, async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "ecg-web-odd-"));
  // Not record files: what ecg-tool info says of them must be what the page says
  // (both by records/' check: the page asks the lab module).
  const odd = Buffer.from(sample("vt_alarm.dat"));
  odd.writeInt16LE(400, 495);  // record 0's V1 count
  const text = Buffer.alloc(1881 * 2, 0x41);
  text[3] = 7;  // a control byte in the name
  const oddities = [];
  for (const [name, bytes] of [["odd.dat", odd], ["text.dat", text]]) {
    fs.writeFileSync(path.join(dir, name), bytes);
    const info = spawnSync(web.tool, ["info", path.join(dir, name)], { encoding: "utf8" });
    assert.equal(info.status, 2);
    oddities.push(/does not look like a record file \((.*)\); --force/.exec(info.stderr)[1]);
  }
  fs.rmSync(dir, { recursive: true, force: true });
  await h.open({}, "", async (page) => {
    page.answersDialogs = true;
    const asked = [];
    let answer = true;
    page.on("dialog", (d) => {
      asked.push(d.message());
      if (answer) d.accept(); else d.dismiss();
    });
    await upload(page, datFile("HOLTER.DAT", sample("vt_alarm.dat")), datFile("my record.dat", sample("ptb_mi.dat")),
      datFile("odd.dat", odd), datFile("text.dat", text), datFile("short.dat", Buffer.alloc(100)),
      datFile("notes.txt", Buffer.from("x")));
    await listed(page, "my_record.dat");
    await page.waitForFunction(() => /Added/.test(document.getElementById("file-message").textContent));
    const message = await page.locator("#file-message").textContent();
    assert.match(message, /HOLTER\.DAT as holter\.dat/);
    assert.match(message, /my record\.dat as my_record\.dat/);
    // The lab module's check, in ecg-tool's words to the last count.
    assert.ok(message.includes(`odd.dat: refused, it does not look like a record file (${oddities[0]}).`), message);
    assert.ok(message.includes(`text.dat: refused, it does not look like a record file (${oddities[1]}).`), message);
    assert.match(message, /short\.dat: refused, it holds no complete record/);
    assert.match(message, /notes\.txt: refused, only \.dat record files/);
    assert.deepEqual(asked, []);
    assert.deepEqual(await folder(page), seeded("holter.dat", "my_record.dat"));

    // Replacing asks first, naming what would go; no keeps the file.
    answer = false;
    await upload(page, datFile("PTB_MI.dat", sample("vt_alarm.dat")));
    await page.waitForFunction(() => /not added/.test(document.getElementById("file-message").textContent));
    assert.match(asked[0], /Replace the sample ptb_mi\.dat/);
    assert.deepEqual(await fileBytes(page, "ptb_mi.dat"), sample("ptb_mi.dat"));
    answer = true;
    await upload(page, datFile("default.dat", sample("vt_alarm.dat")));
    await page.waitForFunction(() => /Added default\.dat/.test(document.getElementById("file-message").textContent));
    assert.match(asked[1], /Replace the working file default\.dat/);
    assert.deepEqual(await fileBytes(page, "default.dat"), sample("vt_alarm.dat"));

    // Delete, and Reset: both ask, Reset says what it removes.
    await page.getByRole("button", { name: "Delete holter.dat" }).click();
    await page.waitForFunction(() => !window.ecgsim.files.names().includes("holter.dat"));
    assert.match(asked[2], /Delete holter\.dat/);
    answer = false;
    await page.locator("#reset").click();
    assert.match(asked[3], /This removes my_record\.dat\./);
    assert.ok((await folder(page)).includes("my_record.dat"), "a Reset answered no keeps the folder");
    answer = true;
    await page.locator("#reset").click();
    assert.deepEqual(await folder(page), seeded());
  });
});

test("long names and many files keep the panel's layout", { skip: why || false }, async () => {
  await h.open({ viewport: { width: 1366, height: 768 } }, "", async (page) => {
    const long = "a_very_long_record_file_name_that_a_student_might_give_".repeat(4) + ".dat";
    const files = [datFile(long, sample("vt_alarm.dat"))];
    for (let k = 0; k < 40; ++k) files.push(datFile(`class_${k}.dat`, sample("vt_alarm.dat")));
    await upload(page, ...files);
    await listed(page, "class_39.dat");
    const sizes = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      side: document.getElementById("side").getBoundingClientRect().toJSON(),
      table: document.getElementById("file-table").getBoundingClientRect().toJSON(),
      screen: document.getElementById("screen").getBoundingClientRect().toJSON(),
    }));
    assert.ok(sizes.page <= 1366, `the page is ${sizes.page} px wide`);
    assert.ok(sizes.table.right <= sizes.side.right + 1, "the table stays in its column");
    assert.ok(sizes.table.height <= 500, `the list is ${sizes.table.height} px tall`);
    assert.ok(sizes.screen.width >= 1000, "the screen keeps its size");
  });
});
