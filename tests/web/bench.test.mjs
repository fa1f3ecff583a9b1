// The lab bench beside the screen: its downloads are ecg-tool export's bytes
// for the same settings and seed (the program's own run and a design of
// one's own), a link drives the program to a canvas equal to ecg-tool
// render, the record selector makes default.dat one record of the file and
// All the whole file again, a bad link says so and leaves the main menu, the
// 1080p layout keeps the screen at 2x beside the bench, and the bench works
// by keyboard and touch.
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";
import { execFileSync } from "node:child_process";

import * as web from "../../testkit/browser.mjs";

const why = web.missing();
const h = web.harness(assert);
before(async () => { if (!why) await h.start(); });
after(() => h.stop());

const RECORD_BYTES = 1881;
const sample = (name) => path.join(web.root, "samples", name);

function exported(file, args) {
  return execFileSync(web.tool, ["export", file, ...args, "-o", "-"]).toString();
}

// Waits until the bench has drawn its plots `count` times in all.
async function plotted(page, count = 1) {
  await page.waitForFunction((n) => window.ecgsim.bench.drawnCount >= n, count, { timeout: 10000, polling: 25 });
}

// The text of the file a bench button downloads.
async function downloaded(page, id) {
  const [file] = await Promise.all([page.waitForEvent("download"), page.click(`#${id}`)]);
  return { name: file.suggestedFilename(), text: fs.readFileSync(await file.path()).toString() };
}

const benchText = (page, id) => page.evaluate((i) => document.getElementById(i).textContent, id);

test("a link opens its setting: the canvas is ecg-tool render's, the downloads ecg-tool export's", { skip: why || false }, async () => {
  const args = ["--record", "2", "--lead", "3", "--noise", "1", "--filter", "2", "--seed", "1000"];
  const expected = web.renderedScreen(sample("ptb_mi.dat"), args);
  await h.open({}, "?file=ptb_mi.dat&record=2&lead=3&noise=1&filter=2&seed=1000", async (page) => {
    assert.equal(await web.waitForScreen(page, "web_bench_link_record", expected), 0);
    await plotted(page);
    const csv = await downloaded(page, "bench-csv");
    assert.equal(csv.name, "ptb_mi-record2.csv");
    assert.equal(csv.text, exported(sample("ptb_mi.dat"), args));
    const spectra = await downloaded(page, "bench-spectra-csv");
    assert.equal(spectra.text, exported(sample("ptb_mi.dat"), [...args, "--spectra"]));
    // What is in force, in words.
    assert.equal(await benchText(page, "bench-file"), "default.dat: record 2 of ptb_mi.dat (1 record)");
    assert.equal(await benchText(page, "bench-lead"), "V4 (code 3)");
    assert.match(await benchText(page, "bench-noise"), /^power line \(code 1\)$/);
    assert.match(await benchText(page, "bench-filter"), /^band-reject \(code 2\)$/);
    assert.equal(await benchText(page, "bench-seed"), "1000 s");
    assert.match(await benchText(page, "bench-shown"), /^record 2: .+, (age \d+|age not given), (sex .|sex not given)$/);
    // The plots: three traces, the calibration mark, the band edges.
    const drawn = await page.evaluate(() => ({
      traces: ["raw", "noisy", "filtered"].map((s) => document.querySelectorAll(`#bench-trace .s-${s} path`).length),
      calibration: document.querySelectorAll("#bench-trace .s-calibration path").length,
      edges: document.querySelectorAll("#bench-spectrum .s-edge path").length,
      response: document.querySelectorAll("#bench-response .s-h path").length,
    }));
    assert.deepEqual(drawn, { traces: [1, 1, 1], calibration: 1, edges: 2, response: 1 });
    // The screen as a PNG at 1x.
    const [png] = await Promise.all([page.waitForEvent("download"), page.click("#bench-png")]);
    const head = fs.readFileSync(await png.path());
    assert.equal(head.toString("latin1", 1, 4), "PNG");
    assert.deepEqual([head.readUInt32BE(16), head.readUInt32BE(20)], [640, 480]);
    // The plots as SVG with their labels in SVG text.
    const svg = await downloaded(page, "bench-svg");
    assert.match(svg.text, /^<svg[^>]*xmlns="http:\/\/www.w3.org\/2000\/svg"/);
    assert.doesNotMatch(svg.text, /foreignObject/);
    assert.match(svg.text, /<text[^>]*class="ct-label"[^>]*>0\.2<\/text>/);
    // The link of this setting is the one opened.
    await page.click("#bench-copy");
    const link = new URL(await page.inputValue("#bench-link"));
    assert.equal(link.search, "?file=ptb_mi.dat&record=2&lead=3&noise=1&filter=2&seed=1000");
  });
});

