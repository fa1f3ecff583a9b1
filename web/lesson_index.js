// The list of shipped lessons (lessons.html): each one's title, goal (the
// first paragraph of its introduction) and length, a link that opens it in
// the simulator and a button that copies that link for a teacher, all from
// lessons/index.json, which the build writes by reading each lesson with the
// lesson panel's own parser (web/make_lesson_index.mjs).
"use strict";

function element(tag, text, className) {
  const el = document.createElement(tag);
  if (text !== undefined) el.textContent = text;
  if (className) el.className = className;
  return el;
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
  let lessons;
  try {
    const response = await fetch("lessons/index.json");
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    lessons = await response.json();
  } catch (e) {
    status.textContent = `The list of lessons could not be loaded (${e.message}).`;
    list.setAttribute("aria-busy", "false");
    return;
  }
  for (const info of lessons) {
    const name = info.name;
    const li = element("li");
    li.dataset.lesson = name;
    list.appendChild(li);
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
