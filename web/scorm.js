// The lesson's session with a learning platform, through the SCORM run-time
// API the platform puts in a frame above the page (ADL, SCORM 1.2 Run-Time
// Environment, sections 3.2 and 3.4; SCORM 2004 4th Edition RTE, sections 3
// and 4, its own names in DIALECTS): LMSInitialize once
// the lesson is loaded; the place kept in cmi.suspend_data (the step, the
// steps done and how, skipped ones, and the answers while they fit in its
// 4,096 characters, 4,000 in 2004's earlier editions) and
// cmi.core.lesson_location, read back to resume there; as the student works,
// cmi.core.lesson_status and cmi.core.score.raw from the lesson module's
// score of the lab report's account (report_score), and each question as
// cmi.interactions.n; LMSCommit as a step ends and when the page goes;
// cmi.core.session_time and LMSFinish on pagehide. Fetched only by a lesson
// page that found the API (lessons.js); the rest of the page is as outside a
// platform.
"use strict";

import { sealFacts } from "./report.js";

const PLACE_VERSION = 1;

// What each version calls the calls and the data: SCORM 1.2 and SCORM 2004.
const DIALECTS = {
  "1.2": {
    initialize: "LMSInitialize", get: "LMSGetValue", set: "LMSSetValue", commit: "LMSCommit", finish: "LMSFinish",
    suspendMax: 4096,  // CMIString4096
    responseMax: 255,  // CMIString255
    location: "cmi.core.lesson_location", learner: "cmi.core.student_name", status: "cmi.core.lesson_status",
    score: "cmi.core.score", scaled: false, sessionTime: "cmi.core.session_time", exit: "cmi.core.exit",
    stayed: "", response: "student_response", text: "fill-in", wrong: "wrong",
    time: (ms) => timespan(ms),
  },
  "2004": {
    initialize: "Initialize", get: "GetValue", set: "SetValue", commit: "Commit", finish: "Terminate",
    suspendMax: 4000,  // characterstring SPM 4000 (64,000 from the 4th Edition)
    responseMax: 4000,  // a long-fill-in's SPM
    location: "cmi.location", learner: "cmi.learner_name", status: "cmi.completion_status",
    score: "cmi.score", scaled: true, sessionTime: "cmi.session_time", exit: "cmi.exit",
    stayed: "normal", response: "learner_response", text: "long-fill-in", wrong: "incorrect",
    time: (ms) => duration(ms),
  },
};

// A duration as CMITimespan, HHHH:MM:SS.SS (hours up to 9999).
export function timespan(ms) {
  const cs = Math.min(Math.max(0, Math.round(ms / 10)), 9999 * 360000 + 359999);
  const h = Math.floor(cs / 360000), m = Math.floor(cs / 6000) % 60, s = (cs % 6000) / 100;
  return `${String(h).padStart(4, "0")}:${String(m).padStart(2, "0")}:${s.toFixed(2).padStart(5, "0")}`;
}

// A duration as SCORM 2004's timeinterval (ISO 8601), PT#H#M#S to the
// hundredth of a second.
export function duration(ms) {
  const cs = Math.max(0, Math.round(ms / 10));
  const h = Math.floor(cs / 360000), m = Math.floor(cs / 6000) % 60, s = (cs % 6000) / 100;
  return `PT${h}H${m}M${Number(s.toFixed(2))}S`;
}

// What an interaction may hold: one line (the run-time's strings are
// single lines), cut to `max` characters, never inside a surrogate pair.
export function cut(text, max = 255) {
  const line = String(text).replace(/\s*[\r\n]+\s*/g, " ");
  const chars = Array.from(line);
  return chars.length <= max ? line : chars.slice(0, max).join("");
}

// The place to come back to, as cmi.suspend_data keeps it (the step, the
// steps done and how, the skipped and the revealed ones): the answers
// only when the whole fits in `max` characters, and the times the steps were
// done only when the rest does.
export function suspendData(place, max = 4096) {
  const done = place.done.map((k) => [k, place.moments[k] ? (place.moments[k].by === "show me" ? "m" : "s") : "s",
    place.moments[k] ? place.moments[k].at : null]);
  // The answers revealed count against the score wherever the student comes back.
  const base = { v: PLACE_VERSION, n: place.steps, c: place.current, d: done, s: place.skipped, r: place.revealed };
  const answers = Object.fromEntries(Object.entries(place.answers).filter(([, t]) => t !== ""));
  const whole = JSON.stringify({ ...base, a: answers });
  if (whole.length <= max) return whole;
  const placeOnly = JSON.stringify(base);
  return placeOnly.length <= max ? placeOnly : JSON.stringify({ ...base, d: done.map(([k, by]) => [k, by]) });
}

