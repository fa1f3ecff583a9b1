// Runs a node --test file, or exits 77 (skipped) when what it needs is
// missing, so CTest can tell a skip from a pass.
import { spawnSync } from "node:child_process";

import { missing } from "../../testkit/browser.mjs";

const why = missing();
if (why) {
  console.log(`web: skipped, ${why}`);
  process.exit(77);
}
const run = spawnSync(process.execPath, ["--test", ...process.argv.slice(2)], { stdio: "inherit" });
process.exit(run.status === null ? 1 : run.status);
