// The guided lesson beside the screen. ?lesson=NAME opens a lesson shipped
// in lessons/NAME/, ?lesson=ADDRESS a teacher's lesson file at a relative
// address on the same site. The file is read by the parser ecg-tool uses,
// built as a module of its own (ecglesson.js, tools/lesson/web/), fetched
// only here; its steps are shown as an ordered list, each one's words kept
// (a done step folds and opens again with a tap); as the program waits, the
// current step's expect lines are held against its state by the same rules
// as `ecg-tool play`, and a step that holds once the student has given the
// program an input since the step began is marked done, one step an input
// (so a step whose expect holds at its start waits for the student). "Show me"
// plays the step's keys through the program at a readable pace, "Skip" goes
// on without it, "Start over" runs the program afresh from the first step.
// Every question has an answer field under it (an ask number question a
// number field, held against the answer by the module); the answers are
// kept in the browser per lesson as they are typed, and a second tab of the
// lesson sees them change. Each step, when done, keeps the screen as it was
// (a PNG of the canvas), the bench's figures of that moment and whether the
// student or Show me did it, for the report. A question whose lesson gives
// its answer has a Reveal button; a revealed answer stays so (kept with the
// answers) and the report says so. "Lab report" opens the report of all of
// it (report.js, fetched then). Progress is kept in the browser per lesson;
// the record files a lesson needs are added to the working folder, asking
// before one replaces a different file of its name. Inside a learning
// platform (a SCORM 1.2 or 2004 run-time in a frame above), scorm.js,
// fetched only then, reports the lesson to it and brings the student back
// to the place it kept.
"use strict";

import { INPUT_POINTER } from "./screen.js";
import { callIn } from "./wasm_call.js";

// A shipped lesson's name: its folder under lessons/.
const SHIPPED = /^[a-z0-9][a-z0-9_-]*$/;
const MAX_NEED_BYTES = 64 * 1024 * 1024;
const STORE = "ecgsim-lesson:";

// How fast "Show me" plays (ms): a key, a typed character, a pointer move,
// a button held down; catching up after a reload goes faster.
const READABLE = { key: 700, char: 160, move: 450, press: 120 };
const QUICK = { key: 60, char: 20, move: 40, press: 40 };

export class LessonAddressError extends Error {}

// A learning platform's SCORM run-time, found as its Run-Time Environment
// says: an object API_1484_11 (SCORM 2004) or API (SCORM 1.2) in this window
// or a parent frame (a bounded walk up), else in the window that opened
// this one and its parents; { api, version } or null outside a platform. A
// frame of another site ends the walk.
export function platformAPI(win = window) {
  const within = (w) => {
    for (let hops = 0; w && hops <= 7; ++hops) {
      try {
        if (w.API_1484_11 && typeof w.API_1484_11.Initialize === "function") return { api: w.API_1484_11, version: "2004" };
        if (w.API && typeof w.API.LMSInitialize === "function") return { api: w.API, version: "1.2" };
      } catch (e) {
        return null;
      }
      if (w.parent === w) break;
      w = w.parent;
    }
    return null;
  };
  let opener = null;
  try {
    opener = win.opener;
  } catch (e) {
    opener = null;
  }
  return within(win) || (opener ? within(opener) : null);
}

// The lesson ?lesson= asks for, { id, url, name, shipped }, or null for
// none; a LessonAddressError for an address that is not a relative one on
// this site.
export function lessonAddress(search, base) {
  const value = new URLSearchParams(search).get("lesson");
  if (value === null || value === "") return null;
  if (SHIPPED.test(value)) {
    return { id: value, url: new URL(`lessons/${value}/lesson.txt`, base).href, name: `${value}/lesson.txt`, shipped: true };
  }
  const refused = () => new LessonAddressError(
    `?lesson=${value}: give a shipped lesson's name (see the list of lessons) or the relative address of a ` +
    "lesson file on this site, such as ?lesson=mine/lesson.txt");
  if (/^[a-z][a-z0-9+.-]*:/i.test(value) || value.startsWith("//") || value.startsWith("\\")) throw refused();
  let url;
  try {
    url = new URL(value, base);
  } catch (e) {
    throw refused();
  }
  if (url.origin !== new URL(base).origin) throw refused();
  return { id: url.pathname, url: url.href, name: value, shipped: false };
}

