// The lab report of a lesson: a page made for printing (A4, report.css's
// print rules; on a phone a single column before it is printed) with the
// lesson's title, the student's name and group (asked once, kept in the
// browser for every lesson), the date and time, each step with its screen
// and plots as it ended, who did it (the student or Show me), the program's
// figures of that moment, and each question with the answer as typed, a
// revealed one marked. "Download report" saves the same as one HTML file,
// its images and look inside, and report.json, which the lesson module
// writes and seals: its checksum shows an accidental edit, it is no
// security measure. Fetched only when "Lab report" is first pressed; the
// lesson panel hands it the facts below, never the page.
"use strict";

import { download } from "./download.js";

// The student's name and group, one for every lesson of this browser.
const STUDENT = "ecgsim-student";
const SVG_NS = "http://www.w3.org/2000/svg";

// The bench's plots of a moment, by its names, and what each shows.
const PLOTS = [
  ["trace", "The lead in mV against s on ECG paper"],
  ["spectrum", "Spectra in dB against Hz"],
  ["response", "The filter's |H| against Hz"],
];

function element(tag, text, className) {
  const el = document.createElement(tag);
  if (text !== undefined && text !== null) el.textContent = text;
  if (className) el.className = className;
  return el;
}

function keptStudent() {
  try {
    const s = JSON.parse(localStorage.getItem(STUDENT) || "null");
    return { name: typeof s?.name === "string" ? s.name : "", group: typeof s?.group === "string" ? s.group : "" };
  } catch (e) {
    return { name: "", group: "" };
  }
}

function keepStudent(s) {
  try {
    localStorage.setItem(STUDENT, JSON.stringify(s));
  } catch (e) {
    // kept by this page alone
  }
}

// A time as the reader's clock shows it, with its ISO form kept beside.
function when(iso) {
  const t = element("time", new Date(iso).toLocaleString(undefined, { dateStyle: "long", timeStyle: "short" }));
  t.dateTime = iso;
  return t;
}

// What report_seal takes (the module fills in what it knows of the lesson
// it loaded: its title, hash, questions and their rule): one entry per step
// and per question, in order.
export function sealFacts(facts, student, made) {
  const done = new Set(facts.done);
  const revealed = new Set(facts.revealed);
  const last = facts.lesson.steps.length - 1;
  const moment = (k) => (done.has(k) && facts.moments[k]) || null;
  return {
    lesson: { id: facts.lesson.id },
    student: { name: student.name, group: student.group },
    started: facts.started,
    finished: moment(last) ? moment(last).at : null,
    made,
    steps: facts.lesson.steps.map((step, k) => {
      const m = moment(k);
      const b = m && m.bench;
      return {
        step: k + 1,
        done: done.has(k),
        by: m ? m.by : null,
        at: m ? m.at : null,
        figures: b ? { words: b.words, detect: b.detect, codes: b.codes, seeds: b.seeds } : null,
        questions: step.questions.map((q, n) => ({
          answer: facts.answers[`${k}.${n}`] || "",
          revealed: revealed.has(`${k}.${n}`),
        })),
      };
    }),
  };
}

// A plot's SVG as an image of its own, the page's plot styles inside, so it
// looks the same in the saved file; null for what is no SVG.
function plotImage(svgText, styles) {
  // An SVG element's outerHTML in a page leaves out its namespace.
  const text = svgText.replace(/^<svg(?![^>]*\sxmlns=)/, `<svg xmlns="${SVG_NS}"`);
  const doc = new DOMParser().parseFromString(text, "image/svg+xml");
  const root = doc.documentElement;
  if (doc.getElementsByTagName("parsererror").length > 0 || root.localName !== "svg" || root.namespaceURI !== SVG_NS) return null;
  // The bench's dark paper under the lines, printed as it is drawn.
  const paper = doc.createElementNS(SVG_NS, "rect");
  for (const [name, value] of [["width", "100%"], ["height", "100%"], ["fill", "#000"]]) paper.setAttribute(name, value);
  root.insertBefore(paper, root.firstChild);
  const style = doc.createElementNS(SVG_NS, "style");
  style.textContent = styles;
  root.insertBefore(style, root.firstChild);
  const size = (name) => {
    const v = parseFloat(root.getAttribute(name));
    return Number.isFinite(v) && v > 0 && !/%/.test(root.getAttribute(name)) ? v : null;
  };
  return { src: `data:image/svg+xml;charset=utf-8,${encodeURIComponent(new XMLSerializer().serializeToString(root))}`,
    width: size("width"), height: size("height") };
}