// The place cmi.suspend_data holds, or null for none of this lesson's.
export function readSuspendData(text, steps) {
  let p;
  try {
    p = JSON.parse(text);
  } catch (e) {
    return null;
  }
  if (!p || p.v !== PLACE_VERSION || p.n !== steps || !Number.isInteger(p.c) || p.c < 0 || p.c > steps) return null;
  const step = (k) => Number.isInteger(k) && k >= 0 && k < steps;
  const iso = (t) => typeof t === "string" && !Number.isNaN(Date.parse(t));
  const done = (Array.isArray(p.d) ? p.d : []).filter((e) => Array.isArray(e) && step(e[0]))
    .map(([k, by, at]) => ({ step: k, by: by === "m" ? "show me" : "student", at: iso(at) ? at : null }));
  const answers = {};
  if (p.a && typeof p.a === "object")
    for (const [key, t] of Object.entries(p.a)) if (/^\d+\.\d+$/.test(key) && typeof t === "string") answers[key] = t;
  const revealed = (Array.isArray(p.r) ? p.r : []).filter((key) => typeof key === "string" && /^\d+\.\d+$/.test(key));
  return { current: p.c, done, skipped: (Array.isArray(p.s) ? p.s : []).filter(step), answers, revealed };
}

export class ScormSession {
  // `api`: the run-time's object, of `version` "1.2" or "2004"; `lesson`:
  // what the lesson panel gives it (lessons.js): facts() (the lab report's
  // facts), place(), score(json), numberAnswer(step, question, text),
  // resume(place), onProgress(fn).
  constructor(api, version, lesson) {
    this.api = api;
    this.d = DIALECTS[version];
    this.lesson = lesson;
    this.began = Date.now();
    this.finished = false;
    this.running = false;
  }

  call(name, ...args) {
    return String(this.api[this.d[name]](...args)) === "true";
  }

  get(name) {
    const v = this.api[this.d.get](name);
    return typeof v === "string" ? v : String(v ?? "");
  }

  set(name, value) {
    return String(this.api[this.d.set](name, String(value))) === "true";
  }

  // False when the platform refuses the session; the lesson runs as outside one.
  start() {
    if (!this.call("initialize", "")) return false;
    this.running = true;
    const place = readSuspendData(this.get("cmi.suspend_data"), this.lesson.place().steps);
    if (place) this.lesson.resume(place);
    // The student as the platform names them ("Last, First"), for the score's account.
    this.student = { name: this.get(this.d.learner), group: "" };
    this.lesson.onProgress((kind) => this.progress(kind));
    window.addEventListener("pagehide", () => this.finish());
    this.progress("start");
    return true;
  }

  // The lesson changed: what the platform keeps follows it; a step's end
  // (or the start, or starting over) is committed at once, an answer with the
  // next commit.
  progress(kind) {
    if (!this.running) return;
    const d = this.d;
    const place = this.lesson.place();
    this.set(d.location, `step ${Math.min(place.current + 1, place.steps)}`);
    this.set("cmi.suspend_data", suspendData(place, d.suspendMax));
    const facts = this.lesson.facts();
    const reply = JSON.parse(this.lesson.score(JSON.stringify(sealFacts(facts, this.student, new Date().toISOString()))));
    if (reply.ok) {
      this.completed = reply.status === "completed";
      this.set(d.status, reply.status);
      this.set(`${d.score}.min`, 0);
      this.set(`${d.score}.max`, 100);
      this.set(`${d.score}.raw`, reply.score);
      if (d.scaled) this.set(`${d.score}.scaled`, reply.score / 100);
    }
    this.interactions(facts);
    if (kind !== "answer") this.call("commit", "");
  }

  // Every question of the lesson, answered or not yet, in order, so that
  // each keeps its index n as answers change.
  interactions(facts) {
    const d = this.d;
    const revealed = new Set(facts.revealed);
    let n = 0;
    facts.lesson.steps.forEach((step, k) => {
      step.questions.forEach((q, j) => {
        const key = `${k}.${j}`;
        const text = (facts.answers[key] || "").trim();
        const at = `cmi.interactions.${n}.`;
        this.set(`${at}id`, `step${k + 1}-question${j + 1}`);
        this.set(`${at}type`, q.number ? "numeric" : d.text);
        if (text !== "") this.set(`${at}${d.response}`, cut(text, d.responseMax));
        if (q.number && text !== "") {
          // A revealed answer is never counted right, as in the score.
          const read = this.lesson.numberAnswer(k, j, text);
          if (read !== "") this.set(`${at}result`, read === "right" && !revealed.has(key) ? "correct" : d.wrong);
        }
        n += 1;
      });
    });
  }

  finish() {
    if (!this.running || this.finished) return;
    this.finished = true;
    this.progress("answer");
    this.set(this.d.sessionTime, this.d.time(Date.now() - this.began));
    // Suspended, so the platform keeps the place, until every step is done.
    this.set(this.d.exit, this.completed ? this.d.stayed : "suspend");
    this.call("commit", "");
    this.call("finish", "");
    this.running = false;
  }
}