// What the browser keeps for a lesson; where it refuses (private mode, a
// full storage) the page keeps it as long as it is open.
function keep(key, value) {
  try {
    localStorage.setItem(key, JSON.stringify(value));
  } catch (e) {
    // kept by the page alone
  }
}

function keptUnder(key) {
  try {
    return JSON.parse(localStorage.getItem(key) || "null");
  } catch (e) {
    return null;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function element(tag, text, className) {
  const el = document.createElement(tag);
  if (text !== undefined) el.textContent = text;
  if (className) el.className = className;
  return el;
}

// The lesson module (ecglesson.js beside the page, which fetches its .wasm).
function lessonModule() {
  return new Promise((resolve, reject) => {
    const s = document.createElement("script");
    s.src = "ecglesson.js";
    s.onload = () => (typeof window.createEcglesson === "function" ? window.createEcglesson().then(resolve, reject)
      : reject(new Error("ecglesson.js defines no module")));
    s.onerror = () => reject(new Error("ecglesson.js could not be loaded"));
    document.head.appendChild(s);
  });
}

// The bytes at `url`, at most `limit` of them: a length the response
// announces beyond it is refused before the body is read, and the body is
// read no further than the limit. A response that comes from another origin
// (a redirect) is refused as an address of another site would be.
async function fetchBytes(url, limit) {
  let response;
  try {
    response = await fetch(url, { credentials: "same-origin" });
  } catch (e) {
    throw new Error("the request failed (offline, or not served)");
  }
  const stop = () => { if (response.body) response.body.cancel().catch(() => {}); };
  if (response.url && new URL(response.url).origin !== new URL(url).origin) {
    stop();
    throw new Error(`its address led to another site (${response.url}); a lesson and its files come from this site`);
  }
  if (!response.ok) {
    stop();
    throw new Error(`HTTP ${response.status}`);
  }
  const tooLarge = () => new Error(`larger than ${limit} bytes, the most a lesson's file may be`);
  const announced = Number(response.headers.get("Content-Length"));
  if (response.headers.get("Content-Encoding") === null && Number.isFinite(announced) && announced > limit) {
    stop();
    throw tooLarge();
  }
  if (!response.body) {
    const bytes = new Uint8Array(await response.arrayBuffer());
    if (bytes.length > limit) throw tooLarge();
    return bytes;
  }
  const reader = response.body.getReader();
  const parts = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.length;
    if (total > limit) {
      reader.cancel().catch(() => {});
      throw tooLarge();
    }
    parts.push(value);
  }
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    bytes.set(p, at);
    at += p.length;
  }
  return bytes;
}

// The panel, at the head of the side column, and its look.
function makePanel() {
  const css = document.createElement("link");
  css.rel = "stylesheet";
  css.href = "lessons.css";
  document.head.appendChild(css);
  const section = element("section");
  section.id = "lesson";
  section.setAttribute("aria-labelledby", "lesson-title");
  const title = element("h2", "Lesson");
  title.id = "lesson-title";
  const intro = element("div");
  intro.id = "lesson-intro";
  const list = element("ol");
  list.id = "lesson-steps";
  const buttons = element("p");
  buttons.id = "lesson-buttons";
  for (const [id, text] of [["lesson-show", "Show me"], ["lesson-skip", "Skip"], ["lesson-restart", "Start over"],
    ["lesson-catch-up", "Replay the steps done"], ["lesson-report", "Lab report"]]) {
    const b = element("button", text);
    b.type = "button";
    b.id = id;
    buttons.append(b, " ");
  }
  const status = element("p");
  status.id = "lesson-status";
  status.setAttribute("role", "status");
  const note = element("p", "Do each step with the keys, the mouse or a tap; it is marked done when the program gets there. ", "note");
  const all = element("a", "All lessons");
  all.href = "lessons.html";
  note.appendChild(all);
  section.append(title, intro, list, buttons, status, note);
  document.querySelector("#side h1").after(section);
  return section;
}

