// The list of shipped lessons (lessons.html): each one's title, goal (the
// first paragraph of its introduction) and length, a link that opens it in
// the simulator and a button that copies that link for a teacher. The
// lessons are read from lessons/index.json, which the build writes; a
// lesson file is only skimmed here for those lines, the simulator's page
// reads it whole.
"use strict";

function element(tag, text, className) {
  const el = document.createElement(tag);
  if (text !== undefined) el.textContent = text;
  if (className) el.className = className;
  return el;
}

// Title, goal, steps and questions, from the lines that say them.
export function skim(text) {
  const out = { title: "", goal: "", steps: 0, questions: 0 };
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    const m = /^(\S+)(?:[ \t]+(.*))?$/.exec(line);
    if (!m || line.startsWith("#")) continue;
    const [, word, rest = ""] = m;
    if (word === "title" && !out.title) out.title = rest.trim();
    else if (word === "say" && out.steps === 0 && !out.goal) out.goal = rest.trim();
    else if (word === "step") out.steps += 1;
    else if (word === "ask") out.questions += 1;
  }
  return out;
}

function plural(n, one, many) { return `${n} ${n === 1 ? one : many}`; }

async function copy(text, button, status) {
  try {
    await navigator.clipboard.writeText(text);
  } catch (e) {
    // No clipboard (an insecure page, a refusal): the link to copy by hand.
    window.prompt("Copy this link:", text);
    return;
  }
  status.textContent = `Copied the link of ${button.dataset.title}.`;
}

async function main() {
  const list = document.getElementById("lesson-list");
  const status = document.getElementById("index-status");
  let names;
  try {
    const response = await fetch("lessons/index.json");
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    names = await response.json();
  } catch (e) {
    status.textContent = `The list of lessons could not be loaded (${e.message}).`;
    list.setAttribute("aria-busy", "false");
    return;
  }
  for (const name of names) {
    const li = element("li");
    li.dataset.lesson = name;
    list.appendChild(li);
    let info;
    try {
      const response = await fetch(`lessons/${name}/lesson.txt`);
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      info = skim(await response.text());
    } catch (e) {
      li.appendChild(element("p", `${name}: could not be loaded (${e.message}).`));
      continue;
    }
    const link = new URL(`./?lesson=${encodeURIComponent(name)}`, location.href).href;
    const heading = element("h2");
    const a = element("a", info.title || name);
    a.href = link;
    heading.appendChild(a);
    li.appendChild(heading);
    if (info.goal) li.appendChild(element("p", info.goal, "goal"));
    li.appendChild(element("p", `${plural(info.steps, "step", "steps")}, ${plural(info.questions, "question", "questions")}`, "length"));
    const button = element("button", "Copy link");
    button.type = "button";
    button.dataset.title = info.title || name;
    button.setAttribute("aria-label", `Copy the link of ${info.title || name}`);
    button.addEventListener("click", () => copy(link, button, status));
    const p = element("p");
    p.appendChild(button);
    p.appendChild(element("span", ` ${link}`, "link"));
    li.appendChild(p);
  }
  list.setAttribute("aria-busy", "false");
}

main();
