// The page around the simulator's browser build. ecgsim.js (the Emscripten
// output) calls the hooks of Page through Module.ecgPage; the modules beside
// this one each keep one concern: the screen and its input (screen.js), the
// working folder (files.js), keyboard and screen-reader access (access.js),
// touch helpers (touch.js), the lab bench (bench.js, plots.js), the lab
// module's client (lab_client.js, with its worker bench_worker.js), the
// guided lesson (lessons.js, lesson_follow.js), loading (loader.js) and
// offline use (sw.js).
"use strict";

import { Access } from "./access.js";
import { addressSeed } from "./address.js";
import { Bench } from "./bench.js";
import { Files } from "./files.js";
import { Lab } from "./lab_client.js";
import { Loader, LoadError, hostingHelp, keepOffline } from "./loader.js";
import { READING_MENU, Screen } from "./screen.js";
import { Touch } from "./touch.js";

class Page {
  constructor() {
    this.endedStatus = null;
    this.readingNow = READING_MENU;
    this.idleDoneAt = null;  // when the program finished its idle work
    this.framed = window.self !== window.top;
    // The screen, its touch helpers and its text for screen readers, each
    // given what it needs of the others (asked when needed: made in turn).
    const ended = () => this.endedStatus !== null;
    const reading = () => this.readingNow;
    this.touch = new Touch({
      input: { text: (ch) => this.screen.input.text(ch), named: (code) => this.screen.input.named(code) },
      reading, lines: () => this.access.lines, names: () => this.files.names(), fit: () => this.screen.fit() });
    this.access = new Access({ textChanged: () => this.screenTextChanged(), ended,
      screen: document.getElementById("screen"), focusScreen: () => this.screen.focus() });
    this.screen = new Screen({ touch: this.touch, reading, ended, leaveScreen: (backwards) => this.access.leaveScreen(backwards) });
    // The lab module, which the bench starts and the working folder asks
    // whether a file is a record file.
    this.lab = new Lab();
    this.files = new Files({ oddity: (bytes) => this.lab.recordFileOddity(bytes), changed: () => this.filesChanged(),
      say: (text) => { document.getElementById("file-message").textContent = text; },
      filtered: (bytes) => this.filteredRecord(bytes) });
    this.bench = new Bench({ lab: this.lab, folder: this.files, input: this.screen.input, canvas: this.screen.canvas,
      inMenu: () => this.endedStatus === null && this.readingNow === READING_MENU,
      linkFailed: (text) => this.screenMessage(text),
      // The report's figures as one sentence, and what a Simulate drew, as
      // the bench words them.
      worded: (text) => this.access.figures(text),
      ran: (text) => this.access.said(text) });
    // The guided lesson, only for a page that opens one (?lesson=).
    this.lessons = null;
    if (new URLSearchParams(location.search).has("lesson"))
      Promise.all([import("./lessons.js"), import("./lesson_follow.js")]).then(([{ Lessons }, { followLesson }]) => {
        const input = this.screen.input;
        this.lessons = new Lessons({
          announce: (text) => this.access.announce(text),
          moment: () => this.bench.moment(),
          picture: () => this.screen.canvas.toDataURL("image/png"),
          focusScreen: () => this.screen.focus(),
          input: { push: (ev) => input.push(ev), text: (ch) => input.text(ch), named: (code) => input.named(code),
            waiting: () => input.waiting(), acts: () => input.acts },
          folder: this.files,
          programState: () => this.programState || null,
          restart: () => this.restart(),
        });
        followLesson();
      });
    this.access.bindSide();
    this.status = document.getElementById("status");
    this.controls = Array.from(document.querySelectorAll("#files button"));
    this.enablePanel(false);
    document.getElementById("fullscreen").addEventListener("click", () => this.screen.toggleFullscreen());
    const zoom = document.getElementById("zoom");
    zoom.addEventListener("click", () => {
      const on = zoom.getAttribute("aria-pressed") !== "true";
      zoom.setAttribute("aria-pressed", String(on));
      this.screen.zoom(on);
    });
    document.getElementById("restart").addEventListener("click", () => this.restart());
    // In a frame the page takes the keyboard only when clicked.
    if (!this.framed) this.screen.focus();
  }

  // The names the tests and the figures script read.
  get canvas() { return this.screen.canvas; }
  get video() { return this.screen.video; }
  get input() { return this.screen.input; }

  // Hooks for the program (web_backend.cpp, scene.cpp, web_main.cpp).
  open() {
    if (!this.framed || document.hasFocus()) this.screen.focus();
  }

  present(rgba, top, rows) { this.screen.video.present(rgba, top, rows); }

  showPointer(visible) { this.screen.canvas.style.cursor = visible ? "default" : "none"; }
  hasInput() { return this.screen.input.queue.length > 0; }
  nextInput() { return this.screen.input.take(); }
  waitForInput(timeoutMs, wake) {
    this.progress(null);
    if (this.lessons) this.lessons.programWaits();
    this.screen.input.waitFor(timeoutMs, wake);
  }
  waitForIdle(first, wake) {
    this.progress(null);
    if (this.lessons) this.lessons.programWaits();
    this.screen.input.waitForIdle(first, wake);
  }
  // The program's idle work is done: from now on its waits sleep until input.
  idleDone() { this.idleDoneAt = performance.now(); }
  screenText(text) { this.access.screenText(text); }
  note(kind, json) {
    // The program's state, for the lesson panel (a lesson loaded later
    // starts from the last one).
    if (kind === "state") {
      this.programState = json;
      if (this.lessons) this.lessons.stateChanged(json);
      return;
    }
    if (kind === "listing") {
      this.access.listed(JSON.parse(json).names);
      return;
    }
    // Beside the screen the list of files gives way to the bench's plots
    // once a file is chosen; a tap opens it again.
    if (kind === "file" && !this.filesFolded) {
      this.filesFolded = true;
      if (document.body.dataset.layout === "right") document.getElementById("file-fold").open = false;
    }
    this.bench.note(kind, json);
  }