export class Lessons {
  // What the lesson needs of the page around it:
  //   announce(text): says text to a screen reader;
  //   moment(): a promise of the bench's figures of this moment;
  //   picture(): the screen as a PNG data URL;
  //   focusScreen(): gives the screen the keyboard again;
  //   input: the program's input, { push(event), text(ch), named(code),
  //     waiting(): whether the program waits for input, acts(): the
  //     student's inputs it has taken };
  //   folder: the working folder, { oddity(bytes), mounted, read(name):
  //     its bytes or null, kindOf(name), write(name, bytes), message(text) };
  //   programState(): the state the program last told, or null;
  //   restart(): a promise of the program run afresh.
  constructor({ announce, moment, picture, focusScreen, input, folder, programState, restart }) {
    this.announce = announce;
    this.moment = moment;
    this.picture = picture;
    this.focusScreen = focusScreen;
    this.input = input;
    this.folder = folder;
    this.programState = programState;
    this.restartProgram = restart;
    this.el = makePanel();
    this.title = document.getElementById("lesson-title");
    this.intro = document.getElementById("lesson-intro");
    this.list = document.getElementById("lesson-steps");
    this.status = document.getElementById("lesson-status");
    this.buttons = {
      show: document.getElementById("lesson-show"),
      skip: document.getElementById("lesson-skip"),
      restart: document.getElementById("lesson-restart"),
      catchUp: document.getElementById("lesson-catch-up"),
      report: document.getElementById("lesson-report"),
    };
    this.buttons.catchUp.hidden = true;
    this.lesson = null;
    this.steps = [];
    this.current = 0;
    this.done = new Set();
    this.skipped = new Set();
    this.lastState = null;
    this.lastActs = -1;
    this.told = null;
    this.toldActs = 0;
    this.actsAtStep = 0;  // the program's count of student inputs when the current step began
    this.opened = new Set();  // done steps the student opened again
    this.answers = {};  // "STEP.QUESTION": the student's answer as typed
    this.fields = new Map();  // the same key: its field, kept across renders
    this.moments = {};  // step: { at, by: "student" | "show me", screen: PNG data URL, bench }
    this.keeping = null;  // the last step's moment, until its bench figures are in
    this.revealed = new Set();  // "STEP.QUESTION" of each answer revealed
    this.started = null;  // when the student began the lesson (ISO 8601)
    this.listeners = [];  // told of progress: "step", "answer", "restart"
    this.playing = false;
    this.catchingUp = false;
    this.queued = false;
    this.pointer = { x: 0, y: 0 };
    try {
      this.address = lessonAddress(location.search, location.href);
    } catch (e) {
      this.address = null;
      this.fail([e.message]);
      return;
    }
    if (!this.address) {
      this.el.hidden = true;
      return;
    }
    this.say("Loading the lesson.");
    // The module first: the largest lesson file is its rule (ecg-tool's
    // limit), asked of it rather than written here again.
    const module = lessonModule().catch((e) => { throw new Error(`The lesson panel could not start: ${e.message}.`); });
    const text = module.then((m) => fetchBytes(this.address.url, m._lesson_max_bytes()).then(
      (bytes) => new TextDecoder().decode(bytes),
      (e) => { throw new Error(`The lesson ${this.address.name} could not be loaded: ${e.message}.`); }));
    Promise.all([text, module]).then(([t, m]) => {
      this.module = m;
      this.parse(t);
    }, (e) => this.fail([e.message]));
    this.buttons.show.addEventListener("click", () => this.showMe());
    this.buttons.skip.addEventListener("click", () => this.skip());
    this.buttons.restart.addEventListener("click", () => this.startOver());
    this.buttons.catchUp.addEventListener("click", () => this.catchUp());
    this.buttons.report.addEventListener("click", () => this.openReport());
    // Another tab of this lesson typed an answer or revealed one.
    window.addEventListener("storage", (e) => {
      if (!this.lesson) return;
      if (e.key === this.answersKey()) this.restoreAnswers();
      if (e.key === this.revealedKey()) this.restoreRevealed();
    });
  }

  // The program told its state (a "state" note, as it waits for input): it
  // has changed. Taken in after the program's own turn, with the count of
  // the student's inputs it had taken when it told it.
  stateChanged(json) {
    this.told = json;
    this.programWaits();
  }