function howDone(facts, k) {
  const m = facts.moments[k];
  if (facts.done.includes(k)) {
    const p = element("p", m && m.by === "show me" ? "Done with Show me" : m && m.by === "student" ? "Done by the student" : "Done",
      "report-how");
    if (m) p.append(", ", when(m.at));
    p.append(".");
    return p;
  }
  return element("p", facts.skipped.includes(k) ? "Skipped." : "Not done.", "report-how");
}

function figuresList(b) {
  const dl = element("dl", undefined, "report-figures");
  const row = (name, value) => dl.append(element("dt", name), element("dd", value));
  for (const [name, value] of b.words || []) row(name, value);
  // The codes themselves; their names are in the words above.
  const codes = Object.entries(b.codes || {}).filter(([, code]) => typeof code === "number");
  if (codes.length > 0) row("Codes", codes.map(([name, code]) => `${name} ${code}`).join(", "));
  if (Array.isArray(b.seeds) && b.seeds.length > 0) row("Noise seeds", b.seeds.join(", "));
  if (b.detect) row("QRS report", b.detect);
  return dl;
}

function stepSection(facts, k) {
  const step = facts.lesson.steps[k];
  const section = element("section", undefined, "report-step");
  const heading = element("h2", `Step ${k + 1}: ${step.text}`);
  heading.id = `report-step-${k + 1}`;
  section.setAttribute("aria-labelledby", heading.id);
  section.append(heading, howDone(facts, k));
  const m = facts.done.includes(k) ? facts.moments[k] : null;
  if (m && typeof m.screen === "string" && m.screen.startsWith("data:image/png;base64,")) {
    const fig = element("figure", undefined, "report-screen");
    const img = element("img");
    img.src = m.screen;
    img.width = 640;
    img.height = 480;
    img.alt = `The simulator's screen as step ${k + 1} ended`;
    fig.append(img, element("figcaption", `The screen as step ${k + 1} ended.`));
    section.appendChild(fig);
  }
  const b = m && m.bench;
  if (b) {
    const plots = element("div", undefined, "report-plots");
    for (const [name, what] of PLOTS) {
      const image = b.plots && typeof b.plots[name] === "string" ? plotImage(b.plots[name], facts.plotStyles || "") : null;
      if (!image) continue;
      const fig = element("figure", undefined, `report-plot report-plot-${name}`);
      const img = element("img");
      img.src = image.src;
      if (image.width && image.height) [img.width, img.height] = [image.width, image.height];
      img.alt = `${what}, as step ${k + 1} ended`;
      fig.append(img, element("figcaption", `${what}.`));
      plots.appendChild(fig);
    }
    if (plots.childElementCount > 0) section.appendChild(plots);
    section.appendChild(figuresList(b));
  }
  const revealed = new Set(facts.revealed);
  step.questions.forEach((q, n) => {
    const key = `${k}.${n}`;
    const box = element("div", undefined, "report-question");
    box.appendChild(element("p", `Question ${k + 1}.${n + 1}: ${q.ask}`, "report-ask"));
    const label = element("p", q.number ? `Answer, in ${q.number.unit}` : "Answer", "report-answer-label");
    if (revealed.has(key)) label.append(" ", element("strong", "revealed", "report-revealed"));
    const typed = facts.answers[key] || "";
    box.append(label, element("p", typed === "" ? "(no answer)" : typed, typed === "" ? "report-answer none" : "report-answer"));
    section.appendChild(box);
  });
  return section;
}