test("links of other settings, and of the file already in place, give ecg-tool render's canvas", { skip: why || false }, async () => {
  const cases = [
    { query: "?file=mit100_normal.dat&lead=2&noise=3&filter=4&seed=2000", file: "mit100_normal.dat",
      args: ["--lead", "2", "--noise", "3", "--filter", "4", "--seed", "2000"] },
    // default.dat starts as the PTB sample.
    { query: "?noise=0&filter=1&seed=7", file: "ptb_mi.dat", args: ["--noise", "0", "--filter", "1", "--seed", "7"] },
  ];
  for (const c of cases) {
    const expected = web.renderedScreen(sample(c.file), c.args);
    await h.open({}, c.query, async (page) => {
      assert.equal(await web.waitForScreen(page, `web_bench_link_${c.file}`, expected), 0, c.query);
      await plotted(page);
      const csv = await downloaded(page, "bench-csv");
      assert.equal(csv.text, exported(sample(c.file), c.args), c.query);
    });
  }
});

test("after Simulate with composite noise and filter 4 the bench names both passes that ran and the program's rewrite", { skip: why || false }, async () => {
  const args = ["--noise", "3", "--filter", "4", "--seed", "1000"];
  const expected = web.renderedScreen(sample("ptb_mi.dat"), args);
  await h.open({}, "?file=ptb_mi.dat&noise=3&filter=4&seed=1000", async (page) => {
    assert.equal(await web.waitForScreen(page, "web_bench_composite_rewrite", expected), 0);
    await plotted(page);
    // The program keeps code 2, as its state line says; the words say what ran.
    assert.match(await benchText(page, "bench-filter"), /^band-reject \(code 2\)$/);
    assert.equal(await benchText(page, "bench-passes"),
      "band-reject 23.5-26.5 Hz, then high-pass 0.75 Hz, then 1-2-1 smoothing (filter 4 chosen; the program keeps it as 2)");
    // What a screen reader hears of the Simulate is the bench's list, worded once.
    await page.waitForFunction(() => /^Simulated/.test(document.getElementById("program-said").textContent));
    assert.equal(await benchText(page, "program-said"), "Simulated 5 records: lead II (code 1), noise composite (code 3), " +
      "filter band-reject (code 2); passes run: band-reject 23.5-26.5 Hz, then high-pass 0.75 Hz, then 1-2-1 smoothing " +
      "(filter 4 chosen; the program keeps it as 2).");
    // The |H| the bench plots is the passes' gain as applied: bin 0 passes.
    const spectra = await downloaded(page, "bench-spectra-csv");
    assert.equal(spectra.text, exported(sample("ptb_mi.dat"), [...args, "--spectra"]));
    assert.equal(spectra.text.split("\n")[1].split(",").at(-1), "1");
  });
});

