// The page around the simulator's browser build: shows its screen in the
// canvas, queues keyboard and pointer input for it (the program reads the
// queue when it polls), and keeps its working folder of record files in the
// browser's IndexedDB. ecgsim.js (the Emscripten output) calls the hooks of
// Page through Module.ecgPage.
"use strict";

const SCREEN_W = 640;
const SCREEN_H = 480;
const RECORD_BYTES = 1881;
const MAX_UPLOAD_BYTES = 64 * 1024 * 1024;
const WORK_DIR = "/work";
const SAMPLES_DIR = "/samples";
const SEEDED_MARK = WORK_DIR + "/.seeded";

// Input kinds as web_backend.cpp reads them.
const INPUT_TEXT = 1;
const INPUT_NAMED_KEY = 2;
const INPUT_POINTER = 3;

class Video {
  constructor(canvas) {
    this.ctx = canvas.getContext("2d", { alpha: false });
    this.image = this.ctx.createImageData(SCREEN_W, SCREEN_H);
    this.presents = [];  // performance.now() of the first presents
    this.lastPresent = 0;
  }

  // rgba: rows * 640 RGBA pixels starting at row `top`.
  present(rgba, top, rows) {
    this.image.data.set(rgba, top * SCREEN_W * 4);
    this.ctx.putImageData(this.image, 0, 0, 0, top, SCREEN_W, rows);
    this.lastPresent = performance.now();
    if (this.presents.length < 8) this.presents.push(this.lastPresent);
  }
}

// Input waiting for the program, and the program's wait for it.
class InputQueue {
  constructor() {
    this.queue = [];
    this.wake = null;
    this.timer = 0;
    this.waits = 0;  // the program's waits so far
  }

  push(ev) {
    const last = this.queue[this.queue.length - 1];
    // Moves with the same buttons are worth only their last position.
    if (ev.kind === INPUT_POINTER && last && last.kind === INPUT_POINTER && last.c === ev.c) {
      this.queue[this.queue.length - 1] = ev;
    } else {
      this.queue.push(ev);
    }
    this.resume();
  }

  resume() {
    if (!this.wake) return;
    const wake = this.wake;
    this.wake = null;
    clearTimeout(this.timer);
    wake();
  }

  waitFor(timeoutMs, wake) {
    ++this.waits;
    if (this.queue.length > 0) {
      wake();
      return;
    }
    this.wake = wake;
    if (timeoutMs >= 0) this.timer = setTimeout(() => this.resume(), timeoutMs);
  }
}

// The working folder: IndexedDB behind Emscripten's IDBFS, written back
// after every change the program or the panel makes.
class Files {
  constructor(page) {
    this.page = page;
    this.FS = null;
    this.syncing = false;
    this.again = false;
    this.persistent = true;
    this.waiters = [];
  }

  mount(mod, done) {
    const FS = mod.FS;
    this.FS = FS;
    FS.mkdir(WORK_DIR);
    FS.mount(FS.filesystems.IDBFS, {}, WORK_DIR);
    FS.syncfs(true, (err) => {
      if (err) {
        this.persistent = false;
        this.page.message("This browser does not keep files: they last until the page is closed.");
      }
      if (!this.exists(SEEDED_MARK)) this.seed();
      FS.chdir(WORK_DIR);
      // A rename is how the program (and the panel) finishes a file: from
      // then on the whole file is there to keep.
      const rename = FS.rename;
      const unlink = FS.unlink;
      FS.rename = (from, to) => {
        rename(from, to);
        this.changed(to);
      };
      FS.unlink = (path) => {
        unlink(path);
        this.changed(path);
      };
      this.refresh();
      done();
    });
  }

  exists(path) {
    try {
      this.FS.stat(path);
      return true;
    } catch (e) {
      return false;
    }
  }

  names() {
    return this.FS.readdir(WORK_DIR).filter((n) => n.endsWith(".dat") &&
        this.FS.isFile(this.FS.stat(WORK_DIR + "/" + n).mode)).sort();
  }

  // The samples, default.dat among them, as the working folder's content.
  seed() {
    const FS = this.FS;
    for (const name of this.names()) FS.unlink(WORK_DIR + "/" + name);
    for (const name of FS.readdir(SAMPLES_DIR)) {
      if (!name.endsWith(".dat")) continue;
      this.write(name, FS.readFile(SAMPLES_DIR + "/" + name));
    }
    FS.writeFile(SEEDED_MARK, "");
    this.persist();
  }

  // Whole or not at all: a temporary name renamed over the file.
  write(name, bytes) {
    const temp = WORK_DIR + "/.upload.tmp";
    this.FS.writeFile(temp, bytes);
    this.FS.rename(temp, WORK_DIR + "/" + name);
  }

