// Each new current step of the lesson brought into view with the screen,
// fetched with the lesson panel (lessons.js): where the lesson scrolls in a
// box of its own (beside the screen, or above the keys beside it on a phone
// turned), inside that box; on a phone held upright, where the screen stays
// on top of the page, up under the screen.
"use strict";

export function followLesson() {
  const list = document.getElementById("lesson-steps");
  if (!list) return;
  document.getElementById("jump-lesson").hidden = false;
  let shown = null;
  const bring = () => {
    const current = list.querySelector('li[aria-current="step"]');
    const at = current ? current.dataset.step : null;
    if (at === shown) return;
    shown = at;
    if (!current) return;
    // The question of the step just done first, when it asks about the
    // picture now drawn, then the step to do.
    const before = current.previousElementSibling;
    const asked = before && before.querySelector("details[open] .question");
    const step = asked || current;
    const panel = document.getElementById("lesson");
    if (getComputedStyle(panel).overflowY === "auto") {
      panel.scrollTop += step.getBoundingClientRect().top - panel.getBoundingClientRect().top - 4;
      return;
    }
    if (getComputedStyle(document.getElementById("stage")).display !== "contents") return;
    const top = step.getBoundingClientRect().top;
    const under = parseFloat(getComputedStyle(document.body).getPropertyValue("--screen-box-h")) || 0;
    if (top < under || current.querySelector("summary").getBoundingClientRect().bottom > window.innerHeight) step.scrollIntoView({ block: "start" });
  };
  new MutationObserver(bring).observe(list, { childList: true });
  bring();
}
