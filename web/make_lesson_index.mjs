// Writes the site's lessons/index.json as the build lays the site out
// (web/site.cmake): each shipped lesson's name, title, goal (the first
// paragraph of its introduction) and numbers of steps and questions, as the
// lesson module (ecglesson.wasm, the parser ecg-tool uses) reads the lesson
// file, so the list of lessons says what the lesson panel will show. A
// lesson that does not parse stops the build with the parser's messages.
//   node make_lesson_index.mjs SITE NAME...
import fs from "node:fs";
import path from "node:path";
import { createRequire } from "node:module";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const [site, ...names] = process.argv.slice(2);
if (!site) {
  process.stderr.write("usage: node make_lesson_index.mjs SITE NAME...\n");
  process.exit(1);
}
// The page's own way of calling the module (a browser module, which this
// Node reads as one only from its text).
const { callIn } = await import("data:text/javascript," +
  encodeURIComponent(fs.readFileSync(path.join(here, "wasm_call.js"), "utf8")));
const createEcglesson = createRequire(import.meta.url)(path.resolve(site, "ecglesson.js"));
const module = await createEcglesson({ wasmBinary: fs.readFileSync(path.join(site, "ecglesson.wasm")) });

const index = [];
let failed = false;
for (const name of names) {
  const where = `lessons/${name}/lesson.txt`;
  const reply = JSON.parse(callIn(module, "lesson_load", fs.readFileSync(path.join(site, where), "utf8"), where));
  if (!reply.ok) {
    for (const e of reply.errors) process.stderr.write(`${e}\n`);
    failed = true;
    continue;
  }
  const l = reply.lesson;
  index.push({ name, title: l.title, goal: l.intro.length > 0 ? l.intro[0] : "", steps: l.steps.length,
    questions: l.steps.reduce((n, s) => n + s.questions.length, 0) });
}
if (failed) process.exit(2);

// Rewritten only when it changes, so its compressed copies stay as they are.
const text = JSON.stringify(index, null, 1) + "\n";
const out = path.join(site, "lessons", "index.json");
if (!fs.existsSync(out) || fs.readFileSync(out, "utf8") !== text) {
  fs.writeFileSync(out + ".new", text);
  fs.renameSync(out + ".new", out);
}
