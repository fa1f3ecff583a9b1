// A device's recording onto the page: a CSV dropped or chosen goes through
// the importer's own code and gives the record file `ecg-tool import` makes
// of it, the form asking only what the header lacks; a lab board over Web
// Serial (a stand-in for navigator.serial that serves the lines the test
// hands it) scrolls its trace on ECG paper, its latest whole record goes
// through the program's filter in force, and Keep makes the record file
// `ecg-tool import` makes of the same lines; a browser without Web Serial
// says so and offers the CSV route; the panels have no axe-core violations.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, test } from "node:test";
import { spawnSync } from "node:child_process";

import * as web from "../../testkit/browser.mjs";

const why = web.missing();
const h = web.harness(assert);
let scratch;
before(async () => {
  if (why) return;
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), "ecg-import-page-"));
  await h.start();
});
after(async () => {
  await h.stop();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// A beat a second or so: a narrow QRS-like spike, a T wave, breathing drift
// and mains, in mV at t seconds.
function ecgAt(t) {
  const phase = (t % 0.83) / 0.83;
  const bump = (c, w, a) => a * Math.exp(-(((phase - c) / w) ** 2));
  return bump(0.3, 0.015, 1.2) - bump(0.33, 0.01, 0.25) + bump(0.6, 0.06, 0.3) + 0.2 * Math.sin(2 * Math.PI * 0.25 * t) +
    0.05 * Math.sin(2 * Math.PI * 50 * t);
}
const sampled = (rate, seconds, f) => Array.from({ length: Math.round(rate * seconds) }, (_, k) => f(k / rate, k));

// A smartwatch's export: the person's name and birth date above the facts.
const watchCsv = ["Name,Jane Example", "Date of Birth,1999-02-03", "Recorded Date,2026-11-05 10:00:00 +0100",
  "Classification,Sinus Rhythm", "Symptoms,None", "Sample Rate,512 hertz", "Lead,Lead I", "Unit,µV", "",
  ...sampled(512, 9, (t) => (1000 * ecgAt(t)).toFixed(3))].join("\n") + "\n";
// A research amplifier's two columns, no rate and no unit.
const ampCsv = ["time,II", ...sampled(250, 6, (t) => `${t.toFixed(3)},${ecgAt(t).toFixed(4)}`)].join("\r\n") + "\r\n";
// A 10-bit board's counts, 250 a second, after its banner.
const boardLines = ["AD8232 ECG ready", ...sampled(250, 8, (t) => String(Math.round(338 + ecgAt(t) * 1100 * 1024 / 5000)))]
  .map((l) => l + "\n").join("");

// `ecg-tool import` of `text` (written as `name`) with `args`: the record file's bytes.
function toolImport(name, text, args) {
  const input = path.join(scratch, name), out = path.join(scratch, name + ".dat");
  fs.writeFileSync(input, text);
  const r = spawnSync(web.tool, ["import", input, "-o", out, ...args], { encoding: "utf8" });
  assert.equal(r.status, 0, r.stderr);
  return fs.readFileSync(out);
}

const fileBytes = (page, name) => page.evaluate((n) => Array.from(window.ecgsim.files.FS.readFile("/work/" + n)), name)
  .then((a) => Buffer.from(a));

async function dropText(page, name, text) {
  await page.evaluate(([n, t]) => {
    const dt = new DataTransfer();
    dt.items.add(new File([t], n, { type: "text/csv" }));
    document.dispatchEvent(new DragEvent("drop", { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, [name, text]);
}

async function chooseText(page, name, text) {
  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.locator("#import-button").click()]);
  await chooser.setFiles({ name, mimeType: "text/csv", buffer: Buffer.from(text) });
}

// A stand-in for the browser's Web Serial: one port whose lines the test
// hands over with window.serialSend(text); window.serialOpened tells the
// baud it was opened at. `none` takes Web Serial away instead.
function serialStandIn(none) {
  if (none) {
    delete Navigator.prototype.serial;
    return;
  }
  const queue = [];
  let wake = null;
  window.serialSend = (text) => {
    queue.push(new TextEncoder().encode(text));
    if (wake) wake();
  };
  const port = {
    async open(o) { window.serialOpened = o.baudRate; },
    async close() { window.serialClosed = true; },
    readable: new ReadableStream({
      async pull(c) {
        while (queue.length === 0) await new Promise((r) => { wake = r; });
        wake = null;
        c.enqueue(queue.shift());
      },
    }),
  };
  Object.defineProperty(Navigator.prototype, "serial", { configurable: true,
    get: () => ({ requestPort: async () => port }) });
}

async function withSerial(none, fn, query = "") {
  const context = await h.browser.newContext({ viewport: { width: 1400, height: 1100 } });
  try {
    await context.addInitScript(serialStandIn, none);
    const page = await web.openSimulator(context, h.url + query);
    await fn(page);
    assert.deepEqual(page.errors, [], "errors on the page");
  } finally {
    await context.close();
  }
}

// Dark pixels of the trace in the board's canvas, by column: [left, right]
// counts either side of x = split x width.
function traceColumns(page, split, id = "board-trace") {
  return page.evaluate(([s, which]) => {
    const c = document.getElementById(which);
    const d = c.getContext("2d").getImageData(0, 0, c.width, c.height).data;
    let left = 0, right = 0;
    for (let i = 0; i < d.length; i += 4) {
      if (d[i] > 100 || d[i + 1] > 100) continue;
      if ((i / 4) % c.width < s * c.width) ++left;
      else ++right;
    }
    return [left, right];
  }, [split, id]);
}

test("a device's CSV, dropped or chosen: the form asks what its header lacks, the file is ecg-tool import's", { skip: why || false }, async () => {
  const cases = [
    { what: "a smartwatch export, dropped", name: "watch.csv", text: watchCsv, how: dropText, asks: [], fill: {},
      args: [], out: "watch.dat", records: 4, title: /512 Hz, µV, Lead I, "Sinus Rhythm"/ },
    { what: "an amplifier's two columns, chosen", name: "amp.csv", text: ampCsv, how: chooseText,
      asks: ["#import-rate", "#import-unit", "#import-column"], fill: { "#import-rate": "250" },
      select: { "#import-unit": "mV", "#import-column": "2" }, args: ["--rate", "250", "--unit", "mV", "--column", "II"],
      out: "amp.dat", records: 3, title: /no rate or unit/ },
  ];
  await h.open({}, "", async (page) => {
    await page.waitForFunction(() => !document.getElementById("import-button").disabled);
    for (const c of cases) {
      await c.how(page, c.name, c.text);
      await page.locator("#import-form").waitFor();
      assert.match(await page.locator("#import-form p").first().textContent(), c.title, c.what);
      for (const id of ["#import-rate", "#import-unit", "#import-column"])
        assert.equal(await page.locator(id).count(), c.asks.includes(id) ? 1 : 0, `${c.what}: ${id}`);
      for (const [id, v] of Object.entries(c.fill)) await page.locator(id).fill(v);
      for (const [id, v] of Object.entries(c.select || {})) await page.locator(id).selectOption(v);
      await page.locator("#import-go").click();
      await page.waitForFunction((n) => window.ecgsim.files.names().includes(n), c.out);
      const made = await fileBytes(page, c.out);
      assert.equal(made.length, c.records * 1881, c.what);
      assert.ok(made.equals(toolImport(c.name, c.text, c.args)), `${c.what}: the page's file is ecg-tool import's`);
      assert.match(await page.locator("#file-message").textContent(), new RegExp(`Imported ${c.name} as ${c.out}`));
      assert.equal(await page.locator("#import-panel").isHidden(), true);
    }
    // The person's name stays out of the record; a bad rate is named.
    assert.equal((await fileBytes(page, "watch.dat")).includes("Jane"), false);
    await dropText(page, "amp.csv", ampCsv);
    await page.locator("#import-rate").fill("fast");
    await page.locator("#import-go").click();
    await page.waitForFunction(() => /Not imported: rate 'fast': must be a number/.test(
      document.getElementById("file-message").textContent));
  });
});

test("Record from a board: the trace scrolls live, the program's filter takes its latest record, Keep makes ecg-tool import's file", { skip: why || false }, async () => {
  await withSerial(false, async (page) => {
    await page.waitForFunction(() => !document.getElementById("board-button").disabled);
    await page.locator("#board-button").click();
    await page.locator("#board-rate").fill("250");
    await page.locator("#board-seconds").fill("8");
    assert.equal(await page.locator("#board-unit").inputValue(), "adc");
    assert.equal(await page.locator("#board-keep").isDisabled(), true);
    await page.locator("#board-start").click();
    await page.waitForFunction(() => window.serialOpened === 115200);

    // Three seconds, in pieces that split lines: the trace fills the right
    // three quarters of the 4 s paper, the left stays empty.
    const lines = boardLines.split(/(?<=\n)/);
    const firstPart = lines.slice(0, 1 + 750).join("");
    for (let at = 0; at < firstPart.length; at += 997) await page.evaluate((t) => window.serialSend(t), firstPart.slice(at, at + 997));
    await page.waitForFunction(() => /^3\.0 s of 8 s, level \d\.\d\d mV, 1 line skipped$/.test(
      document.getElementById("board-status").textContent));
    const [left, right] = await traceColumns(page, 0.2);
    assert.equal(left, 0, "no trace before the first sample");
    assert.ok(right > 500, `the trace is drawn (${right} dark pixels)`);
    assert.equal(await page.locator("#board-keep").isDisabled(), true, "Keep waits for the end");
    assert.equal(await page.locator("#board-status").getAttribute("aria-live"), "off", "the counts are not read out");

    // The rest, and a line beyond the seconds asked, which is not kept.
    await page.evaluate((t) => window.serialSend(t), lines.slice(751).join("") + "999\n");
    await page.waitForFunction(() => /^8\.0 s of 8 s.*Keep makes the record file\.$/.test(
      document.getElementById("board-status").textContent));
    assert.deepEqual(await traceColumns(page, 0.05).then(([l]) => l > 0), true, "the paper is full after 4 s");
    await page.waitForFunction(() => window.serialClosed === true);
    // The end is read out.
    await page.waitForFunction(() => !document.getElementById("board-status").hasAttribute("aria-live"));
    await page.locator("#board-keep").click();
    await page.waitForFunction(() => window.ecgsim.files.names().includes("my_ecg.dat"));
    const made = await fileBytes(page, "my_ecg.dat");
    const tool = toolImport("board.csv", boardLines, ["--rate", "250", "--unit", "adc", "--adc-bits", "10", "--vref", "5",
      "--gain", "1100"]);
    assert.equal(made.length, 4 * 1881);
    assert.ok(made.equals(tool), "Keep's file is ecg-tool import's of the same lines");
    assert.match(await page.locator("#board-status").textContent(), /^Kept as my_ecg\.dat: 4 records\./);

    // The latest whole record through the filter the program has in force
    // (band-reject, from the address), drawn over the record as it came.
    await page.waitForFunction(() => /through the program's filter: band-reject \(code 2\)/.test(
      document.getElementById("board-filter-words").textContent));
    const [, filtered] = await traceColumns(page, 0, "board-filtered");
    assert.ok(filtered > 200, `the filtered record is drawn (${filtered} dark pixels)`);
  }, "?filter=2");
});

test("without Web Serial the page says so and offers the CSV route", { skip: why || false }, async () => {
  await withSerial(true, async (page) => {
    await page.waitForFunction(() => !document.getElementById("board-button").disabled);
    await page.locator("#board-button").click();
    assert.match(await page.locator("#board-none").textContent(), /This browser has no Web Serial/);
    assert.equal(await page.locator("#board-start").count(), 0);
    const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.locator("#board-csv").click()]);
    await chooser.setFiles({ name: "board.csv", mimeType: "text/csv", buffer: Buffer.from(boardLines) });
    await page.locator("#import-form").waitFor();
    assert.equal(await page.locator("#import-rate").count(), 1);
  });
});

test("the import and the board's panels: named controls, no axe-core violations", { skip: why || false }, async () => {
  const axe = fs.readFileSync(path.join(web.root, "node_modules/axe-core/axe.min.js"), "utf8");
  await withSerial(false, async (page) => {
    await page.addScriptTag({ content: axe });
    await page.waitForFunction(() => !document.getElementById("board-button").disabled);
    const check = async (what) => {
      const violations = await page.evaluate(async () => {
        const r = await window.axe.run(document);
        return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
      });
      assert.deepEqual(violations, [], what);
    };
    await dropText(page, "amp.csv", ampCsv);
    await page.locator("#import-form").waitFor();
    await page.locator("#import-unit").selectOption("adc");
    await check("the CSV form");
    await page.locator("#board-button").click();
    await page.locator("#board-trace").waitFor();
    for (const label of ["Sample rate (Hz)", "Unit", "ADC bits", "Vref (V)", "Gain", "Baud", "Seconds", "Record file"])
      assert.equal(await page.getByLabel(label, { exact: true }).count(), 1, label);
    await check("the board's panel");
  });
});