  // path: as the program gave it, so relative to the working folder.
  changed(path) {
    const full = path.startsWith("/") ? path : this.FS.cwd() + "/" + path;
    if (!full.startsWith(WORK_DIR + "/")) return;
    this.persist();
    this.refresh();
  }

  persist() {
    if (!this.persistent) return;
    if (this.syncing) {
      this.again = true;
      return;
    }
    this.syncing = true;
    // Deferred so that one step of the program (or one upload of several
    // files) is written back in one transaction.
    setTimeout(() => {
      this.FS.syncfs(false, (err) => {
        if (err) this.page.message("Could not save the files in this browser: " + err);
        this.syncing = false;
        if (this.again) {
          this.again = false;
          this.persist();
        } else {
          for (const w of this.waiters.splice(0)) w();
        }
      });
    }, 0);
  }

  // Resolves when every change so far is in IndexedDB.
  settled() {
    if (!this.syncing) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  refresh() {
    const list = document.getElementById("file-list");
    list.textContent = "";
    for (const name of this.names()) {
      const size = this.FS.stat(WORK_DIR + "/" + name).size;
      const records = Math.floor(size / RECORD_BYTES);
      const row = list.insertRow();
      row.insertCell().textContent = name;
      const sizeCell = row.insertCell();
      sizeCell.className = "size";
      sizeCell.textContent = records + (records === 1 ? " record" : " records");
      const link = document.createElement("a");
      link.href = "#";
      link.textContent = "download";
      link.addEventListener("click", (e) => {
        e.preventDefault();
        this.download(name);
      });
      row.insertCell().appendChild(link);
    }
  }

  download(name) {
    const blob = new Blob([this.FS.readFile(WORK_DIR + "/" + name)], { type: "application/octet-stream" });
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(a.href), 1000);
  }

  async upload(fileList) {
    const taken = [];
    for (const file of fileList) {
      // A bare name of our own characters: no folders, nothing hidden.
      const name = file.name.replace(/^.*[\\/]/, "").replace(/[^A-Za-z0-9._-]/g, "_");
      if (!/\.dat$/i.test(name) || name.startsWith(".")) {
        this.page.message(file.name + ": only .dat record files can be added.");
        continue;
      }
      if (file.size > MAX_UPLOAD_BYTES) {
        this.page.message(file.name + ": refused, larger than 64 MiB.");
        continue;
      }
      const bytes = new Uint8Array(await file.arrayBuffer());
      this.write(name.replace(/\.dat$/i, ".dat"), bytes);
      taken.push(name);
    }
    if (taken.length > 0) this.page.message("Added " + taken.join(", ") + ".");
  }
}

class Page {
  constructor() {
    this.canvas = document.getElementById("screen");
    this.video = new Video(this.canvas);
    this.input = new InputQueue();
    this.files = new Files(this);
    this.buttons = 0;
    this.endedStatus = null;
    this.bindKeys();
    this.bindPointer();
    this.bindPanel();
    this.fit();
    window.addEventListener("resize", () => this.fit());
    document.addEventListener("fullscreenchange", () => this.fit());
  }

  // Hooks for the program (web_backend.cpp, web_main.cpp).
  open() { this.canvas.focus(); }

  present(rgba, top, rows) { this.video.present(rgba, top, rows); }

  showPointer(visible) { this.canvas.style.cursor = visible ? "default" : "none"; }
  hasInput() { return this.input.queue.length > 0; }
  nextInput() { return this.input.queue.shift(); }
  waitForInput(timeoutMs, wake) { this.input.waitFor(timeoutMs, wake); }

  ended(status) {
    this.endedStatus = status;
    document.getElementById("ended").hidden = false;
  }

  message(text) { document.getElementById("file-message").textContent = text; }

  // The largest whole scale that fits (below 1 on a small screen), centred.
  fit() {
    const stage = document.getElementById("stage");
    let w = window.innerWidth;
    let h = window.innerHeight;
    if (document.fullscreenElement !== stage) {
      const keys = document.getElementById("keys");
      h -= document.getElementById("help").offsetHeight + (keys.hidden ? 0 : keys.offsetHeight) + 16;
    }
    const fits = Math.min(w / SCREEN_W, h / SCREEN_H);
    const scale = fits >= 1 ? Math.floor(fits) : Math.max(fits, 0.1);
    this.canvas.style.width = SCREEN_W * scale + "px";
    this.canvas.style.height = SCREEN_H * scale + "px";
    stage.style.height = document.fullscreenElement === stage ? "100%" : SCREEN_H * scale + "px";
  }