test("a link with a design of one's own: its trace and spectra are ecg-tool export's with the same options", { skip: why || false }, async () => {
  const plan = "design=bandstop:49-51&taps=51&window=hamming&mains=60&mains_mv=0.3&white=30";
  const args = ["--record", "1", "--lead", "1", "--noise", "1", "--seed", "42"];
  const planArgs = ["--design", "bandstop:49-51", "--taps", "51", "--window", "hamming", "--mains", "60",
    "--mains-mv", "0.3", "--white", "30"];
  await h.open({}, `?file=vt_alarm.dat&record=1&lead=1&noise=1&filter=2&seed=42&${plan}`, async (page) => {
    await plotted(page);
    const own = await downloaded(page, "bench-csv");
    assert.equal(own.text, exported(sample("vt_alarm.dat"), [...args, "--filter", "2"]));
    const mine = await downloaded(page, "bench-design-csv");
    assert.equal(mine.name, "vt_alarm-record1-design.csv");
    assert.equal(mine.text, exported(sample("vt_alarm.dat"), [...args, ...planArgs]));
    const spectra = await downloaded(page, "bench-design-spectra-csv");
    assert.equal(spectra.text, exported(sample("vt_alarm.dat"), [...args, ...planArgs, "--spectra"]));
    // The panel shows the link's design, measured; the plots show it beside the program's.
    assert.deepEqual(await page.evaluate(() => ["design-type", "design-f1", "design-f2", "design-taps", "design-window",
      "design-mains", "design-mains-mv", "design-white"].map((id) => document.getElementById(id).value)),
    ["bandstop", "49", "51", "51", "hamming", "60", "0.3", "30"]);
    assert.match(await benchText(page, "bench-design-report"),
      /^bandstop 49-51 Hz, 51 taps, Hamming window: pass-band ripple \d+\.\d\d dB, stop-band attenuation (none|\d+\.\d dB), -6 dB edges at (none|[\d., ]+ Hz)\.$/);
    assert.equal(await page.locator("#bench-trace .s-design-filtered path").count(), 1);
    assert.equal(await page.locator("#bench-response .s-design-h path").count(), 1);
    // Its link carries the design too.
    await page.click("#bench-copy");
    const link = new URL(await page.inputValue("#bench-link"));
    assert.equal(link.searchParams.get("design"), "bandstop:49-51");
    assert.equal(link.searchParams.get("mains_mv"), "0.3");
  });
});

test("the Design panel's switches are the design command's: a link's symmetric and unit gain, and a box by hand", { skip: why || false }, async () => {
  const args = ["--record", "1", "--lead", "1", "--noise", "1", "--seed", "42"];
  const design = ["--design", "lowpass:20", "--taps", "40"];
  const plan = "design=lowpass:20&taps=40&symmetric=1&unit_gain=1";
  await h.open({}, `?file=vt_alarm.dat&record=1&lead=1&noise=1&filter=2&seed=42&${plan}`, async (page) => {
    await plotted(page);
    // A box for each, named as the command line names the switch, set as the link asks.
    const boxes = await page.evaluate(() => Array.from(document.querySelectorAll("#design-switches input"),
      (b) => ({ id: b.id, checked: b.checked, label: b.labels[0].textContent.trim() })));
    assert.deepEqual(boxes.map((b) => [b.id, b.checked]), [["design-symmetric", true], ["design-unit_gain", true]]);
    assert.match(boxes[0].label, /^the textbook form: .* \(--symmetric\)$/);
    assert.match(boxes[1].label, /^scaled to unit gain .* \(--unit-gain\)$/);
    const both = [...args, ...design, "--symmetric", "--unit-gain"];
    assert.equal((await downloaded(page, "bench-design-csv")).text, exported(sample("vt_alarm.dat"), both));
    assert.equal((await downloaded(page, "bench-design-spectra-csv")).text,
      exported(sample("vt_alarm.dat"), [...both, "--spectra"]));
    assert.match(await benchText(page, "bench-design-report"), /^lowpass 20 Hz, 40 taps, Blackman window, symmetric, unit gain: /);
    const response = () => page.locator("#bench-response .s-design-h path").getAttribute("d");
    const scaled = await response();

    // Unit gain off by hand: the plot, the words and the downloads follow.
    await page.click("#bench-design summary");
    await page.uncheck("#design-unit_gain");
    await page.click("#design-apply");
    await plotted(page, 2);
    const symmetric = [...args, ...design, "--symmetric"];
    assert.equal((await downloaded(page, "bench-design-spectra-csv")).text,
      exported(sample("vt_alarm.dat"), [...symmetric, "--spectra"]));
    assert.match(await benchText(page, "bench-design-report"), /^lowpass 20 Hz, 40 taps, Blackman window, symmetric: /);
    assert.notEqual(await response(), scaled);
    await page.click("#bench-copy");
    const link = new URL(await page.inputValue("#bench-link"));
    assert.deepEqual([link.searchParams.get("symmetric"), link.searchParams.get("unit_gain")], ["1", null]);
    // The program's own filter has no switches.
    await page.selectOption("#design-type", "");
    assert.deepEqual(await page.evaluate(() => Array.from(document.querySelectorAll("#design-switches input"), (b) => b.disabled)),
      [true, true]);
  });
});

