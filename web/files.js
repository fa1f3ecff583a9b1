// The working folder of record files: the program's /work folder in memory,
// kept in the browser's IndexedDB one file to a record, so that every
// change (an upload, the program's own rename of default.dat, a delete) is
// written on its own and two tabs never write over each other's files.
// Open tabs hear of each other's changes through a BroadcastChannel and take
// them into their own folder. Without IndexedDB the folder lasts as long as
// the page.
"use strict";

import { download } from "./download.js";

export const RECORD_BYTES = 1881;
export const MAX_UPLOAD_BYTES = 64 * 1024 * 1024;
export const WORK_DIR = "/work";
const SAMPLES_DIR = "/samples";
const DB_NAME = "ecgsim";
const CHANNEL = "ecgsim-files";

// Record files and their truth files.
export const KEPT = /\.(dat|json)$/;

// The name the program will use for an uploaded file: a bare lower-case
// name of our own characters ending in .dat (or .json), or null.
export function cleanName(name) {
  const bare = name.replace(/^.*[\\/]/, "").toLowerCase().replace(/[^a-z0-9._-]/g, "_");
  if (!KEPT.test(bare) || bare.startsWith(".") || bare.length > 255) return null;
  return bare;
}

function sizeText(bytes) {
  const records = Math.floor(bytes / RECORD_BYTES);
  return records + (records === 1 ? " record" : " records");
}

function errorText(err) {
  if (err && err.name === "QuotaExceededError") return "the browser's storage is full";
  return "the browser refused to store it" + (err && err.message ? ` (${err.message})` : "");
}

// IndexedDB: store "files" maps a name to its bytes, "meta" holds whether
// the folder was ever seeded.
class Store {
  static open() {
    return new Promise((resolve) => {
      let req;
      try {
        if (!window.indexedDB) return resolve(null);
        req = indexedDB.open(DB_NAME, 1);
      } catch (e) {
        return resolve(null);
      }
      req.onupgradeneeded = () => {
        req.result.createObjectStore("files");
        req.result.createObjectStore("meta");
      };
      req.onsuccess = () => resolve(new Store(req.result));
      req.onerror = () => resolve(null);
      req.onblocked = () => resolve(null);
    });
  }

  constructor(db) { this.db = db; }

  request(store, mode, make) {
    return new Promise((resolve, reject) => {
      let tx;
      try {
        tx = this.db.transaction(store, mode);
      } catch (e) {
        reject(e);
        return;
      }
      const req = make(tx.objectStore(store));
      tx.oncomplete = () => resolve(req.result);
      tx.onabort = () => reject(tx.error || req.error);
      tx.onerror = (e) => e.preventDefault();
    });
  }

  all() {
    return new Promise((resolve, reject) => {
      const tx = this.db.transaction("files", "readonly");
      const out = new Map();
      const req = tx.objectStore("files").openCursor();
      req.onsuccess = () => {
        const c = req.result;
        if (!c) return;
        out.set(c.key, c.value);
        c.continue();
      };
      tx.oncomplete = () => resolve(out);
      tx.onabort = () => reject(tx.error);
    });
  }

  get(name) { return this.request("files", "readonly", (s) => s.get(name)); }
  put(name, bytes) { return this.request("files", "readwrite", (s) => s.put(bytes, name)); }
  remove(name) { return this.request("files", "readwrite", (s) => s.delete(name)); }
  meta(key) { return this.request("meta", "readonly", (s) => s.get(key)); }
  setMeta(key, value) { return this.request("meta", "readwrite", (s) => s.put(value, key)); }
}