  pushKey(e) {
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key.length === 1) {
      this.input.push({ kind: INPUT_TEXT, a: e.key.charCodeAt(0) });
    } else {
      this.input.push({ kind: INPUT_NAMED_KEY, a: e.getModifierState("NumLock") ? 1 : 0, name: e.code });
    }
    e.preventDefault();
  }

  bindKeys() {
    this.canvas.addEventListener("keydown", (e) => this.pushKey(e));
    // Keys typed with nothing focused (after a click beside the screen) are
    // the program's too.
    document.addEventListener("keydown", (e) => {
      if (e.target !== document.body) return;
      this.canvas.focus();
      this.pushKey(e);
    });
    const keys = document.getElementById("keys");
    const touch = navigator.maxTouchPoints > 0 || matchMedia("(any-pointer: coarse)").matches;
    if (touch) keys.hidden = false;
    for (const button of keys.querySelectorAll("button")) {
      // The screen keeps the keyboard focus.
      button.addEventListener("pointerdown", (e) => e.preventDefault());
      button.addEventListener("click", () => {
        if (button.dataset.key) {
          this.input.push({ kind: INPUT_TEXT, a: button.dataset.key.charCodeAt(0) });
        } else {
          this.input.push({ kind: INPUT_NAMED_KEY, a: 0, name: button.dataset.code });
        }
        this.canvas.focus();
      });
    }
    document.getElementById("fullscreen").addEventListener("click", () => {
      const stage = document.getElementById("stage");
      if (document.fullscreenElement) document.exitFullscreen();
      else if (stage.requestFullscreen) stage.requestFullscreen();
      this.canvas.focus();
    });
  }

  // Screen pixels of a pointer event, whatever size the canvas is shown at.
  pointerAt(e) {
    const r = this.canvas.getBoundingClientRect();
    const x = Math.floor((e.clientX - r.left) * SCREEN_W / r.width);
    const y = Math.floor((e.clientY - r.top) * SCREEN_H / r.height);
    return [Math.min(Math.max(x, 0), SCREEN_W - 1), Math.min(Math.max(y, 0), SCREEN_H - 1)];
  }

  pushPointer(e, buttons) {
    const [x, y] = this.pointerAt(e);
    this.buttons = buttons;
    this.input.push({ kind: INPUT_POINTER, a: x, b: y, c: buttons });
  }

  bindPointer() {
    const c = this.canvas;
    c.addEventListener("pointerdown", (e) => {
      e.preventDefault();
      c.focus();
      c.setPointerCapture(e.pointerId);
      if (e.pointerType !== "mouse") {
        const keys = document.getElementById("keys");
        if (keys.hidden) {
          keys.hidden = false;
          this.fit();
        }
        // A touch arrives where it presses: the pointer moves there first.
        this.pushPointer(e, 0);
      }
      // Pen and touch report their contact as the left button.
      this.pushPointer(e, e.pointerType === "mouse" ? e.buttons & 7 : 1);
    });
    c.addEventListener("pointermove", (e) => {
      this.pushPointer(e, e.pointerType === "mouse" ? e.buttons & 7 : this.buttons);
    });
    const up = (e) => {
      this.pushPointer(e, e.pointerType === "mouse" ? e.buttons & 7 : 0);
    };
    c.addEventListener("pointerup", up);
    c.addEventListener("pointercancel", up);
    c.addEventListener("contextmenu", (e) => e.preventDefault());
  }

  bindPanel() {
    const upload = document.getElementById("upload");
    upload.addEventListener("change", async () => {
      await this.files.upload(upload.files);
      upload.value = "";
      this.canvas.focus();
    });
    document.getElementById("reset").addEventListener("click", () => {
      this.files.seed();
      this.files.refresh();
      this.message("The working folder holds the samples again.");
      this.canvas.focus();
    });
    document.addEventListener("dragover", (e) => {
      e.preventDefault();
      document.body.classList.add("dragging");
    });
    document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
    document.addEventListener("drop", (e) => {
      e.preventDefault();
      document.body.classList.remove("dragging");
      if (e.dataTransfer && e.dataTransfer.files.length > 0) this.files.upload(e.dataTransfer.files);
    });
  }
}

// Reads the clock seed of a lesson (?seed=S) from the address.
function programArguments() {
  const seed = new URLSearchParams(location.search).get("seed");
  return seed !== null && /^\d{1,10}$/.test(seed) ? ["--seed", seed] : [];
}

function startSimulator() {
  const page = new Page();
  if (location.protocol === "file:") {
    // The browser will not load the .wasm and data file from disk.
    const note = document.getElementById("ended");
    note.textContent = "Open this page through a web server (see the README): it cannot run from file://.";
    note.hidden = false;
    return;
  }
  window.ecgsim = page;
  createEcgsim({
    ecgPage: page,
    arguments: programArguments(),
    preRun: [(mod) => {
      mod.addRunDependency("working folder");
      page.files.mount(mod, () => mod.removeRunDependency("working folder"));
    }],
    print: (text) => console.log(text),
    printErr: (text) => console.warn(text),
  });
}