  // A message about the page's address, beside the screen where the student
  // is looking.
  screenMessage(text) { this.touch.say(text); }

  reading(what) {
    this.readingNow = what;
    this.touch.update();
  }

  // Long work: done of total steps (records of a Simulate).
  working(done, total) {
    this.progress(total > 0 ? `Working: record ${done} of ${total}` : `Working: ${done} records`);
  }

  ended(status) {
    this.endedStatus = status;
    this.progress(null);
    document.getElementById("ended").hidden = false;
    this.access.announce("The simulator has ended. Press Start again to run it again, or reload the page.");
    document.getElementById("restart").focus();
  }

  screenTextChanged() { this.touch.update(); }
  filesChanged() {
    if (this.touch) this.touch.update();
    if (this.bench && this.files.FS) this.bench.identify();
  }

  // One record file's record through the program's filter in force, by the
  // lab module (the bench's Simulate of it without noise), for the board's
  // import: { filter, code, words, raw_mV, filtered_mV }, or null.
  async filteredRecord(bytes) {
    const code = this.bench.codes.filter;
    const fig = await this.lab.ask({ op: "figures", bytes, lead: 1, noise: 4, filter: code, seeds: [1], first: 1,
      options: "" });
    const last = fig.own && fig.own.last;
    if (!last) return null;
    return { filter: fig.filter, code, words: last.words, raw_mV: last.samples.raw_mV,
      filtered_mV: last.samples.filtered_mV };
  }

  progress(text) {
    const line = document.getElementById("progress");
    if (text === null) {
      line.hidden = true;
      return;
    }
    line.hidden = false;
    line.textContent = text;
  }

  enablePanel(on) {
    for (const c of this.controls) c.disabled = !on;
    document.getElementById("files").setAttribute("aria-busy", on ? "false" : "true");
  }

  fail(err) {
    const shown = err instanceof LoadError ? err.message : `The simulator could not start: ${err && err.message ? err.message : err}. ${hostingHelp()}`;
    const line = document.getElementById("loading");
    line.hidden = false;
    line.classList.add("failed");
    line.textContent = shown;
    this.access.announce(shown);
  }

  // loader: the program's files, fetched and compiled since the page began.
  async start(loader) {
    const loading = document.getElementById("loading");
    this.loader = loader;
    try {
      await this.files.ready;
      await this.run(null);
      loading.hidden = true;
      this.bench.started();
    } catch (err) {
      this.fail(err);
      return;
    }
    // Offline from the next visit on: the files in hand first, then the
    // worker that caches the rest and the lessons, once the first screen is
    // up so that none of it is in the first screen's way.
    if ("serviceWorker" in navigator && window.isSecureContext) {
      try {
        await this.video.firstFrame;
        await keepOffline(loader);
        await this.bench.keepOffline();
        await navigator.serviceWorker.register("sw.js");
      } catch (e) {
        console.warn("offline use is not available:", e.message);
      }
    }
  }

  // One run of the program; `previous`: the FS whose folder carries over.
  async run(previous) {
    await this.loader.start({
      ecgPage: this,
      arguments: programArguments(),
      preRun: [(mod) => {
        // After the data package's own preRun, which puts the samples in.
        mod.addRunDependency("working folder");
        setTimeout(() => {
          this.files.mount(mod.FS, previous);
          this.enablePanel(true);
          mod.removeRunDependency("working folder");
        }, 0);
      }],
      print: (text) => console.log(text),
      printErr: (text) => console.warn(text),
      onAbort: (what) => this.fail(new Error(String(what))),
    });
  }

  async restart() {
    const previous = this.files.FS;
    document.getElementById("ended").hidden = true;
    this.endedStatus = null;
    this.idleDoneAt = null;
    this.screen.input.clear();
    this.enablePanel(false);
    try {
      await this.run(previous);
    } catch (err) {
      this.fail(err);
    }
    this.screen.focus();
  }
}

// The clock seed of a link or a lesson (?seed=S), for the program.
function programArguments() {
  const seed = addressSeed().value;
  return seed !== null ? ["--seed", String(seed)] : [];
}

function main() {
  window.ecgPageLoaded = true;
  if (location.protocol === "file:") {
    // The browser will not load the .wasm and data file from disk.
    const note = document.getElementById("loading");
    note.classList.add("failed");
    note.textContent = "Open this page through a web server: it cannot run from file://. " + hostingHelp();
    return;
  }
  // The program's files first: the module compiles while the page's parts
  // are built.
  const bar = document.getElementById("loading-bar");
  const loader = new Loader((f) => {
    bar.value = f;
    document.getElementById("loading-text").textContent = `Loading the simulator: ${Math.round(f * 100)}%`;
  });
  const page = new Page();
  window.ecgsim = page;
  page.start(loader);
}

main();