export class Files {
  // oddity(bytes): a promise of why bytes are refused as a record file, or
  // "" (the lab module's check, lab_client.js); changed(): told after the
  // folder's list is drawn again; say(text): shows the panel's message;
  // filtered(bytes): a promise of a record through the program's filter in
  // force, for the import (import.js).
  constructor({ oddity, changed, say, filtered }) {
    this.oddity = oddity;
    this.filtered = filtered;
    this.changedList = changed;
    this.say = say;
    this.FS = null;
    this.store = null;
    this.persistent = false;
    this.seeded = false;
    this.initial = null;     // the stored files, read before the program starts
    this.stored = new Set(); // names in the store
    this.unsaved = new Set();
    this.dirty = new Set();
    this.applying = 0;       // > 0 while another tab's change is taken in
    this.flushing = null;
    this.waiters = [];
    this.mounted = new Promise((resolve) => { this.onMounted = resolve; });
    this.ready = this.open();
    this.bindPanel();
  }

  // Reads the stored folder while the program downloads.
  async open() {
    this.store = await Store.open();
    if (this.store) {
      try {
        this.initial = await this.store.all();
        this.seeded = (await this.store.meta("seeded")) === true;
        this.persistent = true;
        for (const name of this.initial.keys()) this.stored.add(name);
      } catch (e) {
        this.store = null;
      }
    }
    if (!this.store) this.message("This browser does not keep files: they last until the page is closed.");
    if (this.store && typeof BroadcastChannel === "function") {
      this.channel = new BroadcastChannel(CHANNEL);
      this.channel.onmessage = (e) => this.heard(e.data);
    }
  }

  // Makes /work the program's folder: the stored files, or the samples the
  // first time. `previous`: the FS of a program run before this one in the
  // same page, whose folder carries over.
  mount(FS, previous) {
    this.FS = FS;
    FS.mkdir(WORK_DIR);
    this.applying++;
    try {
      if (previous) {
        for (const name of this.namesIn(previous, KEPT)) FS.writeFile(WORK_DIR + "/" + name, previous.readFile(WORK_DIR + "/" + name));
      } else if (this.seeded && this.initial) {
        for (const [name, bytes] of this.initial) FS.writeFile(WORK_DIR + "/" + name, bytes);
      }
    } finally {
      this.applying--;
    }
    this.initial = null;
    FS.chdir(WORK_DIR);
    this.hook(FS);
    if (!previous && !this.seeded) this.seed();
    this.refresh();
    this.onMounted();
  }

  // Every finished file of the folder is written back: a rename is how the
  // program (and this panel) finishes one; a file written in place counts
  // when it is closed.
  hook(FS) {
    const rename = FS.rename, unlink = FS.unlink, close = FS.close;
    FS.rename = (from, to) => {
      rename(from, to);
      this.changed(from);
      this.changed(to);
    };
    FS.unlink = (path) => {
      unlink(path);
      this.changed(path);
    };
    FS.close = (stream) => {
      const path = stream.path;
      const writing = (stream.flags & 3) !== 0;
      close(stream);
      if (writing && path) this.changed(path);
    };
  }

  exists(path) {
    try {
      return this.FS.isFile(this.FS.stat(path).mode);
    } catch (e) {
      return false;
    }
  }

  // The bytes of `name` in the folder, or null.
  read(name) {
    const path = WORK_DIR + "/" + name;
    return this.exists(path) ? this.FS.readFile(path) : null;
  }

  namesIn(FS, kept = /\.dat$/) {
    return FS.readdir(WORK_DIR).filter((n) => kept.test(n) && !n.startsWith(".") &&
        FS.isFile(FS.stat(WORK_DIR + "/" + n).mode)).sort();
  }

  names(kept) { return this.FS ? this.namesIn(this.FS, kept) : []; }
  samples() { return this.FS.readdir(SAMPLES_DIR).filter((n) => n.endsWith(".dat")).sort(); }

  // The samples, default.dat among them, as the folder's content; every
  // other file goes.
  seed() {
    for (const name of this.names(KEPT)) if (!this.samples().includes(name)) this.FS.unlink(WORK_DIR + "/" + name);
    for (const name of this.samples()) this.write(name, this.FS.readFile(SAMPLES_DIR + "/" + name));
    this.seeded = true;
    if (this.store) this.store.setMeta("seeded", true).catch(() => {});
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
    const name = full.slice(WORK_DIR.length + 1);
    if (name.includes("/") || name.startsWith(".") || !KEPT.test(name)) return;
    if (this.applying === 0) {
      this.dirty.add(name);
      this.schedule();
    }
    this.refreshSoon();
  }