test("the record selector makes default.dat one record of the file, All the whole file; keyboard and touch", { skip: why || false }, async () => {
  const file = fs.readFileSync(sample("ptb_mi.dat"));
  const working = (page) => page.evaluate(() => Array.from(window.ecgsim.files.FS.readFile("/work/default.dat")));
  await h.open({ hasTouch: true }, "?seed=5", async (page) => {
    // default.dat starts as a copy of the PTB sample, and the bench knows it.
    await page.waitForFunction(() => !document.getElementById("bench-record").disabled, null, { timeout: 10000 });
    assert.equal(await page.locator("#bench-record option").count(), 1 + file.length / RECORD_BYTES);
    await page.selectOption("#bench-record", "3");
    await page.waitForFunction(() => /record 3 of ptb_mi.dat/.test(document.getElementById("bench-message").textContent));
    assert.deepEqual(await working(page), Array.from(file.subarray(2 * RECORD_BYTES, 3 * RECORD_BYTES)));
    // Next by keyboard, then by touch.
    await page.focus("#bench-next");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => /record 4 of ptb_mi.dat/.test(document.getElementById("bench-message").textContent));
    assert.deepEqual(await working(page), Array.from(file.subarray(3 * RECORD_BYTES, 4 * RECORD_BYTES)));
    await page.tap("#bench-prev");
    await page.waitForFunction(() => /record 3 of ptb_mi.dat/.test(document.getElementById("bench-message").textContent));
    // Simulate shows that record; All restores the whole file, the sample untouched.
    await page.locator("#screen").focus();
    await page.keyboard.press("n");
    await page.keyboard.press("s");
    await plotted(page);
    assert.match(await benchText(page, "bench-file"), /^default.dat: record 3 of ptb_mi.dat/);
    await page.selectOption("#bench-record", "0");
    await page.waitForFunction(() => /all 5 records of ptb_mi.dat/.test(document.getElementById("bench-message").textContent));
    assert.deepEqual(await working(page), Array.from(file));
    assert.deepEqual(await page.evaluate(() => Array.from(window.ecgsim.files.FS.readFile("/work/ptb_mi.dat"))), Array.from(file));
    // Every control of the bench can be reached and is named.
    const unnamed = await page.evaluate(() => Array.from(document.querySelectorAll("#bench button, #bench select, #bench input, #bench summary"))
      .filter((el) => el.tabIndex < 0 || !(el.getAttribute("aria-label") || (el.labels && el.labels.length) || el.textContent.trim()))
      .map((el) => el.id || el.outerHTML));
    assert.deepEqual(unnamed, []);
  });
});

test("after Detect QRS the bench marks the R peak, onset and end with the report's figures", { skip: why || false }, async () => {
  await h.open({}, "?file=ptb_mi.dat&seed=3", async (page) => {
    await plotted(page);
    await page.locator("#screen").focus();
    await page.keyboard.press("d");
    await web.waitForLine(page, /^R Amplitude is /);
    await plotted(page, 2);
    const lines = await web.screenLines(page);
    const figure = (re) => lines.map((l) => re.exec(l)).find(Boolean)[1];
    const text = await benchText(page, "bench-qrs");
    assert.ok(text.includes(`R amplitude ${figure(/^R Amplitude is (\S+) mv$/)} mV at ${figure(/^R Time is (\S+) sec$/)} s`), text);
    assert.ok(text.includes(`QRS width ${figure(/^QRS Width is (\S+) sec$/)} s`), text);
    assert.equal(await page.locator("#bench-trace .s-qrs-r .ct-point").count(), 1);
    assert.equal(await page.locator("#bench-trace .s-qrs path").count(), 2);
  });
});

