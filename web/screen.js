// The screen and its input: the canvas the program draws into, the queue of
// keys and pointer events the program reads when it polls, and the layout
// that sizes the canvas in whole device pixels beside (or above) the side
// column.
"use strict";

export const SCREEN_W = 640;
export const SCREEN_H = 480;

// Input kinds as web_backend.cpp reads them.
export const INPUT_TEXT = 1;
export const INPUT_NAMED_KEY = 2;
export const INPUT_POINTER = 3;

// What the program reads (platform::Reading).
export const READING_MENU = 0;
export const READING_KEY = 1;
export const READING_NUMBER = 2;
export const READING_WORD = 3;

// The side column, right of the screen when it leaves the screen as large
// as below it would, and at least this wide there.
const SIDE_MIN_W = 300;
// Room around the canvas for its focus ring.
const PAD = 4;
// The room kept under a screen whose helpers go on below it: the bar of the
// page's parts and a row of keys.
const BELOW_MIN_H = 120;

// Runs `fn` once the browser has shown its next frame: the bench's work never
// stands between a key and the frame that shows the program's answer. (A
// hidden page shows no frames: then at once.)
export function afterFrame(fn) {
  if (document.visibilityState === "hidden") setTimeout(fn, 0);
  else requestAnimationFrame(() => setTimeout(fn, 0));
}

export class Video {
  constructor(canvas) {
    this.ctx = canvas.getContext("2d", { alpha: false });
    this.image = this.ctx.createImageData(SCREEN_W, SCREEN_H);
    this.presents = [];  // performance.now() of the first presents
    this.lastPresent = 0;
    // Resolved once the first screen is on the canvas and painted.
    this.firstFrame = new Promise((resolve) => { this.shown = resolve; });
  }

  // rgba: rows * 640 RGBA pixels starting at row `top`.
  present(rgba, top, rows) {
    this.image.data.set(rgba, top * SCREEN_W * 4);
    this.ctx.putImageData(this.image, 0, 0, 0, top, SCREEN_W, rows);
    this.lastPresent = performance.now();
    if (this.presents.length < 8) this.presents.push(this.lastPresent);
    if (this.shown) {
      afterFrame(this.shown);
      this.shown = null;
    }
  }
}

// The browser's next idle moment (a short timer where it has none).
const whenIdle = (f) => (typeof requestIdleCallback === "function" ? requestIdleCallback(f, { timeout: 500 }) : setTimeout(f, 20));
const cancelIdle = (h) => (typeof cancelIdleCallback === "function" ? cancelIdleCallback(h) : clearTimeout(h));

// Input waiting for the program, and the program's wait for it. Input
// queued before the program starts waits for its first poll.
export class InputQueue {
  constructor() {
    this.queue = [];
    this.wake = null;
    this.timer = 0;
    this.idle = 0;   // the idle callback of an idle turn
    this.waits = 0;  // the program's waits so far
    // Inputs of the student's the program has taken: keys, characters and
    // button presses, not pointer moves or releases. A lesson's step is done
    // by the student only after one of them.
    this.acts = 0;
    this.buttons = 0;
  }

