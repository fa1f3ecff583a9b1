// What the page's figure scripts share: the built site served to a browser
// of their own, the median of their timings, a time as they print it, and a
// prompt answered by key.
import * as web from "../testkit/browser.mjs";

// Runs `body({ browser, url, log })` on the built site served on 127.0.0.1
// (log as web.serve keeps it), closing the browser and the server after;
// exits with status 2 when what it needs is missing. `encodings`: what the
// server sends (web.serve).
export async function withSite(body, encodings) {
  const why = web.missing();
  if (why) {
    console.log(`figures: cannot run, ${why}`);
    process.exit(2);
  }
  const { server, url, log } = await web.serve(web.site, {}, encodings);
  const browser = await web.launch();
  try {
    await body({ browser, url, log });
  } finally {
    await browser.close();
    server.close();
  }
}

export function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

export const fmt = (ms) => `${ms.toFixed(1)} ms`;

// Presses `key` and answers its prompt with `text` and Enter.
export async function answer(page, key, text) {
  await page.keyboard.press(key);
  await page.keyboard.type(text);
  await page.keyboard.press("Enter");
}
