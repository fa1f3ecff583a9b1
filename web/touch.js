// Touch helpers, inside what goes full screen with the canvas: the current
// menu's items as big buttons (the screen's own items are a few pixels
// tall), the record files to answer the File prompt with a tap, a text field
// for the device's keyboard, a button for "press a key", and a row of keys
// (menu letters, digits, minus, Enter, Backspace, Esc).
"use strict";

import { READING_KEY, READING_MENU, READING_NUMBER, READING_WORD } from "./screen.js";

// Where the program draws its menu (state/frame.cpp): the title at (50, 30),
// the items at x = 50 from y = 150 on, in the panel left of x = 175.
const MENU_X = 50;
const TITLE_Y = 30;
const FIRST_ITEM_Y = 150;
const MENU_TITLES = ["Main Menu", "Next Menu"];

export class Touch {
  // What the helpers need of the page: input, the program's input ({ text(ch),
  // named(code) }); reading(), what the program reads (screen.js); lines(),
  // the screen's text lines (access.js); names(), the folder's record files;
  // fit(), the screen sized again around the helpers.
  constructor({ input, reading, lines, names, fit }) {
    this.input = input;
    this.reading = reading;
    this.lines = lines;
    this.names = names;
    this.fit = fit;
    this.el = document.getElementById("touch");
    this.menu = document.getElementById("menu-buttons");
    this.choices = document.getElementById("file-choices");
    this.choiceList = document.getElementById("file-choice-list");
    this.typing = document.getElementById("typing");
    this.typed = document.getElementById("typed");
    this.go = document.getElementById("continue");
    // With a mouse, Continue beside the screen; with touch, among the keys.
    this.click = document.getElementById("click-continue");
    this.message = document.getElementById("screen-message");
    this.items = [];
    if (navigator.maxTouchPoints > 0 || matchMedia("(any-pointer: coarse)").matches) this.el.hidden = false;
    for (const button of document.querySelectorAll("#keys button")) this.sends(button, button.dataset.key, button.dataset.code);
    this.sends(this.go, null, "Enter");
    this.sends(this.click, null, "Enter");
    if (!this.el.hidden) this.el.prepend(this.message);
    this.bindTyping();
  }

  shown() { return !this.el.hidden; }

  show() {
    if (!this.el.hidden) return;
    this.el.hidden = false;
    this.el.prepend(this.message);
    this.update();
  }

  // A message about the page's address, next to the screen.
  say(text) {
    this.message.textContent = text;
    this.message.hidden = !text;
    if (this.shown()) this.fit();
  }

  box() { return this.el.hidden ? { width: 0, height: 0 } : { width: this.el.offsetWidth, height: this.el.offsetHeight }; }

  // A button that types into the program and leaves the focus where it was.
  sends(button, text, code) {
    button.addEventListener("pointerdown", (e) => e.preventDefault());
    button.addEventListener("click", () => {
      if (text) for (const ch of text) this.input.text(ch);
      if (code) this.input.named(code);
    });
  }

  // Follows what the program reads and what its screen says.
  update() {
    const reading = this.reading();
    const lines = this.lines();
    const title = lines.find((l) => l.x === MENU_X && l.y === TITLE_Y && MENU_TITLES.includes(l.text));
    const items = title && reading === READING_MENU
      ? lines.filter((l) => l.x === MENU_X && l.y >= FIRST_ITEM_Y && l.y < 480).map((l) => l.text) : [];
    if (items.join("\n") !== this.items.join("\n")) {
      this.items = items;
      this.menu.textContent = "";
      for (const item of items) {
        const b = document.createElement("button");
        b.type = "button";
        b.textContent = item;
        this.sends(b, item[0].toLowerCase(), null);
        this.menu.appendChild(b);
      }
    }
    this.menu.hidden = items.length === 0;
    this.menu.setAttribute("aria-label", title ? title.text : "Menu");
    this.choices.hidden = reading !== READING_WORD;
    this.typing.hidden = reading !== READING_WORD;
    this.go.hidden = reading !== READING_KEY;
    this.click.hidden = reading !== READING_KEY || this.shown();
    document.getElementById("digits").classList.toggle("wanted", reading === READING_NUMBER);
    if (reading === READING_WORD) this.fillChoices();
    if (this.shown()) this.fit();
  }

  // The folder's record files, each answering the File prompt.
  fillChoices() {
    const names = this.names();
    if (names.join("\n") === this.choiceNames) return;
    this.choiceNames = names.join("\n");
    this.choiceList.textContent = "";
    for (const name of names) {
      const b = document.createElement("button");
      b.type = "button";
      b.textContent = name;
      this.sends(b, name, "Enter");
      this.choiceList.appendChild(b);
    }
  }

  // The device's keyboard: what is typed in the field goes to the program,
  // which echoes it on the screen; the field itself stays empty.
  bindTyping() {
    const input = this.input;
    this.typed.addEventListener("beforeinput", (e) => {
      e.preventDefault();
      if (e.inputType === "insertText" || e.inputType === "insertReplacementText") {
        for (const ch of e.data || "") input.text(ch);
      } else if (e.inputType === "deleteContentBackward") {
        input.named("Backspace");
      } else if (e.inputType === "insertLineBreak" || e.inputType === "insertParagraph") {
        input.named("Enter");
      }
    });
    this.typed.addEventListener("keydown", (e) => {
      if (e.key === "Enter") {
        e.preventDefault();
        input.named("Enter");
      }
    });
    this.typed.addEventListener("input", () => { this.typed.value = ""; });
  }
}