  // The program waits for input: the inputs it has taken may complete the
  // current step even where they did not change its state.
  programWaits() {
    this.toldActs = this.input.acts();
    if (this.queued) return;
    this.queued = true;
    setTimeout(() => {
      this.queued = false;
      this.look();
    }, 0);
  }

  // "" when the state holds step k's expect lines, else what it lacks.
  unmet(k, json) {
    return callIn(this.module, "lesson_unmet", k, json);
  }

  look() {
    const state = this.told;
    if (!this.lesson || !state || this.catchingUp) return;
    if (state === this.lastState && this.toldActs === this.lastActs) return;
    this.lastState = state;
    this.lastActs = this.toldActs;
    this.advance(state, this.toldActs);
  }

  parse(text) {
    const reply = JSON.parse(callIn(this.module, "lesson_load", text, this.address.name));
    if (!reply.ok) {
      this.fail(reply.errors);
      return;
    }
    this.lesson = reply.lesson;
    this.steps = reply.lesson.steps;
    this.restore();
    if (!this.started) {
      this.started = new Date().toISOString();
      this.save();
    }
    this.restoreAnswers();
    this.restoreRevealed();
    this.restoreMoments();
    this.actsAtStep = this.input.acts();
    this.render();
    this.addNeeded();
    // Held against the state the program last told, if it told one yet.
    this.told = this.told || this.programState() || null;
    this.look();
    this.say(this.current < this.steps.length ? `Step ${this.current + 1} of ${this.steps.length}.` : "Every step is done.");
    this.joinPlatform();
  }

  // Inside a learning platform, its session (scorm.js, fetched only then)
  // follows the lesson through these few calls.
  joinPlatform() {
    const found = platformAPI();
    if (!found) return;
    import("./scorm.js").then(({ ScormSession }) => {
      const session = new ScormSession(found.api, found.version, {
        facts: () => this.reportFacts(),
        place: () => ({ steps: this.steps.length, current: this.current, done: [...this.done].sort((a, b) => a - b),
          skipped: [...this.skipped].sort((a, b) => a - b), revealed: [...this.revealed].sort(), moments: this.moments,
          answers: this.answers }),
        score: (json) => callIn(this.module, "report_score", json),
        numberAnswer: (k, q, text) => this.numberAnswer(k, q, text),
        resume: (place) => this.resume(place),
        onProgress: (fn) => this.listeners.push(fn),
      });
      this.platform = session.start() ? session : null;
    }).catch((e) => this.say(`The learning platform could not be reached: ${e.message}.`, true));
  }

  tell(kind) {
    for (const fn of this.listeners) fn(kind);
  }

  // The place a learning platform kept (scorm.js checked it against this
  // lesson): the step, the steps done and skipped, the answers revealed, and
  // the answers this browser has none of. The program starts afresh: Replay brings it there.
  resume(place) {
    if (this.playing) return;
    this.current = place.current;
    this.done = new Set(place.done.map((d) => d.step));
    this.skipped = new Set(place.skipped.filter((k) => !this.done.has(k)));
    for (const d of place.done)
      if (!this.moments[d.step]) this.moments[d.step] = { at: d.at || this.started, by: d.by, screen: null, bench: null };
    for (const [key, text] of Object.entries(place.answers)) if (!this.answers[key]) this.answers[key] = text;
    for (const key of place.revealed) if (this.fields.has(key)) this.revealed.add(key);
    for (const [key, f] of this.fields) {
      f.input.value = this.answers[key] || "";
      this.hint(f);
      this.showRevealed(f);
    }
    this.restored = this.current > 0;
    this.actsAtStep = this.input.acts();
    this.save();
    this.saveAnswers();
    keep(this.revealedKey(), [...this.revealed]);
    this.saveMoments();
    this.render();
    this.say(this.current < this.steps.length ? `Resumed at step ${this.current + 1} of ${this.steps.length}.` : "Every step is done.");
  }