// The report itself: what is printed and what the HTML file holds.
function reportArticle(facts, student, made, sealed) {
  const article = element("article", undefined, "report");
  article.id = "report-doc";
  const header = element("header");
  const h1 = element("h1", facts.lesson.title || facts.lesson.id);
  h1.id = "report-heading";
  header.append(element("p", "Lab report", "report-kind"), h1);
  const dl = element("dl", undefined, "report-facts");
  const row = (name, ...value) => {
    const dd = element("dd");
    dd.append(...value);
    dl.append(element("dt", name), dd);
  };
  row("Student", student.name || "(no name given)");
  row("Group", student.group || "(no group given)");
  row("Lesson", facts.lesson.id);
  row("Started", facts.started ? when(facts.started) : "(not known)");
  const finished = sealFacts(facts, student, made).finished;
  row("Finished", finished ? when(finished) : "not yet");
  row("Report made", when(made));
  const steps = facts.lesson.steps.length;
  const by = (who) => facts.done.filter((k) => facts.moments[k] && facts.moments[k].by === who).length;
  const doneWords = `${facts.done.length} of ${steps} done: ${by("student")} by the student, ${by("show me")} with Show me`;
  row("Steps", facts.skipped.length > 0 ? `${doneWords}; ${facts.skipped.length} skipped.` : `${doneWords}.`);
  if (sealed) row("Checksum of report.json", element("code", sealed.checksum));
  header.appendChild(dl);
  article.appendChild(header);
  facts.lesson.steps.forEach((_, k) => article.appendChild(stepSection(facts, k)));
  return article;
}

// The report's look, written into the saved file.
function reportStyles() {
  const link = document.getElementById("report-css");
  try {
    return Array.from(link.sheet.cssRules, (r) => r.cssText).join("\n");
  } catch (e) {
    return "";
  }
}

const escapeHtml = (s) => s.replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);

function htmlFile(article, title) {
  return `<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n` +
    `<meta name="viewport" content="width=device-width, initial-scale=1">\n<title>${escapeHtml(title)}</title>\n` +
    `<style>\n${reportStyles()}\n</style>\n</head>\n<body class="report-file">\n<main>\n${article.outerHTML}\n</main>\n</body>\n</html>\n`;
}

function loadStyles() {
  if (document.getElementById("report-css")) return Promise.resolve();
  return new Promise((resolve) => {
    const css = document.createElement("link");
    css.rel = "stylesheet";
    css.href = "report.css";
    css.id = "report-css";
    css.onload = css.onerror = () => resolve();
    document.head.appendChild(css);
  });
}

// The report view over the page; one at a time.
class ReportView {
  constructor() {
    // The page's main part while it is shown (the simulator's is hidden).
    this.el = element("main");
    this.el.id = "report";
    this.el.tabIndex = -1;  // a click inside keeps the keys from the screen
    this.el.setAttribute("aria-labelledby", "report-heading");
    this.el.hidden = true;
    const tools = element("div", undefined, "report-tools");
    tools.id = "report-tools";
    const buttons = element("p");
    this.buttons = {};
    for (const [name, text] of [["back", "Back to the lesson"], ["print", "Print"], ["download", "Download report"]]) {
      const b = element("button", text);
      b.type = "button";
      b.id = `report-${name}`;
      this.buttons[name] = b;
      buttons.append(b, " ");
    }
    const form = element("p", undefined, "report-student");
    this.inputs = {};
    for (const [name, text, autocomplete] of [["name", "Your name", "name"], ["group", "Your group", "off"]]) {
      const label = element("label", text);
      const input = element("input");
      input.type = "text";
      input.id = `report-${name}`;
      input.autocomplete = autocomplete;
      label.htmlFor = input.id;
      this.inputs[name] = input;
      const part = element("span");
      part.append(label, " ", input);
      form.append(part, " ");
    }
    this.status = element("p", "", "report-status");
    this.status.id = "report-status";
    this.status.setAttribute("role", "status");
    tools.append(element("p", "Your name and group are kept in this browser for every report.", "report-note"),
      form, buttons, this.status);
    this.el.appendChild(tools);
    this.article = null;
    document.body.appendChild(this.el);

    for (const input of Object.values(this.inputs)) {
      input.addEventListener("input", () => {
        keepStudent(this.student());
        if (this.student().name !== "") this.say("");
        this.render();
      });
    }
    this.buttons.back.addEventListener("click", () => this.close());
    this.buttons.print.addEventListener("click", () => window.print());
    this.buttons.download.addEventListener("click", () => this.save());
    this.el.addEventListener("keydown", (e) => {
      if (e.key === "Escape") this.close();
    });
  }

