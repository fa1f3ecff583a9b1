// Access for keyboard and screen-reader users: the screen's text, as the
// program draws it (the web backend sends its lines whenever they change),
// mirrored into a list beside the canvas and announced as it changes; the
// keys that leave the screen; and the page's own announcements.
"use strict";

// The cursor readout's field (the bottom strip's right part): read politely
// once the pointer rests, not at every move.
const READOUT_X = 475;
const READOUT_Y = 400;
const READOUT_REST_MS = 300;
const READOUT_EVERY_MS = 1000;
// The File screen's prompt, after which its listing is read as whole names.
const FILE_PROMPT = "Enter A File Name :";

function inReadout(l) { return l.x >= READOUT_X && l.y >= READOUT_Y; }

export class Access {
  // What access needs of the page: textChanged(lines), told after the
  // screen's text changed; ended(), whether the program has ended; screen,
  // the canvas; focusScreen(), the keyboard to the screen.
  constructor({ textChanged, ended, screen, focusScreen }) {
    this.textChanged = textChanged;
    this.ended = ended;
    this.screen = screen;
    this.focusScreen = focusScreen;
    this.lines = [];
    this.list = document.getElementById("screen-lines");
    this.live = document.getElementById("screen-live");
    this.announcer = document.getElementById("announce");
    this.side = document.getElementById("side");
    this.readout = document.getElementById("readout-live");
    this.words = document.getElementById("screen-words");
    this.programSaid = document.getElementById("program-said");
    this.readoutTimer = null;
    this.readoutSince = null;  // when the readout began changing unread
    this.listing = null;       // the File screen's names, as the program listed them
  }

  // The File screen's entries, whole, from the program (its "listing" note).
  listed(names) { this.listing = names; }

  // text: lines "x,y,words", top to bottom, as scene.cpp sends them.
  screenText(text) {
    const lines = [];
    for (const row of text.split("\n")) {
      const m = /^(-?\d+),(-?\d+),(.*)$/.exec(row);
      if (m) lines.push({ x: +m[1], y: +m[2], text: m[3] });
    }
    const before = new Set(this.lines.map((l) => `${l.x},${l.y},${l.text}`));
    const fresh = lines.filter((l) => !before.has(`${l.x},${l.y},${l.text}`));
    this.lines = lines;
    this.list.textContent = "";
    for (const l of lines) {
      const li = document.createElement("li");
      li.textContent = l.text;
      this.list.appendChild(li);
    }
    // What changed, read out once: a new menu, a tip, a prompt and what is
    // typed there, a message, the report; the File screen's listing as the
    // names it lists, in the program's order, without the screen's pieces
    // of them; the readout in a region of its own.
    let said = fresh.filter((l) => !inReadout(l)).map((l) => l.text);
    if (this.listing && said.includes(FILE_PROMPT)) {
      const names = this.listing;
      this.listing = null;
      said = [...names, ...said.filter((t) => !names.some((n) => n.includes(t)))];
    }
    if (said.length > 0) this.live.textContent = said.join("\n");
    if (fresh.some(inReadout)) {
      const readout = lines.filter(inReadout).map((l) => l.text).join(" ");
      this.words.textContent = readout;
      this.readoutChanged(readout);
    }
    this.textChanged(lines);
  }

  // The readout is read once the pointer has rested a moment, and at most
  // about once a second while it keeps moving.
  readoutChanged(text) {
    const now = performance.now();
    if (this.readoutSince === null) this.readoutSince = now;
    clearTimeout(this.readoutTimer);
    const wait = Math.max(0, Math.min(READOUT_REST_MS, this.readoutSince + READOUT_EVERY_MS - now));
    this.readoutTimer = setTimeout(() => {
      this.readoutSince = null;
      if (text && this.readout.textContent !== text) this.readout.textContent = text;
    }, wait);
  }

  // Figures of the program's (the QRS report's) in the page's own type
  // under the screen, and read out as one sentence.
  figures(text) {
    this.words.textContent = text;
    this.said(text);
  }

  // What the program did (what a Simulate drew, the report's figures), read
  // politely in a region of its own so the page's announcements do not
  // replace it.
  said(text) { this.renew(this.programSaid, text); }

  announce(text) { this.renew(this.announcer, text); }

  // A change of text is what a live region reads; the same text twice must
  // be read twice.
  renew(region, text) {
    region.textContent = "";
    setTimeout(() => { region.textContent = text; }, 50);
  }

  // F6 (and Tab where the program has no use for it) leaves the screen for
  // the side column; Shift+F6 for the page's last control.
  leaveScreen(backwards) {
    const controls = this.focusable(this.side);
    const to = backwards ? controls[controls.length - 1] : controls[0];
    if (to) to.focus();
  }

  focusable(root) {
    return Array.from(root.querySelectorAll("button, a[href], input, select, textarea, [tabindex]"))
      .filter((el) => !el.disabled && el.tabIndex >= 0 && el.offsetParent !== null &&
        // What a folded <details> holds keeps a box, but is not shown.
        !(el.closest("details:not([open])") && !el.closest("summary")));
  }

  // F6 in the side column goes back to the screen.
  bindSide() {
    document.addEventListener("keydown", (e) => {
      if (e.code !== "F6" || e.target === this.screen || this.ended()) return;
      e.preventDefault();
      this.focusScreen();
    });
  }
}