  // The current step, done when its expect holds after an input of the
  // student's since it began; the next one needs an input of its own.
  advance(state, acts) {
    if (this.current >= this.steps.length || acts <= this.actsAtStep) return;
    if (this.unmet(this.current, state) !== "") return;
    this.done.add(this.current);
    this.skipped.delete(this.current);
    // Show me done with its own step: the student's keys after it are theirs.
    const shown = this.playing && this.current >= this.playingFrom && this.current < this.playingTo;
    this.keeping = this.keep(this.current, shown ? "show me" : "student");
    this.current += 1;
    this.actsAtStep = acts;
    this.save();
    this.render();
    const last = this.current - 1;
    const next = this.current < this.steps.length ? ` Now step ${this.current + 1}: ${this.steps[this.current].text}.`
      : " That was the last step: the lesson is done.";
    this.say(`Step ${last + 1} done.${next}`, true);
    this.tell("step");
  }

  // Progress, kept per lesson: the steps done and skipped, and the current.
  key() { return STORE + this.address.id; }

  save() {
    keep(this.key(), { steps: this.steps.length, current: this.current, done: [...this.done], skipped: [...this.skipped],
      started: this.started });
  }

  // The screen as step k ended, at once (the program waits on it), and the
  // bench's figures once those on their way are drawn.
  async keep(k, by) {
    const m = { at: new Date().toISOString(), by, screen: this.picture(), bench: null };
    this.moments[k] = m;
    this.saveMoments();
    try {
      m.bench = await this.moment();
    } catch (e) {
      m.bench = null;  // no bench figures: the report shows the screen alone
    }
    if (this.moments[k] !== m) return;  // started over meanwhile
    this.saveMoments();
  }

  momentsKey() { return `${STORE}${this.address.id}:moments`; }

  saveMoments() { keep(this.momentsKey(), this.moments); }

  restoreMoments() {
    const kept = keptUnder(this.momentsKey());
    this.moments = {};
    if (!kept || typeof kept !== "object") return;
    for (const [k, m] of Object.entries(kept))
      if (this.done.has(Number(k)) && m && typeof m.screen === "string") this.moments[k] = m;
  }

  // The answers, kept per lesson apart from the progress: a lesson edited
  // since keeps the answers of the questions it still has.
  answersKey() { return `${STORE}${this.address.id}:answers`; }

  saveAnswers() { keep(this.answersKey(), this.answers); }

  restoreAnswers() {
    const kept = keptUnder(this.answersKey());
    this.answers = {};
    if (kept && typeof kept === "object")
      for (const [key, text] of Object.entries(kept)) if (typeof text === "string") this.answers[key] = text;
    for (const [key, f] of this.fields) {
      // The field being typed in is this tab's own word.
      if (f.input === document.activeElement) continue;
      f.input.value = this.answers[key] || "";
      this.hint(f);
    }
  }

  // How the module reads a number answer: "right", "wrong", or "" when it
  // reads no number.
  numberAnswer(k, q, text) {
    return callIn(this.module, "lesson_number_answer", k, q, text);
  }

  hint(f) {
    if (!f.number) return;
    const text = f.input.value.trim();
    f.hint.textContent = text !== "" && this.numberAnswer(f.step, f.question, text) === ""
      ? `Not read as a number: write it as a number such as 1.5, in ${f.number.unit}.` : "";
  }

  // Question q of step k's answer field, made once and kept across renders
  // so that typing in it is never lost.
  answerField(k, q, question) {
    const key = `${k}.${q}`;
    let f = this.fields.get(key);
    if (f) return f.box;
    const id = `lesson-answer-${k}-${q}`;
    const box = element("div", undefined, "answer");
    const label = element("label", question.number ? `Your answer, in ${question.number.unit}` : "Your answer");
    label.htmlFor = id;
    let input;
    if (question.number) {
      input = element("input");
      input.type = "text";
      input.inputMode = "decimal";
      input.autocomplete = "off";
    } else {
      input = element("textarea");
      input.rows = 3;
    }
    input.id = id;
    input.value = this.answers[key] || "";
    input.setAttribute("aria-describedby", `lesson-question-${k}-${q}`);
    const hint = element("p", "", "answer-hint");
    hint.setAttribute("aria-live", "polite");
    box.append(label, input, hint);
    f = { box, input, hint, step: k, question: q, number: question.number, key, reveal: null };
    // The lesson's own answer, behind a button: once shown it stays shown.
    if (question.answer && question.answer.length > 0) {
      const button = element("button", "Reveal");
      button.type = "button";
      button.setAttribute("aria-describedby", `lesson-question-${k}-${q}`);
      const shown = element("p", `Answer (revealed): ${question.answer.join(" ")}`, "revealed-answer");
      shown.tabIndex = -1;
      f.reveal = { button, shown };
      button.addEventListener("click", () => this.reveal(f));
      box.append(button, shown);
      this.showRevealed(f);
    }
    this.fields.set(key, f);
    input.addEventListener("input", () => {
      this.answers[key] = input.value;
      this.saveAnswers();
      this.hint(f);
      this.tell("answer");
    });
    this.hint(f);
    return box;
  }