  student() { return { name: this.inputs.name.value.trim(), group: this.inputs.group.value.trim() }; }

  open(facts) {
    this.facts = facts;
    this.made = new Date().toISOString();
    const kept = keptStudent();
    this.inputs.name.value = kept.name;
    this.inputs.group.value = kept.group;
    this.render();
    document.body.classList.add("reporting");
    this.el.hidden = false;
    window.scrollTo(0, 0);
    if (kept.name === "") {
      this.say("Write your name and group first: they are printed on the report.");
      this.inputs.name.focus();
    } else {
      this.say("");
      this.el.focus();
    }
  }

  close() {
    if (this.el.hidden) return;
    this.el.hidden = true;
    document.body.classList.remove("reporting");
    if (this.facts && this.facts.closed) this.facts.closed();
  }

  say(text) { this.status.textContent = text; }

  // The module's report.json of what is shown, or null with the reason said.
  seal() {
    let reply;
    try {
      reply = JSON.parse(this.facts.seal(JSON.stringify(sealFacts(this.facts, this.student(), this.made))));
    } catch (e) {
      reply = { ok: false, error: e.message };
    }
    if (!reply.ok) {
      this.sealed = null;
      this.sealError = reply.error;
      return;
    }
    this.sealed = { text: reply.report, checksum: JSON.parse(reply.report).checksum };
    this.sealError = null;
  }

  render() {
    this.seal();
    const article = reportArticle(this.facts, this.student(), this.made, this.sealed);
    if (this.article) this.article.replaceWith(article);
    else this.el.appendChild(article);
    this.article = article;
  }

  save() {
    const student = this.student();
    if (student.name === "") {
      this.say("Write your name first: a report without one cannot be handed in.");
      this.inputs.name.focus();
      return;
    }
    this.render();
    if (!this.sealed) {
      this.say(`The report could not be made: ${this.sealError}.`);
      return;
    }
    const title = `Lab report: ${this.facts.lesson.title || this.facts.lesson.id}, ${student.name}`;
    download("report.html", htmlFile(this.article, title), "text/html");
    download("report.json", this.sealed.text, "application/json");
    this.say("Saved report.html and report.json: hand in both.");
  }
}

let view = null;

// Opens the report of `facts` over the page:
//   lesson: { id, title, steps: [{ text, questions: [{ ask, number: { unit } | undefined }] }] }
//   answers: { "STEP.QUESTION": text as typed }, revealed: ["STEP.QUESTION", ...] (steps and questions from 0)
//   moments: { STEP: { at, by: "student" | "show me", screen: PNG data URL, bench: Bench.moment() | null } }
//   done, skipped: [STEP, ...]; started: ISO 8601 or null; plotStyles: the plots' CSS
//   seal(facts_json): the lesson module's report_seal answer, as text
//   closed(): called when the student goes back to the lesson
export async function showReport(facts) {
  await loadStyles();
  if (!view) view = new ReportView();
  view.open(facts);
  return view;
}