  // The next input for the program, counted if the student acted by it.
  take() {
    const ev = this.queue.shift();
    if (!ev) return ev;
    if (ev.kind !== INPUT_POINTER) ++this.acts;
    else {
      if (ev.c & ~this.buttons) ++this.acts;
      this.buttons = ev.c;
    }
    return ev;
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

  text(ch) { this.push({ kind: INPUT_TEXT, a: ch.charCodeAt(0) }); }
  named(code) { this.push({ kind: INPUT_NAMED_KEY, a: 0, name: code }); }

  resume() {
    if (!this.wake) return;
    const wake = this.wake;
    this.wake = null;
    clearTimeout(this.timer);
    this.cancelIdle();
    wake();
  }

  cancelIdle() {
    if (this.idle) cancelIdle(this.idle);
    this.idle = 0;
  }

  // Whether the program sits in its wait for input (not working, not
  // paused in long work).
  waiting() { return this.wake !== null; }

  waitFor(timeoutMs, wake) {
    ++this.waits;
    if (this.queue.length > 0) {
      wake();
      return;
    }
    this.wake = wake;
    // What ends it, for the tests.
    this.ends = timeoutMs < 0 ? "input" : "timeout";
    if (timeoutMs >= 0) this.timer = setTimeout(() => this.resume(), timeoutMs);
  }

  // The program's wait while it has idle work: resumed when the browser is
  // next idle, or by input. Until a turn has come without input, a turn
  // waits two frames and a moment first, so the menu's own start and the
  // first keys are never held up.
  waitForIdle(first, wake) {
    ++this.waits;
    if (this.queue.length > 0) {
      wake();
      return;
    }
    this.wake = wake;
    this.ends = "idle";
    const idle = () => {
      if (this.wake !== wake) return;  // input came first
      this.idle = 0;
      this.resume();
    };
    if (!first) {
      this.idle = whenIdle(idle);
      return;
    }
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
      if (this.wake === wake) this.idle = whenIdle(idle);
    }, 100)));
  }

  clear() {
    this.queue = [];
    this.wake = null;
    clearTimeout(this.timer);
    this.cancelIdle();
  }
}

// The largest size that fits w x h CSS px: whole device pixels per screen
// pixel where that keeps at least three quarters of it, smooth otherwise.
export function fitScreen(w, h, dpr) {
  const fits = Math.min(w * dpr / SCREEN_W, h * dpr / SCREEN_H);
  if (!(fits > 0)) return { width: 0, crisp: false };
  const whole = Math.floor(fits);
  if (whole >= 1 && whole >= 0.75 * fits) return { width: SCREEN_W * whole / dpr, crisp: true };
  return { width: Math.floor(SCREEN_W * fits) / dpr, crisp: false };
}

export class Screen {
  // What the screen needs of the page: touch, its helpers ({ shown(), box(),
  // show() }, touch.js); reading(), what the program reads; ended(), whether
  // it has ended; leaveScreen(backwards), the keyboard to the side column.
  constructor({ touch, reading, ended, leaveScreen }) {
    this.touch = touch;
    this.reading = reading;
    this.ended = ended;
    this.leaveScreen = leaveScreen;
    this.canvas = document.getElementById("screen");
    this.stage = document.getElementById("stage");
    this.video = new Video(this.canvas);
    this.input = new InputQueue();
    this.buttons = 0;
    this.bindKeys();
    this.bindPointer();
    this.fit();
    window.addEventListener("resize", () => this.fit());
    document.addEventListener("fullscreenchange", () => this.fit());
    if (window.visualViewport) window.visualViewport.addEventListener("resize", () => this.fit());
    // The first layout of a phone may come before its viewport is final.
    new ResizeObserver(() => this.fit()).observe(document.documentElement);
  }

  // Sizes the canvas: the stage (canvas and touch helpers) and the side
  // column share the window, side by side where the screen is no smaller
  // that way.
  fit() {
    if (this.fitting) return;
    this.fitting = true;
    try {
      const dpr = window.devicePixelRatio || 1;
      const full = document.fullscreenElement === this.stage;
      const root = document.documentElement;
      const vw = root.clientWidth, vh = window.innerHeight;
      let best = null;
      for (const layout of full ? ["full"] : ["right", "below"]) {
        const w = layout === "right" ? vw - SIDE_MIN_W : vw;
        if (w < SCREEN_W / 4) continue;
        for (const helpers of this.touch.shown() ? ["below", "beside"] : ["none"]) {
          const c = this.place(layout, helpers, w, vh, dpr);
          if (!best || c.fit.width > best.fit.width + 0.5) best = c;
        }
      }
      if (!best) best = this.place("below", this.touch.shown() ? "below" : "none", vw, vh, dpr);
      // Zoomed, a screen pixel is at least a CSS pixel, panned in its box.
      if (this.zoomed && !full && best.fit.width < SCREEN_W) best.fit = { width: SCREEN_W, crisp: true };
      this.apply(best);
    } finally {
      this.fitting = false;
    }
  }