test("a bad link says what is wrong and leaves the program in its main menu", { skip: why || false }, async () => {
  const menu = web.readIndexedPng(path.join(web.golden, "main_menu.png")).pixels;
  const cases = [
    ["?file=nothere.dat&lead=1", /no record file nothere\.dat/],
    ["?lead=7", /lead 7 is not a lead code/],
    ["?file=ptb_mi.dat&record=9", /record 9 is not one of the 5 records of ptb_mi\.dat/],
    ["?noise=1&design=bandstop:30-20", /design 'bandstop:30-20' must be/],
    // Unit gain at 62.5 Hz of a high-pass that passes nothing there.
    ["?design=highpass:10&taps=40&symmetric=1&unit_gain=1", /unit_gain: /],
    // A seed alone is a link's part as any other.
    ["?seed=abc", /seed abc is not a whole number from 0 to 4294967295/],
  ];
  for (const [query, message] of cases) {
    await h.open({}, query, async (page) => {
      await page.waitForFunction(() => /cannot be opened/.test(document.getElementById("bench-message").textContent),
        null, { timeout: 10000 });
      assert.match(await benchText(page, "bench-message"), message, query);
      await page.waitForFunction(() => window.ecgsim.input.waiting(), null, { timeout: 10000 });
      assert.equal(await web.waitForScreen(page, "web_bench_bad_link", menu), 0, query);
    });
  }
});

test("on a 1080p monitor's window the screen is at 2x with the bench beside it", { skip: why || false }, async () => {
  await h.open({ viewport: { width: 1920, height: 969 } }, "", async (page) => {
    const box = await page.evaluate(() => {
      const r = (id) => document.getElementById(id).getBoundingClientRect();
      return { screen: r("screen"), bench: r("bench"), help: r("help"), files: r("files") };
    });
    assert.equal(box.screen.width, 1280);
    assert.equal(box.screen.height, 960);
    for (const part of ["help", "files", "bench"]) assert.ok(box[part].left >= box.screen.right, `${part} beside the screen`);
    assert.ok(box.bench.width >= 560, "the plots' width fits the column");
  });
});

// Each plot's SVG and where its last axis labels are, in page px.
function plotBoxes(page) {
  return page.evaluate(() => {
    const col = document.getElementById("bench").getBoundingClientRect();
    return ["bench-trace", "bench-spectrum", "bench-response"].map((id) => {
      const box = document.getElementById(id);
      const svg = box.querySelector("svg").getBoundingClientRect();
      const labels = Array.from(box.querySelectorAll("text.ct-label"));
      const xLabels = labels.filter((t) => t.getAttribute("text-anchor") === "middle");
      const last = Math.max(...labels.map((t) => t.getBoundingClientRect().right));
      return { id, col: { left: col.left, right: col.right }, box: box.getBoundingClientRect().toJSON(), svg: svg.toJSON(), last,
        texts: labels.map((t) => t.textContent), xTexts: xLabels.map((t) => t.textContent) };
    });
  });
}

test("the plots take the width of their column at every size, the whole trace and spectrum in it", { skip: why || false }, async () => {
  for (const viewport of [{ width: 360, height: 640 }, { width: 768, height: 1024 }, { width: 1366, height: 768 },
    { width: 1920, height: 969 }]) {
    await h.open({ viewport }, "?file=ptb_mi.dat&seed=3", async (page) => {
      await plotted(page);
      const at = `${viewport.width}x${viewport.height}`;
      for (const p of await plotBoxes(page)) {
        assert.ok(p.box.left >= p.col.left - 0.5 && p.box.right <= p.col.right + 0.5, `${at} ${p.id}: box inside the column`);
        assert.ok(Math.abs(p.svg.width - p.box.width) <= 1, `${at} ${p.id}: ${p.svg.width} px in a ${p.box.width} px box`);
        assert.ok(p.last <= p.svg.right + 0.5, `${at} ${p.id}: the last label inside the plot`);
      }
      const [trace, spectrum] = await plotBoxes(page);
      // A 230-sample record is 1.84 s: the axis runs to 2.0 s, the spectrum's to 60 Hz.
      assert.equal(trace.xTexts.pop(), "2.0", at);
      assert.equal(spectrum.xTexts.pop(), "60", at);
    });
  }
});

