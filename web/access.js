// Access for keyboard and screen-reader users: the screen's text, as the
// program draws it (the web backend sends its lines whenever they change),
// mirrored into a list beside the canvas and announced as it changes; the
// keys that leave the screen; and the page's own announcements.
"use strict";

export class Access {
  constructor(page) {
    this.page = page;
    this.lines = [];
    this.list = document.getElementById("screen-lines");
    this.live = document.getElementById("screen-live");
    this.announcer = document.getElementById("announce");
    this.side = document.getElementById("side");
  }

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
    // typed there, a message, the readout, the report.
    if (fresh.length > 0) this.live.textContent = fresh.map((l) => l.text).join("\n");
    this.page.screenTextChanged(lines);
  }

  announce(text) {
    // A change of text is what a live region reads; the same text twice
    // must be read twice.
    this.announcer.textContent = "";
    setTimeout(() => { this.announcer.textContent = text; }, 50);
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
      if (e.code !== "F6" || e.target === this.page.screen.canvas || this.page.endedStatus !== null) return;
      e.preventDefault();
      this.page.screen.focus();
    });
  }
}