  // Deferred, so that one step of the program (or one upload of several
  // files) is written back at once.
  schedule() {
    if (this.flushing || !this.persistent) return;
    this.flushing = new Promise((r) => setTimeout(r, 0)).then(() => this.flush());
  }

  async flush() {
    while (this.dirty.size > 0) {
      const name = this.dirty.values().next().value;
      this.dirty.delete(name);
      const path = WORK_DIR + "/" + name;
      try {
        if (this.exists(path)) {
          await this.store.put(name, this.FS.readFile(path));
          this.stored.add(name);
          this.unsaved.delete(name);
          this.tell({ op: "put", name });
        } else if (this.stored.has(name) || this.unsaved.has(name)) {
          if (this.stored.has(name)) await this.store.remove(name);
          this.stored.delete(name);
          this.unsaved.delete(name);
          this.tell({ op: "delete", name });
        }
      } catch (err) {
        this.unsaved.add(name);
        this.message(`${name} was not saved: ${errorText(err)}. It lasts until the page is closed.`);
        this.refreshSoon();
      }
    }
    this.flushing = null;
    if (this.dirty.size > 0) this.schedule();
    else for (const w of this.waiters.splice(0)) w();
  }

  // Resolves when every change so far is stored (or refused).
  settled() {
    if (!this.flushing && this.dirty.size === 0) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  tell(msg) {
    if (this.channel) this.channel.postMessage(msg);
  }

  // Another tab stored or removed a file: take it into this folder.
  async heard(msg) {
    if (!msg || typeof msg.name !== "string" || !this.FS || cleanName(msg.name) !== msg.name) return;
    const path = WORK_DIR + "/" + msg.name;
    let bytes = null;
    if (msg.op === "put") {
      try {
        bytes = await this.store.get(msg.name);
      } catch (e) {
        return;
      }
      if (!bytes) return;
      this.stored.add(msg.name);
    } else if (msg.op === "delete") {
      this.stored.delete(msg.name);
    } else {
      return;
    }
    this.applying++;
    try {
      if (bytes) this.write(msg.name, bytes);
      else if (this.exists(path)) this.FS.unlink(path);
    } finally {
      this.applying--;
    }
    this.unsaved.delete(msg.name);
    this.refresh();
  }

  refreshSoon() {
    if (this.refreshing) return;
    this.refreshing = true;
    setTimeout(() => {
      this.refreshing = false;
      this.refresh();
    }, 0);
  }

  refresh() {
    if (!this.FS) return;
    const list = document.getElementById("file-list");
    list.textContent = "";
    for (const name of this.names(KEPT)) {
      const size = this.FS.stat(WORK_DIR + "/" + name).size;
      const row = list.insertRow();
      const cell = row.insertCell();
      cell.className = "name";
      cell.textContent = name;
      if (this.unsaved.has(name)) {
        const note = document.createElement("span");
        note.className = "unsaved";
        note.textContent = " (not saved)";
        cell.appendChild(note);
      }
      const sizeCell = row.insertCell();
      sizeCell.className = "size";
      sizeCell.textContent = name.endsWith(".json") ? "truth file" : sizeText(size);
      const link = document.createElement("a");
      link.href = "#";
      link.textContent = "download";
      link.setAttribute("aria-label", "Download " + name);
      link.addEventListener("click", (e) => {
        e.preventDefault();
        this.download(name);
      });
      row.insertCell().appendChild(link);
      const del = document.createElement("button");
      del.type = "button";
      del.className = "delete";
      del.textContent = "delete";
      del.setAttribute("aria-label", "Delete " + name);
      del.addEventListener("click", () => this.remove(name));
      row.insertCell().appendChild(del);
    }
    this.changedList();
  }

  download(name) {
    download(name, this.FS.readFile(WORK_DIR + "/" + name), "application/octet-stream");
  }

  remove(name) {
    const what = name === "default.dat" ? " It is the working file: Simulate draws nothing until another file is chosen." : "";
    if (!window.confirm(`Delete ${name} from this browser?${what}`)) return;
    this.FS.unlink(WORK_DIR + "/" + name);
    this.message(`Deleted ${name}.`);
  }

  // What a replacement of `name` would overwrite, in words.
  kindOf(name) {
    if (name === "default.dat") return "the working file default.dat";
    if (this.samples().includes(name)) return `the sample ${name}`;
    return `the earlier upload ${name}`;
  }

  reset() {
    const samples = this.samples();
    const extra = this.names(KEPT).filter((n) => !samples.includes(n));
    const removes = extra.length > 0 ? ` This removes ${extra.join(", ")}.` : "";
    if (!window.confirm(`Reset the folder to the samples? default.dat becomes the first sample again.${removes}`)) return false;
    this.seed();
    this.message("The working folder holds the samples again.");
    return true;
  }

  async upload(fileList) {
    const said = [], taken = [];
    for (const file of Array.from(fileList)) {
      const name = cleanName(file.name);
      if (!name) {
        said.push(`${file.name}: refused, only .dat record files (and .json truths) can be added.`);
        continue;
      }
      if (file.size > MAX_UPLOAD_BYTES) {
        said.push(`${file.name}: refused, larger than 64 MiB.`);
        continue;
      }
      const bytes = new Uint8Array(await file.arrayBuffer());
      let odd;
      try {
        odd = name.endsWith(".json") ? "" : await this.oddity(bytes);
      } catch (e) {
        said.push(`${file.name}: not added, it cannot be checked here (${e.message}).`);
        continue;
      }
      if (odd) {
        said.push(`${file.name}: refused, ${odd}.`);
        continue;
      }
      if (this.exists(WORK_DIR + "/" + name) && !window.confirm(`Replace ${this.kindOf(name)} with ${file.name}?`)) {
        said.push(`${file.name}: not added, ${name} kept.`);
        continue;
      }
      this.write(name, bytes);
      taken.push(name === file.name ? name : `${file.name} as ${name}`);
    }
    if (taken.length > 0) said.push("Added " + taken.join(", ") + ".");
    this.message(said.join(" "));
  }

  message(text) { this.say(text); }

  bindPanel() {
    const upload = document.getElementById("upload");
    document.getElementById("upload-button").addEventListener("click", () => upload.click());
    upload.addEventListener("change", async () => {
      await this.upload(upload.files);
      upload.value = "";
    });
    document.getElementById("reset").addEventListener("click", () => this.reset());
    // A device's recording goes through the import, fetched on first use.
    const importer = () => import("./import.js").then((m) => m.importerFor(this, this.filtered));
    document.getElementById("import-button").addEventListener("click", () => importer().then((i) => i.chooseCsv()));
    document.getElementById("board-button").addEventListener("click", () => importer().then((i) => i.openBoard()));
    document.addEventListener("dragover", (e) => {
      e.preventDefault();
      document.body.classList.add("dragging");
    });
    document.addEventListener("dragleave", () => document.body.classList.remove("dragging"));
    document.addEventListener("drop", (e) => {
      e.preventDefault();
      document.body.classList.remove("dragging");
      // Files dropped while the program loads wait for its folder.
      if (e.dataTransfer && e.dataTransfer.files.length > 0) {
        const dropped = Array.from(e.dataTransfer.files);
        const text = dropped.filter((f) => /\.(csv|tsv)$/i.test(f.name));
        const records = dropped.filter((f) => !text.includes(f));
        this.mounted.then(() => {
          if (records.length > 0) this.upload(records);
          if (text.length > 0) importer().then((i) => i.openCsv(text[0]));
        });
      }
    });
  }
}