test("a window of another width draws the same plots at the column's new width; a chart whose figures did not change is kept", { skip: why || false }, async () => {
  await h.open({ viewport: { width: 1920, height: 969 } }, "?file=ptb_mi.dat&filter=2&seed=3", async (page) => {
    await plotted(page);
    const wide = await plotBoxes(page);
    const mark = () => page.evaluate(() => {
      for (const id of ["bench-trace", "bench-response"]) document.querySelector(`#${id} svg`).dataset.seen = "1";
    });
    await mark();
    await page.setViewportSize({ width: 1000, height: 969 });
    await page.waitForFunction((w) => {
      const box = document.getElementById("bench-trace").getBoundingClientRect().width;
      const svg = document.querySelector("#bench-trace svg").getBoundingClientRect().width;
      return Math.abs(box - w) > 1 && Math.abs(svg - box) <= 1;
    }, wide[0].svg.width, { timeout: 10000 });
    const narrow = await plotBoxes(page);
    for (const [k, p] of narrow.entries()) {
      assert.ok(Math.abs(p.svg.width - p.box.width) <= 1, `${p.id}: ${p.svg.width} px in a ${p.box.width} px box`);
      assert.equal(p.svg.height, wide[k].svg.height, p.id);
      assert.deepEqual(p.texts, wide[k].texts, `${p.id}: the same axes`);
    }
    // A resize is no new figures.
    assert.equal(await page.evaluate(() => window.ecgsim.bench.drawnCount), 1);
    // The raw trace hidden: the trace is drawn again, |H| kept.
    await mark();
    await page.uncheck("#bench-show-raw");
    await plotted(page, 2);
    assert.equal(await page.locator("#bench-trace .s-raw path").count(), 0);
    assert.equal(await page.locator("#bench-response .s-h path").count(), 1);
    const seen = await page.evaluate(() => ["bench-trace", "bench-response"].map((id) => document.querySelector(`#${id} svg`).dataset.seen === "1"));
    assert.deepEqual(seen, [false, true]);
  });
});

// The Rhythm view's answer and what the page shows of it, once it has
// shown `count` rhythms in all.
async function rhythmShown(page, count) {
  await page.waitForFunction((n) => window.ecgsim.bench.rhythmCount >= n, count, { timeout: 10000, polling: 25 });
  return page.evaluate(() => {
    const r = window.ecgsim.bench.rhythm.shown.rhythm;
    const marks = {};
    for (const t of new Set(r.beat_type)) marks[t] = document.querySelectorAll(`#bench-rhythm-plot .s-beat-${t} .ct-point`).length;
    return { r, marks, width: document.querySelector("#bench-rhythm-plot svg").getAttribute("width"),
      column: document.getElementById("bench-rhythm-plot").clientWidth,
      source: document.getElementById("bench-rhythm-source").textContent,
      rr: document.getElementById("bench-rhythm-rr").textContent };
  });
}

// The figures are the export's, number for number, and every beat is marked by type.
function sameRhythm(shown, want, what) {
  for (const k of ["beats_from", "beat_s", "beat_type", "rr_ms", "rate_bpm", "rr_mean_ms", "rr_sd_ms", "rmssd_ms",
    "mean_rate_bpm", "joins", "gaps", "time_s", "detector_missed_s", "detector_extra_s"])
    assert.deepEqual(shown.r[k], want[k], `${what}: ${k}`);
  assert.deepEqual(shown.r.leads, want.leads, `${what}: the samples`);
  const counts = {};
  for (const t of want.beat_type) counts[t] = (counts[t] || 0) + 1;
  assert.deepEqual(shown.marks, counts, what);
  const ms = (v) => `${Math.round(v)} ms`;
  assert.equal(shown.rr, `RR intervals: ${want.rr_ms.length}, mean ${ms(want.rr_mean_ms)} ` +
    `(${Math.round(want.mean_rate_bpm)} /min), SD ${ms(want.rr_sd_ms)}, RMSSD ${ms(want.rmssd_ms)}.`, what);
}

