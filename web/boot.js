// What the first screen waits for, begun before the page's other modules are
// read and run: the program's files (the module compiled as it downloads,
// the glue run) and the working folder's stored files. index.html loads it
// as an async module, so it starts as soon as it has arrived; main.js takes
// both from here.
"use strict";

import { readStored } from "./files.js";
import { Loader } from "./loader.js";

let fraction = 0;
let display = null;

// The download's progress is shown by the page once it takes keys (main.js):
// `show(fraction 0..1)`, called at once with the progress so far.
export function showProgress(show) {
  display = show;
  show(fraction);
}

// From file:// the browser refuses the program's files (main.js says so).
export const loader = location.protocol === "file:" ? null : new Loader((f) => {
  fraction = f;
  if (display) display(f);
});
export const stored = location.protocol === "file:" ? Promise.resolve(null) : readStored();