  // The answers revealed, kept per lesson beside the answers.
  revealedKey() { return `${STORE}${this.address.id}:revealed`; }

  restoreRevealed() {
    const kept = keptUnder(this.revealedKey());
    this.revealed = new Set(Array.isArray(kept) ? kept.filter((key) => typeof key === "string" && /^\d+\.\d+$/.test(key)) : []);
    for (const f of this.fields.values()) this.showRevealed(f);
  }

  showRevealed(f) {
    if (!f.reveal) return;
    const on = this.revealed.has(f.key);
    f.reveal.button.hidden = on;
    f.reveal.shown.hidden = !on;
  }

  reveal(f) {
    if (this.revealed.has(f.key)) return;
    if (!window.confirm("Show the lesson's answer? Your lab report will say that it was revealed.")) return;
    this.revealed.add(f.key);
    keep(this.revealedKey(), [...this.revealed]);
    this.showRevealed(f);
    f.reveal.shown.focus();
    this.tell("answer");
  }

  // What the report is made of, and nothing more of the page.
  reportFacts() {
    const styles = document.getElementById("plot-styles");
    return {
      lesson: { id: this.address.id.replace(/^\//, ""), title: this.lesson.title,
        steps: this.steps.map((s) => ({ text: s.text, questions: s.questions.map((q) => ({ ask: q.ask, number: q.number })) })) },
      answers: { ...this.answers },
      revealed: [...this.revealed],
      moments: { ...this.moments },
      done: [...this.done].sort((a, b) => a - b),
      skipped: [...this.skipped].sort((a, b) => a - b),
      started: this.started,
      plotStyles: styles ? styles.textContent : "",
      seal: (json) => callIn(this.module, "report_seal", json),
      closed: () => this.buttons.report.focus(),
    };
  }

  async openReport() {
    if (!this.lesson) return;
    try {
      // The last step's figures, should they still be on their way.
      await this.keeping;
      const { showReport } = await import("./report.js");
      await showReport(this.reportFacts());
    } catch (e) {
      this.say(`The lab report could not be opened: ${e.message}.`, true);
    }
  }

  restore() {
    const kept = keptUnder(this.key());
    // A lesson edited since has other steps: its old progress does not fit.
    if (!kept || kept.steps !== this.steps.length) return;
    const valid = (k) => Number.isInteger(k) && k >= 0 && k < this.steps.length;
    this.current = Number.isInteger(kept.current) && kept.current >= 0 && kept.current <= this.steps.length ? kept.current : 0;
    this.done = new Set((kept.done || []).filter(valid));
    this.skipped = new Set((kept.skipped || []).filter(valid));
    if (typeof kept.started === "string" && !Number.isNaN(Date.parse(kept.started))) this.started = kept.started;
    // The program starts afresh on a reload: it can be brought up to here.
    this.restored = this.current > 0;
  }

  // Every step keeps its words: the current one open, and the one just
  // done (its questions are about the picture now on the screen); the others
  // folded to their titles, each opened again with a tap.
  render() {
    // A field typed in keeps its focus as the list is made again.
    const typing = [...this.fields.values()].find((f) => f.input === document.activeElement);
    this.title.textContent = this.lesson.title;
    this.intro.textContent = "";
    for (const p of this.lesson.intro) this.intro.appendChild(element("p", p));
    this.list.textContent = "";
    this.steps.forEach((step, k) => {
      const li = element("li");
      li.dataset.step = String(k);
      const details = element("details");
      const summary = element("summary");
      summary.appendChild(element("span", step.text, "step-text"));
      if (this.done.has(k)) {
        li.dataset.done = "true";
        summary.appendChild(element("span", " (done)", "visually-hidden"));
      } else if (this.skipped.has(k)) {
        li.dataset.skipped = "true";
        summary.appendChild(element("span", " (skipped)", "visually-hidden"));
      }
      details.appendChild(summary);
      for (const p of step.paragraphs) details.appendChild(element("p", p));
      if (step.keys) details.appendChild(element("p", `Keys: ${step.keys}`, "keys"));
      step.questions.forEach((q, n) => {
        const asked = element("p", `Question: ${q.ask}`, "question");
        asked.id = `lesson-question-${k}-${n}`;
        details.append(asked, this.answerField(k, n, q));
      });
      if (k === this.current) li.setAttribute("aria-current", "step");
      const shown = k === this.current || k === this.current - 1;
      details.open = shown || this.opened.has(k);
      // Only the student's own opening is kept (setting open fires it too).
      details.addEventListener("toggle", () => {
        if (details.open && !shown) this.opened.add(k);
        else if (!details.open) this.opened.delete(k);
      });
      li.appendChild(details);
      this.list.appendChild(li);
    });
    if (typing && typing.input.isConnected) typing.input.focus({ preventScroll: true });
    const finished = this.current >= this.steps.length;
    this.buttons.show.disabled = this.playing || finished;
    this.buttons.skip.disabled = this.playing || finished;
    this.buttons.restart.disabled = this.playing;
    this.buttons.catchUp.hidden = !this.restored;
    this.buttons.catchUp.disabled = this.playing;
    this.buttons.report.disabled = this.playing;
    if (this.restored) this.buttons.catchUp.textContent = `Replay steps 1 to ${this.current}`;
  }

  say(text, loud = false) {
    this.status.textContent = text;
    if (loud) this.announce(text);
  }

  fail(errors) {
    this.failed = true;
    this.el.hidden = false;
    this.title.textContent = "Lesson";
    this.intro.textContent = "";
    const list = element("ul", undefined, "lesson-errors");
    for (const e of errors) list.appendChild(element("li", e));
    this.intro.appendChild(list);
    this.list.textContent = "";
    for (const b of Object.values(this.buttons)) b.hidden = true;
    this.say("The lesson cannot run.");
  }

  // The record files the lesson brings, fetched from beside it; a file of
  // the same name that differs is replaced only when the student agrees.
  async addNeeded() {
    const needs = this.lesson.needs;
    if (needs.length === 0) return;
    const files = this.folder;
    const got = [];
    for (const name of needs) {
      try {
        got.push({ name, bytes: await fetchBytes(new URL(name, this.address.url).href, MAX_NEED_BYTES) });
      } catch (e) {
        this.say(`The lesson's ${name} could not be loaded: ${e.message}.`, true);
        return;
      }
    }
    // Every file checked first, so the folder takes them in one turn.
    const odd = await Promise.all(got.map(({ bytes }) => files.oddity(bytes).catch((e) => e)));
    await files.mounted;
    const added = [], kept = [];
    for (const [k, { name, bytes }] of got.entries()) {
      if (odd[k] instanceof Error) {
        this.say(`The lesson's ${name} cannot be checked here: ${odd[k].message}.`, true);
        continue;
      }
      if (odd[k]) {
        this.say(`The lesson's ${name} is refused: ${odd[k]}.`, true);
        continue;
      }
      const have = files.read(name);
      if (have) {
        if (have.length === bytes.length && have.every((b, i) => b === bytes[i])) continue;
        if (!window.confirm(`This lesson brings its own ${name}. Replace ${files.kindOf(name)} with the lesson's copy?`)) {
          kept.push(name);
          continue;
        }
      }
      files.write(name, bytes);
      added.push(name);
    }
    const said = [];
    if (added.length > 0) said.push(`The lesson added ${added.join(", ")} to the record files.`);
    if (kept.length > 0) said.push(`Kept your own ${kept.join(", ")}: the lesson may not go as written.`);
    if (said.length > 0) files.message(said.join(" "));
  }

  // Until the program waits for input again (it may be busy with a
  // Simulate); false after 20 s.
  async idle() {
    for (let waited = 0; waited < 20000; waited += 25) {
      if (this.input.waiting()) return true;
      await sleep(25);
    }
    return false;
  }

  pointerEvent(buttons) {
    this.input.push({ kind: INPUT_POINTER, a: this.pointer.x, b: this.pointer.y, c: buttons });
  }

  // One input line of a step, as the student would give it.
  async play(c, pace) {
    const input = this.input;
    if (!(await this.idle())) return;
    switch (c.op) {
      case "key":
        if (c.text !== undefined) input.text(c.text);
        else input.named(c.dom);
        await sleep(pace.key);
        break;
      case "type":
        for (const ch of c.text) {
          await this.idle();
          input.text(ch);
          await sleep(pace.char);
        }
        await this.idle();
        input.named("Enter");
        await sleep(pace.key);
        break;
      case "move":
        this.pointer = { x: c.x, y: c.y };
        this.pointerEvent(0);
        await sleep(pace.move);
        break;
      case "click":
        if (c.x !== undefined) {
          this.pointer = { x: c.x, y: c.y };
          this.pointerEvent(0);
          await sleep(pace.move);
        }
        this.pointerEvent(1);
        await sleep(pace.press);
        this.pointerEvent(0);
        await sleep(pace.key);
        break;
      case "down":
        this.pointerEvent(1);
        await sleep(pace.press);
        break;
      case "up":
        this.pointerEvent(0);
        await sleep(pace.press);
        break;
      case "passes":
        await sleep(Math.min(c.n, 200) * 16);
        break;
    }
  }

  async playSteps(from, to, pace) {
    this.playing = true;
    [this.playingFrom, this.playingTo] = [from, to];
    this.render();
    try {
      for (let k = from; k < to; ++k) {
        for (const c of this.steps[k].input) {
          // Done on the way (its state reached): the rest is not needed.
          if (pace === READABLE && this.current > k) break;
          await this.play(c, pace);
        }
      }
      await this.idle();
    } finally {
      this.playing = false;
      this.render();
      this.focusScreen();
    }
  }

  showMe() {
    if (this.playing || !this.lesson || this.current >= this.steps.length) return;
    this.say(`Showing step ${this.current + 1}.`);
    return this.playSteps(this.current, this.current + 1, READABLE);
  }

  // The steps done before a reload, played quickly: the program starts
  // afresh on a reload, and the next step needs what they did.
  async catchUp() {
    if (this.playing || !this.restored) return;
    const to = this.current;
    this.restored = false;
    this.say(`Replaying steps 1 to ${to}.`);
    // The replay's inputs are not the student's: the current step waits.
    this.catchingUp = true;
    try {
      await this.playSteps(0, to, QUICK);
    } finally {
      this.catchingUp = false;
      this.actsAtStep = this.input.acts();
    }
    this.say(`Step ${this.current + 1} of ${this.steps.length}.`);
  }

  skip() {
    if (this.playing || this.current >= this.steps.length) return;
    this.skipped.add(this.current);
    this.current += 1;
    this.actsAtStep = this.input.acts();
    this.restored = false;
    this.save();
    this.render();
    this.say(this.current < this.steps.length ? `Skipped. Now step ${this.current + 1}: ${this.steps[this.current].text}.`
      : "Skipped the last step.", true);
    this.focusScreen();
    this.tell("step");
  }

  // Every step undone, and the program run afresh, as at the lesson's start.
  async startOver() {
    if (this.playing || !this.lesson) return;
    this.current = 0;
    this.done.clear();
    this.skipped.clear();
    this.restored = false;
    this.lastState = null;
    this.opened.clear();
    this.moments = {};
    this.saveMoments();
    this.started = new Date().toISOString();
    this.actsAtStep = this.input.acts();
    this.save();
    this.render();
    this.say(`Started over: step 1 of ${this.steps.length}.`, true);
    this.tell("restart");
    await this.restartProgram();
  }
}