test("the Rhythm view: every record end to end, its beats (a sample's truth, else the detector's) and RR figures those of ecg-tool export --rhythm, no axe-core violations", { skip: why || false }, async () => {
  const axe = fs.readFileSync(path.join(web.root, "node_modules/axe-core/axe.min.js"), "utf8");
  // A regular rhythm with PVCs, shipped with its truth, and a ventricular
  // tachycardia without one.
  for (const c of [{ file: "syn_pvc.dat", truth: "syn_pvc.json" }, { file: "vt_alarm.dat", truth: null }]) {
    const records = fs.statSync(sample(c.file)).size / RECORD_BYTES | 0;
    // ecg-tool takes the truth beside the sample, as the page does.
    const want = JSON.parse(exported(sample(c.file), ["--rhythm", String(records * 1.84), "--format", "json"]));
    assert.equal(want.beats_from, c.truth ? "truth" : "detector");
    assert.ok(want.beat_s.length > records, `${c.file}: ${want.beat_s.length} beats`);
    await h.open({}, `?file=${c.file}`, async (page) => {
      await plotted(page);
      await page.click("#bench-rhythm summary");
      const shown = await rhythmShown(page, 1);
      sameRhythm(shown, want, c.file);
      const n = { N: 0, V: 0 };
      for (const t of want.beat_type) n[t] += 1;
      assert.equal(shown.source, `${c.file}, lead II, ${records} records end to end: ` + (c.truth
        ? `beats from the truth file ${c.truth}. ${want.beat_s.length} beats: ${n.N} N, ${n.V} V (V in magenta). ` +
          "The Pan-Tompkins rhythm detector finds the same beats."
        : "beats by the Pan-Tompkins rhythm detector."));
      if (c.truth) {
        assert.ok(want.beat_type.includes("V"), "the preset's PVCs, by type");
        // The sample's truth now lies beside it in the working folder.
        const kept = await page.evaluate((n) => Array.from(window.ecgsim.files.FS.readFile(`/work/${n}`)), c.truth);
        assert.deepEqual(Buffer.from(kept), fs.readFileSync(sample(c.truth)));
        await page.waitForFunction((n) => document.getElementById("file-list").textContent.includes(n), c.truth);
      }
      // The column holds 10 s: five records (9.2 s) are as wide as it.
      assert.equal(shown.width, `${shown.column}px`, c.file);
      await page.addScriptTag({ content: axe });
      const violations = await page.evaluate(async () => {
        const r = await window.axe.run(document);
        return r.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(" ")).join(", ")}`);
      });
      assert.deepEqual(violations, [], c.file);
    });
  }
});

test("the Rhythm view of an upload: its own truth uploaded with it is shown, another record file's truth is refused by name", { skip: why || false }, async () => {
  const records = fs.statSync(sample("syn_afib.dat")).size / RECORD_BYTES | 0;
  const args = ["--rhythm", String(records * 1.84), "--format", "json"];
  const withTruth = JSON.parse(exported(sample("syn_afib.dat"), args));
  const detector = JSON.parse(exported(sample("syn_afib.dat"), [...args, "--detector"]));
  assert.equal(withTruth.beats_from, "truth");
  const file = (name, from) => ({ name, mimeType: "application/octet-stream", buffer: fs.readFileSync(sample(from)) });
  await h.open({}, "", async (page) => {
    await page.setInputFiles("#upload", [file("Lab.dat", "syn_afib.dat"), file("Lab.json", "syn_afib.json")]);
    await page.waitForFunction(() => /Added lab\.dat|lab\.json/.test(document.getElementById("file-message").textContent));
    await page.locator("#screen").focus();
    await page.keyboard.press("f");
    await page.keyboard.type("lab.dat");
    await page.keyboard.press("Enter");
    await web.waitForLine(page, /^Main Menu$/);
    await page.click("#bench-rhythm summary");
    let shown = await rhythmShown(page, 1);
    sameRhythm(shown, withTruth, "its own truth");
    assert.equal(shown.source, `lab.dat, lead II, ${records} records end to end: beats from the truth file lab.json. ` +
      `${withTruth.beat_s.length} beats: ${withTruth.beat_s.length} N. The Pan-Tompkins rhythm detector finds the same beats.`);

    // The truth of another record file of the same size, in its place.
    await page.setInputFiles("#upload", [file("lab.json", "syn_pvc.json")]);
    await page.waitForFunction(() => /Added lab\.json/.test(document.getElementById("file-message").textContent));
    await page.click("#bench-rhythm summary");
    await page.click("#bench-rhythm summary");
    shown = await rhythmShown(page, 2);
    sameRhythm(shown, detector, "another file's truth");
    const pvc = JSON.parse(fs.readFileSync(sample("syn_pvc.json"), "utf8")).record_file;
    assert.match(shown.source, new RegExp(`^lab\\.dat, lead II, ${records} records end to end: beats by the ` +
      `Pan-Tompkins rhythm detector\\. Its truth file is not used: lab\\.json: is the truth of another record file ` +
      `\\(${pvc.bytes} bytes, FNV-1a ${pvc.fnv1a64}\\), not of lab\\.dat \\(`));

    // Its own truth with a beat left out: the detector's extra beat is marked.
    const text = fs.readFileSync(sample("syn_afib.json"), "utf8").split("\n");
    const at = text.findIndex((l) => l.startsWith("{\"index\":1,"));
    text[at] = text[at].replace(/\{"r_time_s":[^}]*\},/, "");
    const dir = fs.mkdtempSync(path.join(web.outDir, "rhythm-"));
    fs.copyFileSync(sample("syn_afib.dat"), path.join(dir, "lab.dat"));
    fs.writeFileSync(path.join(dir, "lab.json"), text.join("\n"));
    const edited = JSON.parse(exported(path.join(dir, "lab.dat"), args));
    assert.equal(edited.beat_s.length, withTruth.beat_s.length - 1);
    assert.equal(edited.detector_missed_s.length, 0);
    assert.equal(edited.detector_extra_s.length, 1);
    await page.setInputFiles("#upload", [{ name: "lab.json", mimeType: "application/json",
      buffer: fs.readFileSync(path.join(dir, "lab.json")) }]);
    await page.waitForFunction(() => /Added lab\.json/.test(document.getElementById("file-message").textContent));
    await page.click("#bench-rhythm summary");
    await page.click("#bench-rhythm summary");
    shown = await rhythmShown(page, 3);
    sameRhythm(shown, edited, "a truth the detector disagrees with");
    assert.match(shown.source, /The Pan-Tompkins rhythm detector misses 0 of them and finds 1 other \(marked in white\)\.$/);
    assert.equal(await page.locator("#bench-rhythm-plot .s-disagree .ct-point").count(), 1);

    // The truth is kept with its record file across a reload, and goes with the reset.
    await page.evaluate(() => window.ecgsim.files.settled());
    await page.reload();
    await page.waitForFunction(() => window.ecgsim && window.ecgsim.video.presents.length >= 2);
    const kept = await page.evaluate(() => ({ truths: window.ecgsim.files.names(/\.json$/),
      bytes: Array.from(window.ecgsim.files.FS.readFile("/work/lab.json")) }));
    assert.deepEqual(kept.truths, ["lab.json"]);
    assert.deepEqual(Buffer.from(kept.bytes), fs.readFileSync(path.join(dir, "lab.json")));
    await page.locator("#reset").click();
    assert.deepEqual(await page.evaluate(() => window.ecgsim.files.names(/\.json$/)), []);
  });
});