  place(layout, helpers, w, h, dpr) {
    document.body.dataset.layout = layout;
    this.stage.dataset.helpers = helpers;
    const box = this.touch.box();
    let cw = w - 2 * PAD, ch = h - 2 * PAD;
    // Below the screen the helpers may run on past the window's foot, the
    // screen staying on top as the page scrolls (style.css); in full screen
    // they must fit.
    if (helpers === "below") ch -= layout === "full" ? box.height : Math.min(box.height, BELOW_MIN_H);
    if (helpers === "beside") cw -= box.width;
    return { layout, helpers, fit: fitScreen(Math.max(cw, 1), Math.max(ch, 1), dpr) };
  }

  apply(c) {
    document.body.dataset.layout = c.layout;
    this.stage.dataset.helpers = c.helpers;
    const width = Math.max(c.fit.width, 1), height = width * SCREEN_H / SCREEN_W;
    this.canvas.style.width = width + "px";
    this.canvas.style.height = height + "px";
    this.canvas.classList.toggle("smooth", !c.fit.crisp);
    this.layout = c;
    // What a screen kept on top as the page scrolls covers of it.
    const box = this.canvas.parentElement.getBoundingClientRect().height;
    document.body.style.setProperty("--screen-box-h", `${Math.min(height, box || height) + PAD}px`);
  }

  // The zoom of a small screen: on, the screen's text at least as large as
  // the page's pixels, the screen panned with a finger in its box.
  zoom(on) {
    this.zoomed = on;
    if (on) document.body.dataset.zoom = "on";
    else delete document.body.dataset.zoom;
    this.fit();
  }

  // Whether keys typed at the screen go to the program: Tab leaves the
  // screen unless the program is reading a typed line, F6 always does.
  pushKey(e) {
    if (this.ended()) return;  // the page's keys again
    if (e.code === "F6") {
      e.preventDefault();
      this.leaveScreen(e.shiftKey);
      return;
    }
    const reading = this.reading();
    if (e.key === "Tab" && reading !== READING_NUMBER && reading !== READING_WORD) return;
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    if (e.key.length === 1) {
      this.input.text(e.key);
    } else {
      this.input.push({ kind: INPUT_NAMED_KEY, a: e.getModifierState("NumLock") ? 1 : 0, name: e.code });
    }
    e.preventDefault();
  }

  bindKeys() {
    this.canvas.addEventListener("keydown", (e) => this.pushKey(e));
    // Keys typed with nothing focused (after a click beside the screen) are
    // the program's too; keys at a control of the page are the control's.
    document.addEventListener("keydown", (e) => {
      if (e.target !== document.body || this.ended()) return;
      if (e.code === "F6" || e.key === "Tab") return;
      this.focus();
      this.pushKey(e);
    });
  }

  focus() { this.canvas.focus({ preventScroll: true }); }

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
      this.focus();
      if (this.ended()) return;
      if (e.pointerType !== "mouse") {
        this.touch.show();
        // Waiting for a key (a message, the QRS report), a tap is that key,
        // and nothing else: the menu it returns to never sees the tap.
        if (this.reading() === READING_KEY) {
          this.input.named("Enter");
          this.tapIsKey = true;
          return;
        }
        // A touch arrives where it presses: the pointer moves there first.
        this.pushPointer(e, 0);
      }
      this.tapIsKey = false;
      c.setPointerCapture(e.pointerId);
      // Pen and touch report their contact as the left button.
      this.pushPointer(e, e.pointerType === "mouse" ? e.buttons & 7 : 1);
    });
    c.addEventListener("pointermove", (e) => {
      if (this.tapIsKey && e.pointerType !== "mouse") return;
      this.pushPointer(e, e.pointerType === "mouse" ? e.buttons & 7 : this.buttons);
    });
    const up = (e) => {
      if (this.tapIsKey && e.pointerType !== "mouse") {
        this.tapIsKey = false;
        return;
      }
      this.pushPointer(e, e.pointerType === "mouse" ? e.buttons & 7 : 0);
    };
    c.addEventListener("pointerup", up);
    c.addEventListener("pointercancel", up);
    c.addEventListener("contextmenu", (e) => e.preventDefault());
  }

  toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else if (this.stage.requestFullscreen) this.stage.requestFullscreen();
    this.focus();
  }
}
